// The run-time library on a real PC: files and memory through DOS, and the
// fatal report with the code address of the failing call.
//
// Each library function takes its own return address, the place in the
// program that called it, and hands it down; the std::source_location
// arguments are not used here. Text files are read 128 bytes at a time into
// one buffer per open text file, in the program's segment.
#include <utility>

#include "platform/dos/runtime.h"
#include "realmode/program.h"

namespace pc::real_mode {

namespace {

using rtl::kEndOfText;
using rtl::kFileNotOpen;
using rtl::kHeapOverflow;
using rtl::kRangeError;
using rtl::kShortRead;

// DOS gives the program's files handles 5 and up.
constexpr std::uint16_t kFirstFileHandle = 5;
constexpr std::uint16_t kFileHandleCount = 15;
constexpr std::uint16_t kTextBufferSize = 128;
// Block reads into the program's own variables go 4 KiB at a time.
constexpr std::uint16_t kBlockReadSize = 0x1000;

std::uint8_t TextBuffers[kFileHandleCount][kTextBufferSize];

void (*g_fatal_cleanup)() = nullptr;

// Writes `value` as four upper-case hexadecimal digits at `text`.
void put_hex(char* text, std::uint16_t value) {
  for (int digit = 0; digit < 4; ++digit) {
    text[digit] = "0123456789ABCDEF"[value >> (12 - 4 * digit) & 15];
  }
}

void require_open(bool is_open, std::uint16_t caller) {
  if (!is_open) report_run_error(kFileNotOpen, caller);
}

std::uint8_t* text_buffer(std::uint16_t handle) {
  return TextBuffers[unsigned(handle - kFirstFileHandle) % kFileHandleCount];
}

FarPtr near_to_far(const void* address) {
  return {program_segment(), std::uint16_t(reinterpret_cast<std::uintptr_t>(address))};
}

void read_block(rtl::ByteFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t caller) {
  require_open(file.is_open, caller);
  std::uint16_t bytes_read = 0;
  if (const std::uint16_t error = dos_read(file.handle, buffer, count, bytes_read)) {
    report_run_error(error, caller);
  }
  if (bytes_read < count) report_run_error(kShortRead, caller);
}

std::uint16_t open_for_reading(const std::string& name, std::uint16_t caller) {
  std::uint16_t handle = 0;
  if (const std::uint16_t error = dos_open(name, handle)) report_run_error(error, caller);
  return handle;
}

void close_handle(bool& is_open, std::uint16_t handle, std::uint16_t caller) {
  require_open(is_open, caller);
  is_open = false;
  if (const std::uint16_t error = dos_close(handle)) report_run_error(error, caller);
}

// The next byte of the text without taking it, or -1 at the physical end.
// An empty buffer is refilled by one DOS read.
int peek_text(rtl::TextFile& file, std::uint16_t caller) {
  std::uint8_t* const buffer = text_buffer(file.handle);
  if (file.buffer_position >= file.buffer_length) {
    if (file.at_physical_end) return -1;
    std::uint16_t bytes_read = 0;
    if (const std::uint16_t error =
            dos_read(file.handle, near_to_far(buffer), kTextBufferSize, bytes_read)) {
      report_run_error(error, caller);
    }
    file.buffer_length = bytes_read;
    file.buffer_position = 0;
    if (bytes_read == 0) {
      file.at_physical_end = true;
      return -1;
    }
  }
  return buffer[file.buffer_position];
}

// The code segment as the link map counts it: relative to the load segment,
// which follows the program's segment prefix.
std::uint16_t relative_code_segment() {
  return std::uint16_t(program_segment() - (kestravo_psp_segment + 0x10));
}

}  // namespace

void report_run_error(std::uint16_t code, std::uint16_t caller_offset) {
  // Taken out first, so that a failure inside the cleanup does not run it again.
  if (void (*cleanup)() = std::exchange(g_fatal_cleanup, nullptr)) cleanup();
  // Filled in place: the heap may be what failed.
  char report[] = "Runtime error NNN at SSSS:OOOO.\r\n";
  report[14] = char('0' + code / 100 % 10);
  report[15] = char('0' + code / 10 % 10);
  report[16] = char('0' + code % 10);
  put_hex(report + 21, relative_code_segment());
  put_hex(report + 26, caller_offset);
  write_standard_output(report, sizeof report - 1);
  dos_terminate(std::uint8_t(code));
}

}  // namespace pc::real_mode

namespace pc::rtl {

using real_mode::report_run_error;

void set_fatal_cleanup(void (*cleanup)()) { real_mode::g_fatal_cleanup = cleanup; }

void run_error(std::uint16_t code, std::source_location) {
  report_run_error(code, KESTRAVO_CALLER_ADDRESS());
}

// On a real PC the report names the caller of the failing library call, not
// a source line: this gives the address a failure of this call would report.
FarPtr error_address(const std::source_location&) {
  return {real_mode::relative_code_segment(), KESTRAVO_CALLER_ADDRESS()};
}

HeapBlock get_memory(std::uint32_t size, std::source_location) {
  if (size == 0) return {};
  FarPtr at;
  if (dos_allocate(size, at) != 0) report_run_error(kHeapOverflow, KESTRAVO_CALLER_ADDRESS());
  return {at, nullptr, size};
}

ByteFile open_file(const std::string& name, std::source_location) {
  return {real_mode::open_for_reading(name, KESTRAVO_CALLER_ADDRESS()), true};
}

std::uint32_t file_size(ByteFile& file, std::source_location) {
  const std::uint16_t caller = KESTRAVO_CALLER_ADDRESS();
  real_mode::require_open(file.is_open, caller);
  std::uint32_t size = 0;
  if (const std::uint16_t error = dos_file_size(file.handle, size)) report_run_error(error, caller);
  return size;
}

void block_read(ByteFile& file, FarPtr buffer, std::uint16_t count, std::source_location) {
  real_mode::read_block(file, buffer, count, KESTRAVO_CALLER_ADDRESS());
}

void block_read(ByteFile& file, const HeapBlock& block, std::source_location) {
  const std::uint16_t caller = KESTRAVO_CALLER_ADDRESS();
  if (block.size > 0xFFFF) report_run_error(kRangeError, caller);
  real_mode::read_block(file, block.at, std::uint16_t(block.size), caller);
}

void block_read(ByteFile& file, std::span<std::uint8_t> destination, std::source_location) {
  const std::uint16_t caller = KESTRAVO_CALLER_ADDRESS();
  for (std::size_t done = 0; done < destination.size();) {
    const std::uint16_t count = std::uint16_t(destination.size() - done < real_mode::kBlockReadSize
                                                  ? destination.size() - done
                                                  : real_mode::kBlockReadSize);
    real_mode::read_block(file, real_mode::near_to_far(destination.data() + done), count, caller);
    done += count;
  }
}

void close_file(ByteFile& file, std::source_location) {
  real_mode::close_handle(file.is_open, file.handle, KESTRAVO_CALLER_ADDRESS());
}

TextFile open_text(const std::string& name, std::source_location) {
  TextFile file;
  file.handle = real_mode::open_for_reading(name, KESTRAVO_CALLER_ADDRESS());
  file.is_open = true;
  return file;
}

bool end_of_text(TextFile& file, std::source_location) {
  const std::uint16_t caller = KESTRAVO_CALLER_ADDRESS();
  real_mode::require_open(file.is_open, caller);
  const int next = real_mode::peek_text(file, caller);
  return next < 0 || next == kEndOfText;
}

std::string read_line(TextFile& file, std::size_t limit, std::source_location) {
  const std::uint16_t caller = KESTRAVO_CALLER_ADDRESS();
  real_mode::require_open(file.is_open, caller);
  std::string line;
  for (;;) {
    const int next = real_mode::peek_text(file, caller);
    if (next < 0 || next == kEndOfText) return line;
    ++file.buffer_position;
    if (next == '\r') {
      if (real_mode::peek_text(file, caller) == '\n') ++file.buffer_position;
      return line;
    }
    if (line.size() < limit) line += char(next);
  }
}

void close_text(TextFile& file, std::source_location) {
  real_mode::close_handle(file.is_open, file.handle, KESTRAVO_CALLER_ADDRESS());
}

}  // namespace pc::rtl
