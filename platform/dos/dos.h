// DOS: interrupt vectors, terminate, the memory allocator, files in the
// current directory, console output, and the prompt around a program's run.
//
// Memory: the program's PSP and image lie at kProgramSegment; the memory it
// allocates (function 48h) comes from kHeapSegment on, in whole paragraphs,
// MachineConfig::program_memory_kib long and never past the end of
// conventional memory. Blocks are never freed while the program runs; DOS
// takes all of it back when the program ends.
//
// Files: the current directory C:\KESTRAVO is the host directory
// MachineConfig::data_directory. A name is a DOS path: an optional "C:", then
// components separated by '\' or '/', relative to the current directory
// ("." and ".." work inside it). Each component must be a valid 8.3 name and
// matches a host entry whose name is the same 8.3 name in any letter case;
// host entries that are no valid 8.3 name are not seen. Long names are not
// truncated as some DOS versions do: they find nothing. Files open for
// reading only; nothing is ever written. Error numbers:
//   2 file not found (also an invalid name), 3 path not found (a directory
//   part that does not exist, another drive, an absolute path), 4 too many
//   open files, 5 access denied (a directory, a device, a host I/O error),
//   6 invalid handle, 8 insufficient memory.
// The program has handles 5-19 for its files; 0-4 are the standard devices,
// of which only handle 1 (the console, function 40h) is served.
//
// Not emulated: writing, creating or deleting files, directories as
// anything but path parts, other drives, freeing and resizing memory
// blocks, the PSP's contents, environment, command tail, child programs,
// Ctrl+C checks and every interrupt 21h function not named above.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/machine.h"

namespace pc {

class Dos {
 public:
  static constexpr std::uint16_t kProgramSegment = 0x1000;
  static constexpr std::uint16_t kHeapSegment = 0x1400;
  static constexpr std::uint16_t kFirstFileHandle = 5;
  static constexpr std::uint16_t kFileHandleCount = 15;

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // The services of interrupt 21h; each is traced and costs a service call.
  FarPtr get_vector(std::uint8_t number);                                   // 35h
  void set_vector(std::uint8_t number, FarPtr handler);                     // 25h
  std::uint16_t open_file(const std::string& name, std::uint16_t& handle);  // 3Dh, read only
  std::uint16_t file_size(std::uint16_t handle, std::uint32_t& size);       // 42h, twice
  // 3Fh: at most what fits before the end of the segment and of RAM.
  std::uint16_t read_file(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                          std::uint16_t& bytes_read);
  std::uint16_t close_file(std::uint16_t handle);                     // 3Eh
  std::uint16_t allocate_memory(std::uint32_t bytes, FarPtr& block);  // 48h
  void write_standard_output(const std::string& text);                // 40h, handle 1
  [[noreturn]] void terminate(std::uint8_t exit_code);                // 4Ch

  // Paragraphs the allocator can still hand out.
  std::uint32_t free_paragraphs() const { return heap_end_segment_ - heap_next_segment_; }

  // The DOS screen before the run: a prompt with the command being run.
  void show_prompt_with_command(const std::string& command);
  // After the program: DOS prints its prompt again below the program's output.
  void show_prompt_after_run();
  // Everything the program wrote to its standard output, for the runner.
  const std::string& standard_output() const { return standard_output_; }
  // The file the program last opened, tried to open or read, as it named it,
  // and the error of that open (0 when it opened): for the runner's report.
  const std::string& last_file() const { return last_file_; }
  std::uint16_t last_open_error() const { return last_open_error_; }

 private:
  void enter_service(const std::string& what);
  std::FILE** file_slot(std::uint16_t handle);
  std::uint16_t open_host_file(const std::string& name, std::uint16_t& handle);
  std::uint16_t resolve_path(const std::string& name, std::filesystem::path& host_path) const;
  void teletype(const std::string& text);

  Machine& machine_;
  std::string standard_output_;
  std::uint32_t heap_next_segment_ = kHeapSegment;
  std::uint32_t heap_end_segment_ = kHeapSegment;
  std::array<std::FILE*, kFileHandleCount> files_{};
  std::array<std::string, kFileHandleCount> file_names_;
  std::string last_file_;
  std::uint16_t last_open_error_ = 0;
};

}  // namespace pc
