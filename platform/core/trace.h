// A record of what the guest did on the bus, stamped with the beam position:
// port accesses, service calls, and notes about things the machine ignored
// (an unknown port, a register index no card has), each such note once.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/core/machine.h"

namespace pc {

struct BusEvent {
  enum class Kind { in_byte, in_word, out_byte, out_word, service, note };
  Kind kind = Kind::note;
  Ticks time = 0;
  std::uint64_t frame = 0;
  int line = 0;
  int dot = 0;
  std::uint16_t port = 0;
  std::uint16_t value = 0;
  std::string what;  // the service ("int 10h ah=00h al=13h") or the note
};

class Trace {
 public:
  // Where to send the events; port reads are sent only when asked for, since
  // busy-wait loops make millions of them.
  void set_listener(std::function<void(const BusEvent&)> listener, bool with_reads);
  void clear_listener();
  bool active() const { return static_cast<bool>(listener_); }
  bool with_reads() const { return with_reads_; }

  // The beam position for the stamps; the VGA provides it.
  void set_beam_source(std::function<void(BusEvent&)> stamp) { stamp_ = std::move(stamp); }

  void port(BusEvent::Kind kind, std::uint16_t port, std::uint16_t value);
  void service(const std::string& what);
  // A note about something ignored; each distinct text is sent once.
  void note_once(const std::string& what);

 private:
  void send(BusEvent event);

  std::function<void(const BusEvent&)> listener_;
  std::function<void(BusEvent&)> stamp_;
  bool with_reads_ = false;
  std::set<std::string> noted_;
};

// "outb 3c8 0f", "outw 3d4 3e0c", "inb 3da 09", "int 10h ah=00h al=03h".
std::string format_bus_event(const BusEvent& event);

}  // namespace pc
