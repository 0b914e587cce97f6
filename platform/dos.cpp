/*
 * Puts console text on the emulated screen one character at a time through the video BIOS, and
 * lets free functions reach the current machine's vectors and console. Program output is also kept
 * as a string; prompts go only to the screen.
 */
#include "dos.h"

#include "realmode.h"
#include "video_bios.h"

namespace pc {

Dos::Dos(Machine& machine) : machine_(machine) {}

void Dos::write_standard_output(const std::string& text) {
  standard_output_ += text;
  for (char c : text) machine_.video_bios().teletype(std::uint8_t(c));
}

void Dos::show_prompt_with_command(const std::string& command) {
  for (char c : "C:\\KESTRAVO>" + command + "\r\n") machine_.video_bios().teletype(std::uint8_t(c));
}

void Dos::show_prompt_after_run() {
  for (char c : std::string("\r\nC:\\KESTRAVO>")) machine_.video_bios().teletype(std::uint8_t(c));
}

FarPtr dos_get_vector(std::uint8_t number) { return current_machine().vector(number); }
void dos_set_vector(std::uint8_t number, FarPtr handler) { current_machine().set_vector(number, handler); }
void dos_write_stdout(const std::string& text) { current_machine().dos().write_standard_output(text); }
// Leaves by exception, so control does not return to the caller.
void dos_terminate(std::uint8_t exit_code) { throw ProgramEnded{exit_code}; }

}  // namespace pc
