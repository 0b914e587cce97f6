// The keyboard and its controller: scan code set 1, the controller's output
// byte at port 60h, the acknowledge on port 61h, IRQ 1, typematic repeat.
#pragma once

#include <cstdint>

#include "machine.h"

namespace pc {

class Keyboard : public PortDevice, public TimedDevice {
 public:
  explicit Keyboard(Machine& machine);

  // The host's side: a key went down or up. `extended` keys (the grey
  // cursor keys, right Ctrl, ...) send E0h before their codes.
  void key_down(std::uint8_t make_code, bool extended = false);
  void key_up(std::uint8_t make_code, bool extended = false);

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;
  Ticks next_deadline() const override;
  void on_time(Ticks now) override;

 private:
  Machine& machine_;
};

}  // namespace pc
