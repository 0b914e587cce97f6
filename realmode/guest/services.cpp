// The guest interface's services on a real PC: the video and keyboard BIOS
// behind interrupts 10h and 16h, DOS behind interrupt 21h, and the program's
// interrupt entries. A service that takes an address in another segment
// loads DS or ES for the INT alone and restores it in the same statement.
#include <cstddef>

#include "platform/guest/realmode.h"
#include "realmode/program.h"

pc::Registers kestravo_far_call_registers;

// The far call in realmode/startup.S addresses the registers by offset.
static_assert(offsetof(pc::Registers, ax) == 0 && offsetof(pc::Registers, di) == 10);
static_assert(offsetof(pc::Registers, es) == 12 && offsetof(pc::Registers, carry) == 16);

// The interrupt entries in realmode/startup.S and the routines they call.
constexpr int kInterruptEntryCount = 4;
extern "C" void (*kestravo_interrupt_routines[kInterruptEntryCount])();
void (*kestravo_interrupt_routines[kInterruptEntryCount])() = {};
extern "C" void kestravo_interrupt_entry_0();
extern "C" void kestravo_interrupt_entry_1();
extern "C" void kestravo_interrupt_entry_2();
extern "C" void kestravo_interrupt_entry_3();

namespace pc {

namespace {

constexpr std::uint16_t kInsufficientMemory = 8;
constexpr std::uint16_t kHeapOverflow = 203;

void (*const kInterruptEntries[kInterruptEntryCount])() = {
    kestravo_interrupt_entry_0, kestravo_interrupt_entry_1, kestravo_interrupt_entry_2,
    kestravo_interrupt_entry_3};

std::uint16_t near_offset(const void* address) {
  return std::uint16_t(reinterpret_cast<std::uintptr_t>(address));
}

// INT 21h with AX, BX, CX and DX in and out; the carry flag says failure.
// DS is `data_segment` during the call.
bool dos_call(std::uint16_t& ax, std::uint16_t& bx, std::uint16_t& cx, std::uint16_t& dx,
              std::uint16_t data_segment) {
  bool failed;
  asm volatile(
      "push %%ds\n\t"
      "mov %w5, %%ds\n\t"
      "int $0x21\n\t"
      "pop %%ds"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(failed)
      : "S"(data_segment)
      : "memory");
  return failed;
}

// The same with DS our own segment; gives AX's error number on failure, else 0.
std::uint16_t dos_service(std::uint16_t& ax, std::uint16_t& bx, std::uint16_t& cx,
                          std::uint16_t& dx) {
  return dos_call(ax, bx, cx, dx, real_mode::program_segment()) ? ax : 0;
}

}  // namespace

// The entry of `routine`: the one it has already, or the next free one. A
// routine beyond the table's four is run-time error 203, as memory is.
FarPtr code_address(const char*, void (*routine)()) {
  int entry = 0;
  while (kestravo_interrupt_routines[entry] && kestravo_interrupt_routines[entry] != routine) {
    if (++entry == kInterruptEntryCount) {
      real_mode::report_run_error(kHeapOverflow, KESTRAVO_CALLER_ADDRESS());
    }
  }
  kestravo_interrupt_routines[entry] = routine;
  return {real_mode::program_segment(),
          std::uint16_t(reinterpret_cast<std::uintptr_t>(kInterruptEntries[entry]))};
}

// --- video BIOS, interrupt 10h ---------------------------------------------
//
// Some BIOSes change BP (and SI, DI) in a mode set: every call saves them.

namespace {

void video_bios(std::uint16_t& ax, std::uint16_t& bx, std::uint16_t& cx, std::uint16_t& dx) {
  asm volatile(
      "push %%bp\n\t"
      "int $0x10\n\t"
      "pop %%bp"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
      :
      : "si", "di", "cc", "memory");
}

}  // namespace

std::uint8_t bios_get_video_mode() {
  std::uint16_t ax = 0x0F00, bx = 0, cx = 0, dx = 0;
  video_bios(ax, bx, cx, dx);
  return std::uint8_t(ax);
}

void bios_set_video_mode(std::uint8_t mode) {
  std::uint16_t ax = mode, bx = 0, cx = 0, dx = 0;
  video_bios(ax, bx, cx, dx);
}

void bios_set_cursor(std::uint8_t column, std::uint8_t row) {
  std::uint16_t ax = 0x0200, bx = 0, cx = 0, dx = std::uint16_t(row << 8 | column);
  video_bios(ax, bx, cx, dx);
}

void bios_get_cursor(std::uint8_t& column, std::uint8_t& row) {
  std::uint16_t ax = 0x0300, bx = 0, cx = 0, dx = 0;
  video_bios(ax, bx, cx, dx);
  column = std::uint8_t(dx);
  row = std::uint8_t(dx >> 8);
}

// --- keyboard BIOS, interrupt 16h ------------------------------------------

bool bios_key_waiting() {
  bool none_waiting;
  std::uint16_t ax = 0x0100;
  asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none_waiting) : : "memory");
  return !none_waiting;
}

// --- DOS, interrupt 21h ----------------------------------------------------

FarPtr dos_get_vector(std::uint8_t number) {
  std::uint16_t ax = std::uint16_t(0x3500 | number), segment, offset;
  asm volatile(
      "push %%es\n\t"
      "int $0x21\n\t"
      "mov %%es, %1\n\t"
      "pop %%es"
      : "+a"(ax), "=r"(segment), "=b"(offset)
      :
      : "memory");
  return {segment, offset};
}

void dos_set_vector(std::uint8_t number, FarPtr handler) {
  std::uint16_t ax = std::uint16_t(0x2500 | number), bx = 0, cx = 0, dx = handler.offset;
  dos_call(ax, bx, cx, dx, handler.segment);
}

std::uint16_t dos_open(const std::string& name, std::uint16_t& handle) {
  std::uint16_t ax = 0x3D00, bx = 0, cx = 0, dx = near_offset(name.c_str());
  const std::uint16_t error = dos_service(ax, bx, cx, dx);
  if (!error) handle = ax;
  return error;
}

std::uint16_t dos_file_size(std::uint16_t handle, std::uint32_t& size) {
  std::uint16_t ax = 0x4202, bx = handle, cx = 0, dx = 0;
  if (const std::uint16_t error = dos_service(ax, bx, cx, dx)) return error;
  size = std::uint32_t(dx) << 16 | ax;
  ax = 0x4200, bx = handle, cx = 0, dx = 0;
  return dos_service(ax, bx, cx, dx);
}

std::uint16_t dos_read(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                       std::uint16_t& bytes_read) {
  std::uint16_t ax = 0x3F00, bx = handle, cx = count, dx = buffer.offset;
  if (dos_call(ax, bx, cx, dx, buffer.segment)) return ax;
  bytes_read = ax;
  return 0;
}

std::uint16_t dos_close(std::uint16_t handle) {
  std::uint16_t ax = 0x3E00, bx = handle, cx = 0, dx = 0;
  return dos_service(ax, bx, cx, dx);
}

std::uint16_t dos_allocate(std::uint32_t bytes, FarPtr& block) {
  const std::uint32_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > 0xFFFF) return kInsufficientMemory;
  std::uint16_t ax = 0x4800, bx = std::uint16_t(paragraphs), cx = 0, dx = 0;
  if (const std::uint16_t error = dos_service(ax, bx, cx, dx)) return error;
  block = {ax, 0};
  return 0;
}

void real_mode::write_standard_output(const char* text, std::uint16_t length) {
  std::uint16_t ax = 0x4000, bx = 1, cx = length, dx = near_offset(text);
  dos_service(ax, bx, cx, dx);
}

void dos_write_stdout(const std::string& text) {
  real_mode::write_standard_output(text.data(), std::uint16_t(text.size()));
}

void dos_terminate(std::uint8_t exit_code) {
  asm volatile("int $0x21" : : "a"(std::uint16_t(0x4C00 | exit_code)));
  __builtin_unreachable();
}

}  // namespace pc
