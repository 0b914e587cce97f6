// The run-time library the programs' language gave them: range checks, heap
// allocation, files of bytes read in blocks, text files read by lines, and
// the fatal report that ends a program on any failure.
//
// Every failure goes through run_error: it calls the cleanup the program
// registered (once), writes "Runtime error NNN at SSSS:OOOO." and CR LF to
// the standard output through DOS and ends the program with exit code NNN.
// Error numbers: 2-6 the DOS error of a failed open, read or close, 100 a
// block read that yields fewer bytes than asked, 103 a file that is not
// open, 201 a value out of its declared range, 203 the heap exhausted.
//
// The code address of the report stands for the failing call site, taken
// from the std::source_location that every function here receives from its
// caller: the segment is the 32-bit FNV-1a hash of the source file's base
// name with its two halves xor-ed together, the offset the line number
// (modulo 65536). It is the same on every build and every run.
//
// The library's own data lies in the program image below the heap: one
// 128-byte buffer for each open text file (at 1200:0000 + 128 * (handle - 5),
// DOS reads a text file 128 bytes at a time into it) and a 4 KiB transfer
// buffer at 1200:0800 for block reads into the program's own variables.
//
// Not emulated: text output to files, writing and seeking in files, the
// heap's release and marks, overflow checks of arithmetic, and run-time
// errors other than those listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <source_location>
#include <span>
#include <string>

#include "platform/dos/runtime_errors.h"
#include "platform/guest/realmode.h"
#include "platform/guest/types.h"

namespace pc::rtl {

// --- the fatal report --------------------------------------------------------------

// What the program must give back before it ends on a run-time error (the
// keyboard vector, the sound, the screen). It is the program's own global,
// kept until the program replaces it; nullptr removes it.
void set_fatal_cleanup(void (*cleanup)());

[[noreturn]] void run_error(std::uint16_t code,
                            std::source_location where = std::source_location::current());

// The code address that a run-time error at `where` reports.
FarPtr error_address(const std::source_location& where);

// --- range checks ------------------------------------------------------------------

// The value as a T, or run-time error 201 when it lies outside low..high.
template <class T>
T range_checked(long long value, long long low, long long high,
                std::source_location where = std::source_location::current()) {
  if (value < low || value > high) run_error(kRangeError, where);
  return T(value);
}

// The value as a T, or run-time error 201 when T cannot hold it.
template <class T>
T range_checked(long long value, std::source_location where = std::source_location::current()) {
  static_assert(sizeof(T) < sizeof(long long), "the range must fit in a long long");
  return range_checked<T>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                          where);
}

// --- the heap ----------------------------------------------------------------------

// A block of the program's memory: its far address and, on the emulated PC,
// a host view of it (on a real PC the block lies outside the program's
// segment and is read through its far address).
struct HeapBlock {
  FarPtr at;
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// A new block of exactly `size` bytes, or run-time error 203 when the memory
// is exhausted. A size of 0 gives an empty block without asking DOS.
HeapBlock get_memory(std::uint32_t size,
                     std::source_location where = std::source_location::current());

// The byte at `index`, or 0 past the end of the block. Inline: the
// programs' drawing loops read their data through it byte by byte.
inline std::uint8_t byte_at(const HeapBlock& block, std::size_t index) {
#if defined(KESTRAVO_REAL_MODE)
  // A block from DOS starts at segment:0000 and holds at most 65535 bytes.
  return index < block.size ? read_byte(block.at.segment, std::uint16_t(block.at.offset + index))
                            : 0;
#else
  return block.data && index < block.size ? block.data[index] : 0;
#endif
}

// --- files of bytes ----------------------------------------------------------------

struct ByteFile {
  std::uint16_t handle = 0;
  bool is_open = false;
};

// Opens the file for reading only; a failure is run-time error <DOS error>.
ByteFile open_file(const std::string& name,
                   std::source_location where = std::source_location::current());
// The size in bytes; the next read starts at the beginning of the file.
std::uint32_t file_size(ByteFile& file,
                        std::source_location where = std::source_location::current());
// Reads `count` bytes in one DOS read; fewer than asked is run-time error 100.
void block_read(ByteFile& file, FarPtr buffer, std::uint16_t count,
                std::source_location where = std::source_location::current());
// Fills the whole block in one read (a block above 65535 bytes: error 201).
void block_read(ByteFile& file, const HeapBlock& block,
                std::source_location where = std::source_location::current());
// Fills a variable of the program through the transfer buffer, in one DOS
// read for every 4 KiB.
void block_read(ByteFile& file, std::span<std::uint8_t> destination,
                std::source_location where = std::source_location::current());
void close_file(ByteFile& file, std::source_location where = std::source_location::current());

// --- text files --------------------------------------------------------------------
//
// A line ends at CR, and one LF right after it belongs to the line end; LF
// alone is an ordinary character. A byte 1Ah or the physical end ends the
// file, so a file that begins with 1Ah holds no line.

struct TextFile {
  std::uint16_t handle = 0;
  bool is_open = false;
  bool at_physical_end = false;
  std::uint16_t buffer_length = 0;    // bytes the last DOS read gave
  std::uint16_t buffer_position = 0;  // the next of them to take
};

TextFile open_text(const std::string& name,
                   std::source_location where = std::source_location::current());
// True at the physical end of the file or when 1Ah is next.
bool end_of_text(TextFile& file, std::source_location where = std::source_location::current());
// The next line, cut at `limit` characters; the rest of the line and its line
// end are skipped. At the end of the file: an empty line, and nothing read.
std::string read_line(TextFile& file, std::size_t limit,
                      std::source_location where = std::source_location::current());
void close_text(TextFile& file, std::source_location where = std::source_location::current());

}  // namespace pc::rtl
