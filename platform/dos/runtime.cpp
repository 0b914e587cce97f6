#include "platform/dos/runtime.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"

namespace pc::rtl {

namespace {

// The library's data in the program image, below the heap.
constexpr std::uint16_t kRuntimeSegment = 0x1200;
constexpr std::uint16_t kTextBufferSize = 128;
constexpr std::uint16_t kTransferOffset = 0x0800;
constexpr std::uint16_t kTransferSize = 0x1000;
static_assert(Dos::kFileHandleCount * kTextBufferSize <= kTransferOffset);
static_assert(kRuntimeSegment * 16u + kTransferOffset + kTransferSize <= Dos::kHeapSegment * 16u);
static_assert(kRuntimeSegment > Dos::kProgramSegment);

void (*g_fatal_cleanup)() = nullptr;

void require_open(bool is_open, const std::source_location& where) {
  if (!is_open) run_error(kFileNotOpen, where);
}

FarPtr text_buffer(std::uint16_t handle) {
  const unsigned slot = unsigned(handle - Dos::kFirstFileHandle) % Dos::kFileHandleCount;
  return {kRuntimeSegment, std::uint16_t(slot * kTextBufferSize)};
}

// The next byte of the text without taking it, or -1 at the physical end.
// An empty buffer is refilled by one DOS read.
int peek_text(TextFile& file, const std::source_location& where) {
  const FarPtr buffer = text_buffer(file.handle);
  if (file.buffer_position >= file.buffer_length) {
    if (file.at_physical_end) return -1;
    std::uint16_t bytes_read = 0;
    if (const std::uint16_t error = dos_read(file.handle, buffer, kTextBufferSize, bytes_read)) {
      run_error(error, where);
    }
    file.buffer_length = bytes_read;
    file.buffer_position = 0;
    if (bytes_read == 0) {
      file.at_physical_end = true;
      return -1;
    }
  }
  return read_byte(buffer.segment, std::uint16_t(buffer.offset + file.buffer_position));
}

}  // namespace

// --- the fatal report --------------------------------------------------------------

void set_fatal_cleanup(void (*cleanup)()) { g_fatal_cleanup = cleanup; }

FarPtr error_address(const std::source_location& where) {
  std::string_view file = where.file_name();
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return {std::uint16_t(hash >> 16 ^ hash), std::uint16_t(where.line())};
}

void run_error(std::uint16_t code, std::source_location where) {
  // Taken out first, so that a failure inside the cleanup does not run it again.
  if (void (*cleanup)() = std::exchange(g_fatal_cleanup, nullptr)) cleanup();
  const FarPtr at = error_address(where);
  char report[48];
  std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n", unsigned(code),
                at.segment, at.offset);
  dos_write_stdout(report);
  dos_terminate(std::uint8_t(code));
}

// --- the heap ----------------------------------------------------------------------

HeapBlock get_memory(std::uint32_t size, std::source_location where) {
  if (size == 0) return {};
  FarPtr at;
  if (dos_allocate(size, at) != 0) run_error(kHeapOverflow, where);
  std::uint8_t* data = current_machine().ram_span(at.linear(), size);
  return {at, data, data ? size : 0};
}

// --- files of bytes ----------------------------------------------------------------

ByteFile open_file(const std::string& name, std::source_location where) {
  ByteFile file;
  if (const std::uint16_t error = dos_open(name, file.handle)) run_error(error, where);
  file.is_open = true;
  return file;
}

std::uint32_t file_size(ByteFile& file, std::source_location where) {
  require_open(file.is_open, where);
  std::uint32_t size = 0;
  if (const std::uint16_t error = dos_file_size(file.handle, size)) run_error(error, where);
  return size;
}

void block_read(ByteFile& file, FarPtr buffer, std::uint16_t count, std::source_location where) {
  require_open(file.is_open, where);
  std::uint16_t bytes_read = 0;
  if (const std::uint16_t error = dos_read(file.handle, buffer, count, bytes_read)) {
    run_error(error, where);
  }
  if (bytes_read < count) run_error(kShortRead, where);
}

void block_read(ByteFile& file, const HeapBlock& block, std::source_location where) {
  block_read(file, block.at, range_checked<std::uint16_t>(block.size, where), where);
}

void block_read(ByteFile& file, std::span<std::uint8_t> destination, std::source_location where) {
  const FarPtr transfer{kRuntimeSegment, kTransferOffset};
  for (std::size_t done = 0; done < destination.size();) {
    const std::uint16_t count =
        std::uint16_t(std::min<std::size_t>(kTransferSize, destination.size() - done));
    block_read(file, transfer, count, where);
    for (std::uint16_t i = 0; i < count; ++i) {
      destination[done + i] = read_byte(transfer.segment, std::uint16_t(transfer.offset + i));
    }
    done += count;
  }
}

void close_file(ByteFile& file, std::source_location where) {
  require_open(file.is_open, where);
  file.is_open = false;
  if (const std::uint16_t error = dos_close(file.handle)) run_error(error, where);
}

// --- text files --------------------------------------------------------------------

TextFile open_text(const std::string& name, std::source_location where) {
  TextFile file;
  if (const std::uint16_t error = dos_open(name, file.handle)) run_error(error, where);
  file.is_open = true;
  return file;
}

bool end_of_text(TextFile& file, std::source_location where) {
  require_open(file.is_open, where);
  const int next = peek_text(file, where);
  return next < 0 || next == kEndOfText;
}

std::string read_line(TextFile& file, std::size_t limit, std::source_location where) {
  require_open(file.is_open, where);
  std::string line;
  for (;;) {
    const int next = peek_text(file, where);
    if (next < 0 || next == kEndOfText) return line;
    ++file.buffer_position;
    if (next == '\r') {
      if (peek_text(file, where) == '\n') ++file.buffer_position;
      return line;
    }
    if (line.size() < limit) line += char(next);
  }
}

void close_text(TextFile& file, std::source_location where) {
  require_open(file.is_open, where);
  file.is_open = false;
  if (const std::uint16_t error = dos_close(file.handle)) run_error(error, where);
}

}  // namespace pc::rtl
