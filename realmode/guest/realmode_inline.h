// The guest interface's primitives on a real PC in real mode: each is the
// processor's own instruction. Included by platform/guest/realmode.h in the
// build with KESTRAVO_REAL_MODE; programs include that.
//
// The program runs in one 64 KiB segment with CS = DS = ES = SS, and the
// compiler relies on that for its own accesses: an instruction here that
// loads ES restores it before its asm statement ends. In 16-bit addressing
// only BX, BP, SI and DI can hold an address, hence the "b" constraints.
#pragma once

#include <cstdint>

#include "platform/guest/types.h"

// The registers a far call loads and gives back, and the call itself
// (realmode/startup.S).
extern "C" pc::Registers kestravo_far_call_registers;
extern "C" void kestravo_far_call(std::uint16_t segment, std::uint16_t offset);

namespace pc {

inline std::uint8_t in_byte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline std::uint16_t in_word(std::uint16_t port) {
  std::uint16_t value;
  asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline std::uint32_t wait_port_bits(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted) {
  std::uint32_t reads = 1;
  while ((in_byte(port) & mask) != wanted) ++reads;
  return reads;
}

inline void out_byte(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline void out_word(std::uint16_t port, std::uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  asm volatile(
      "push %%es\n\t"
      "mov %w1, %%es\n\t"
      "movb %%es:(%w2), %0\n\t"
      "pop %%es"
      : "=q"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

inline std::uint16_t read_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile(
      "push %%es\n\t"
      "mov %w1, %%es\n\t"
      "movw %%es:(%w2), %0\n\t"
      "pop %%es"
      : "=r"(value)
      : "r"(segment), "b"(offset)
      : "memory");
  return value;
}

inline void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  asm volatile(
      "push %%es\n\t"
      "mov %w0, %%es\n\t"
      "movb %2, %%es:(%w1)\n\t"
      "pop %%es"
      :
      : "r"(segment), "b"(offset), "q"(value)
      : "memory");
}

inline void write_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile(
      "push %%es\n\t"
      "mov %w0, %%es\n\t"
      "movw %2, %%es:(%w1)\n\t"
      "pop %%es"
      :
      : "r"(segment), "b"(offset), "r"(value)
      : "memory");
}

inline void cli() { asm volatile("cli" : : : "memory"); }
inline void sti() { asm volatile("sti" : : : "memory"); }

inline Registers& cpu_registers() { return kestravo_far_call_registers; }

// Loads AX, BX, CX, DX, SI, DI and ES from cpu_registers(), calls `target`
// far and stores them and the carry flag back.
inline void far_call(FarPtr target) { kestravo_far_call(target.segment, target.offset); }

// The far address of an interrupt entry that saves every register, moves to
// the program's own interrupt stack, calls `routine` with DS = ES = SS = the
// program's segment and returns from the interrupt with all restored. The
// name serves the emulator's registry only.
FarPtr code_address(const char* name, void (*routine)());

}  // namespace pc
