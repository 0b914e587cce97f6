#include "keyboard_controller.h"

namespace pc {

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}
void Keyboard::key_down(std::uint8_t, bool) {}
void Keyboard::key_up(std::uint8_t, bool) {}
std::uint8_t Keyboard::read_port(std::uint16_t) { return 0; }
void Keyboard::write_port(std::uint16_t, std::uint8_t) {}
Ticks Keyboard::next_deadline() const { return kNever; }
void Keyboard::on_time(Ticks) {}

}  // namespace pc
