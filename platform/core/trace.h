// A record of what the guest did on the bus, stamped with the beam position:
// port accesses, service calls, and notes about things the machine ignored
// (an unknown port, a register index no card has), each such note once.
// Besides the listener (the port-write trace) an observer can watch: it gets
// every event, port reads included, and three the listener never sees: the
// interrupts served, the time the processor halted, and what the VGA made of
// each access to its ports.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/core/machine.h"

namespace pc {

// What the VGA made of one access to its ports: the register it reached with
// the value before and after. The card reports it as it decodes the access,
// before the access takes effect, so it carries the beam position the bus
// trace stamps the access with. A word written to an index port is one
// access of the data register it selects.
struct VgaAccess {
  enum class File : std::uint8_t {
    misc,
    sequencer,
    crtc,
    graphics,
    attribute,
    dac_entry,  // the third byte to 3C9h loads the entry: its red, green and blue
    dac_data,   // one byte of an entry: read from 3C9h, or written and held for the third
    pel_mask,
    sequencer_index,
    crtc_index,
    graphics_index,
    attribute_index,
    dac_write_index,
    dac_read_index,  // read: the DAC state
    input_status_0,
    input_status_1,
    none,  // one of the card's ports that does nothing, or the other base's CRTC ports
  };
  File file = File::none;
  bool read = false;
  std::uint16_t port = 0;  // the port the guest addressed
  std::uint8_t index = 0;  // the register's index in its file, or the DAC entry
  // A DAC entry as 0x00RRGGBB of its 6-bit values; a read gives the value
  // read as both, a register the card does not have the byte written.
  std::uint32_t old_value = 0;
  std::uint32_t new_value = 0;
};

struct BusEvent {
  enum class Kind { in_byte, in_word, out_byte, out_word, service, note, interrupt, halt, vga };
  Kind kind = Kind::note;
  Ticks time = 0;
  std::uint64_t frame = 0;
  int line = 0;
  int dot = 0;
  std::uint16_t port = 0;
  std::uint16_t value = 0;  // for an interrupt, its request line
  Ticks halted_from = 0;    // a halt lasts from here to `time`
  std::string what;         // the service ("int 10h ah=00h al=13h") or the note
  VgaAccess vga;            // for Kind::vga
};

class Trace {
 public:
  // Where to send the events; port reads are sent only when asked for, since
  // busy-wait loops make millions of them.
  void set_listener(std::function<void(const BusEvent&)> listener, bool with_reads);
  void clear_listener();
  // The observer sees every event, reads, interrupts, halts and the VGA's accesses included.
  void set_observer(std::function<void(const BusEvent&)> observer);
  void clear_observer();
  // Plain flags: the bus's hot paths test them at every access.
  bool active() const { return active_; }
  // Where active() is kept, for the machine's inline accesses (machine.h
  // cannot see this class).
  const bool* active_flag() const { return &active_; }
  const bool* reads_flag() const { return &reads_wanted_; }
  bool with_reads() const { return reads_wanted_; }

  // The beam position for the stamps; the VGA provides it.
  void set_beam_source(std::function<void(BusEvent&)> stamp) { stamp_ = std::move(stamp); }

  void port(BusEvent::Kind kind, std::uint16_t port, std::uint16_t value);
  void service(const std::string& what);
  // A note about something ignored; each distinct text is sent once.
  void note_once(const std::string& what);
  // An interrupt request line served, and a halt from `from` to now: for the observer only.
  void interrupt(int line);
  void halted(Ticks from);
  // What the VGA made of an access to its ports: for the observer only. The
  // card calls it behind active(), as the bus calls port().
  void vga_access(const VgaAccess& access);

 private:
  void send(BusEvent& event);  // stamps it first
  void update_flags();

  std::function<void(const BusEvent&)> listener_;
  std::function<void(const BusEvent&)> observer_;
  std::function<void(BusEvent&)> stamp_;
  bool with_reads_ = false;  // the listener's wish
  bool active_ = false;
  bool reads_wanted_ = false;
  std::set<std::string> noted_;
};

// "outb 3c8 0f", "outw 3d4 3e0c", "inb 3da 09", "int 10h ah=00h al=03h",
// "vga 3d5 write file 2 index 13 f0>c8".
std::string format_bus_event(const BusEvent& event);
// The same text written at `out`, which has bus_event_text_room(event)
// chars; returns its end. For a writer of many lines.
char* put_bus_event(char* out, const BusEvent& event);
// The most an event's text takes: a "vga" line with two DAC entries, or "note " and the note.
inline std::size_t bus_event_text_room(const BusEvent& event) { return 64 + event.what.size(); }
// `value` in decimal at `out` (at most 20 chars), for the stamps of a
// writer of many lines; returns the end.
char* put_decimal(char* out, std::uint64_t value);

}  // namespace pc
