// The guest interface's services on the emulated PC: each wrapper finds the
// current machine and calls the device that provides the service. The
// services themselves live in their devices (platform/bios, platform/dos).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/bios/keyboard_bios.h"
#include "platform/bios/video_bios.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"

namespace pc {

namespace detail {

// Borrowed, not owned: ~Machine clears it through forget_current_machine, so it does not outlive
// the machine it points to.
Machine* g_current_machine = nullptr;

// current_machine() comes here on a null pointer and would dereference it next, so this must not
// return; abort keeps the [[noreturn]] promise.
void no_current_machine() {
  std::fprintf(stderr, "guest code ran without a machine\n");
  std::abort();
}

}  // namespace detail

// Passing null leaves no machine current, and the next guest primitive then aborts.
void set_current_machine(Machine* machine) { detail::g_current_machine = machine; }

void forget_current_machine(const Machine* machine) {
  // The comparison matters when there are two machines: if B became current while A still existed,
  // destroying A must leave B in place.
  if (detail::g_current_machine == machine) detail::g_current_machine = nullptr;
}

// --- video BIOS, interrupt 10h ---------------------------------------------

namespace {

// The INT of a BIOS service: its line in the trace, then its cost.
[[gnu::format(printf, 1, 2)]] Machine& enter_bios_service(const char* format, ...) {
  Machine& m = current_machine();
  // vsnprintf cuts longer text to 39 characters and a terminator. The longest line used here, "int
  // 10h ah=02h dh=18h dl=4fh", takes 28.
  char what[40];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(what, sizeof what, format, arguments);
  va_end(arguments);
  m.trace().service(what);
  m.enter_service();
  return m;
}

}  // namespace

std::uint8_t bios_get_video_mode() {
  Machine& m = enter_bios_service("int 10h ah=0fh");
  return m.video_bios().get_mode();
}

void bios_set_video_mode(std::uint8_t mode) {
  Machine& m = enter_bios_service("int 10h ah=00h al=%02xh", mode);
  m.video_bios().set_mode(mode);
}

void bios_set_cursor(std::uint8_t column, std::uint8_t row) {
  // The trace line names dh, the row, first, while set_cursor takes the column first. Both are
  // bytes, so the compiler would not catch a swap.
  Machine& m = enter_bios_service("int 10h ah=02h dh=%02xh dl=%02xh", row, column);
  m.video_bios().set_cursor(column, row);
}

void bios_get_cursor(std::uint8_t& column, std::uint8_t& row) {
  Machine& m = enter_bios_service("int 10h ah=03h");
  column = std::uint8_t(m.video_bios().cursor_column());
  row = std::uint8_t(m.video_bios().cursor_row());
}

// --- keyboard BIOS, interrupt 16h ------------------------------------------

bool bios_key_waiting() {
  Machine& m = enter_bios_service("int 16h ah=01h");
  return m.keyboard_bios().key_waiting();
}

// --- DOS, interrupt 21h ----------------------------------------------------

FarPtr dos_get_vector(std::uint8_t number) { return current_machine().dos().get_vector(number); }
// The DOS wrappers go straight to the device: unlike enter_bios_service, they add no trace line or
// service cost here.
void dos_set_vector(std::uint8_t number, FarPtr handler) {
  current_machine().dos().set_vector(number, handler);
}
std::uint16_t dos_open(const std::string& name, std::uint16_t& handle) {
  return current_machine().dos().open_file(name, handle);
}
std::uint16_t dos_file_size(std::uint16_t handle, std::uint32_t& size) {
  return current_machine().dos().file_size(handle, size);
}
// The count has 16 bits, so one call asks for at most 65535 bytes; a longer file takes several
// calls.
std::uint16_t dos_read(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                       std::uint16_t& bytes_read) {
  return current_machine().dos().read_file(handle, buffer, count, bytes_read);
}
std::uint16_t dos_close(std::uint16_t handle) { return current_machine().dos().close_file(handle); }
std::uint16_t dos_allocate(std::uint32_t bytes, FarPtr& block) {
  return current_machine().dos().allocate_memory(bytes, block);
}
void dos_write_stdout(const std::string& text) {
  current_machine().dos().write_standard_output(text);
}
void dos_terminate(std::uint8_t exit_code) { current_machine().dos().terminate(exit_code); }

}  // namespace pc
