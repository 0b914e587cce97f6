// A record of what the guest did on the bus, stamped with the beam position:
// port accesses, service calls, and notes about things the machine ignored
// (an unknown port, a register index no card has), each such note once.
// Besides the listener (the port-write trace) an observer can watch: it gets
// every event, port reads included, and two the listener never sees, the
// interrupts served and the time the processor halted.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/core/machine.h"

namespace pc {

struct BusEvent {
  enum class Kind { in_byte, in_word, out_byte, out_word, service, note, interrupt, halt };
  Kind kind = Kind::note;
  Ticks time = 0;
  std::uint64_t frame = 0;
  int line = 0;
  int dot = 0;
  std::uint16_t port = 0;
  std::uint16_t value = 0;  // for an interrupt, its request line
  Ticks halted_from = 0;    // a halt lasts from here to `time`
  std::string what;         // the service ("int 10h ah=00h al=13h") or the note
};

class Trace {
 public:
  // Where to send the events; port reads are sent only when asked for, since
  // busy-wait loops make millions of them.
  void set_listener(std::function<void(const BusEvent&)> listener, bool with_reads);
  void clear_listener();
  // The observer sees every event, reads, interrupts and halts included.
  void set_observer(std::function<void(const BusEvent&)> observer);
  void clear_observer();
  // Plain flags: the bus's hot paths test them at every access.
  bool active() const { return active_; }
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

 private:
  void send(BusEvent event);
  void update_flags();

  std::function<void(const BusEvent&)> listener_;
  std::function<void(const BusEvent&)> observer_;
  std::function<void(BusEvent&)> stamp_;
  bool with_reads_ = false;  // the listener's wish
  bool active_ = false;
  bool reads_wanted_ = false;
  std::set<std::string> noted_;
};

// "outb 3c8 0f", "outw 3d4 3e0c", "inb 3da 09", "int 10h ah=00h al=03h".
std::string format_bus_event(const BusEvent& event);

}  // namespace pc
