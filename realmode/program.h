// What the real-mode start-up, services and run-time library share: the
// program's own segment and the fatal report.
#pragma once

#include <cstdint>

// Set by the start-up (realmode/startup.S): the program segment prefix.
extern "C" std::uint16_t kestravo_psp_segment;

namespace pc::real_mode {

// The segment the program runs in (CS = DS = ES = SS).
inline std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// Writes `length` bytes at `text` to the standard output (DOS function 40h
// on handle 1). Needs no heap, so that the report of an exhausted heap can
// use it.
void write_standard_output(const char* text, std::uint16_t length);

// The return address into the program of the library call that failed: the
// offset of the instruction after the call, in the program's code segment.
#define KESTRAVO_CALLER_ADDRESS() \
  std::uint16_t(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)))

// Runs the registered fatal cleanup (once), writes "Runtime error NNN at
// SSSS:OOOO." and CR LF to the standard output and ends the program with
// exit code NNN. SSSS is the code segment relative to the load segment,
// OOOO `caller_offset`.
[[noreturn]] void report_run_error(std::uint16_t code, std::uint16_t caller_offset);

}  // namespace pc::real_mode
