// The guest interface's port, memory, interrupt-flag and far-call primitives
// on the emulated PC: each acts on the current machine, the one a runner has
// switched on. Inline: every port and memory access of the guest goes
// through them. Included by platform/guest/realmode.h; programs include that.
#pragma once

#include <cstdint>

#include "platform/core/machine.h"

namespace pc {

// The PC the program runs on. A runner sets it before it starts a program.
namespace detail {
extern Machine* g_current_machine;
[[noreturn]] void no_current_machine();
}  // namespace detail
inline Machine& current_machine() {
  if (!detail::g_current_machine) [[unlikely]]
    detail::no_current_machine();
  return *detail::g_current_machine;
}
void set_current_machine(Machine* machine);
// A machine being switched off stops being the current one.
void forget_current_machine(const Machine* machine);

inline std::uint8_t in_byte(std::uint16_t port) { return current_machine().in_byte(port); }
inline std::uint16_t in_word(std::uint16_t port) { return current_machine().in_word(port); }
// Reads `port` until (value & mask) == wanted, as the loop
// `while ((in_byte(port) & mask) != wanted) {}` does, read for read and
// nanosecond for nanosecond; returns how many reads it made.
inline std::uint32_t wait_port_bits(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted) {
  return current_machine().wait_port_bits(port, mask, wanted);
}
inline void out_byte(std::uint16_t port, std::uint8_t value) {
  current_machine().out_byte(port, value);
}
inline void out_word(std::uint16_t port, std::uint16_t value) {
  current_machine().out_word(port, value);
}
inline std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) {
  return current_machine().read_byte({segment, offset});
}
inline std::uint16_t read_word(std::uint16_t segment, std::uint16_t offset) {
  return current_machine().read_word({segment, offset});
}
inline void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  current_machine().write_byte({segment, offset}, value);
}
inline void write_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  current_machine().write_word({segment, offset}, value);
}
inline void cli() { current_machine().disable_interrupts(); }
inline void sti() { current_machine().enable_interrupts(); }
inline Registers& cpu_registers() { return current_machine().registers(); }
inline void far_call(FarPtr target) { current_machine().far_call(target); }
// The far address of one of the program's routines, as an interrupt vector
// holds it: the machine registers the routine as native code behind it.
inline FarPtr code_address(const char* name, void (*routine)()) {
  return current_machine().register_native_handler(name, routine);
}

}  // namespace pc
