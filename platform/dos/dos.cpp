/*
 * Serves the program's interrupt 21h calls from host files and a heap that only moves upward. A
 * service first names itself to the trace through enter_service, then does its work; those that
 * can fail return a DOS error number, or 0. An open runs through open_host_file and resolve_path
 * to find_entry, which matches one path component at a time, and ends with a stream in a slot of
 * files_. The handle is that slot plus 5, and later calls turn it back into the slot with
 * file_slot. terminate empties the slots and the heap before it throws.
 */
#include "platform/dos/dos.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/bios/video_bios.h"
#include "platform/core/trace.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kInsufficientMemory = 8;

constexpr char kPrompt[] = "C:\\KESTRAVO>";

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper_case(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool is_name_character(char c) {
  // Where char is signed, bytes from 80h up are negative and would fail the control-character test
  // below; the cast keeps them valid in names.
  const auto code = static_cast<unsigned char>(c);
  if (code <= 0x20 || code == 0x7F) return false;
  return std::string_view(R"("*+,./:;<=>?[\]|)").find(c) == std::string_view::npos;
}

// The 8.3 name in upper case ("read.me" is "READ.ME", "FOO." is "FOO"), or ""
// when the text is no valid 8.3 name.
std::string dos_name(std::string_view text) {
  // Splits at the first dot, so a second one lands in the extension and is refused there: "A.B.C"
  // gives base "A" and extension "B.C". Without a dot, substr takes the whole text as the base.
  // "." and ".." have an empty base and yield "".
  const std::size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return {};
  std::string name;
  for (char c : base) {
    if (!is_name_character(c)) return {};
    name += upper_case(c);
  }
  if (!extension.empty()) name += '.';
  for (char c : extension) {
    if (!is_name_character(c)) return {};
    name += upper_case(c);
  }
  return name;
}

// host_error is kept apart from missing so that resolve_path can answer 5 for a directory it
// cannot list, not 2 or 3.
enum class Lookup { found, missing, host_error };

// The entry of the host directory that carries the DOS name; when several
// differ only in letter case, the first of them in the host's name order.
Lookup find_entry(const fs::path& directory, const std::string& name, fs::path& entry) {
  std::error_code error;
  bool found = false;
  // The error_code overloads report a failure without throwing. The loop then stops, and the check
  // after it discards even a match already found, since an unread entry might have come first.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::path candidate = it->path();
    if (dos_name(candidate.filename().string()) != name) continue;
    // A directory is listed in no defined order, so the smallest name is kept; the choice then
    // does not depend on the listing.
    if (!found || candidate.filename() < entry.filename()) entry = candidate;
    found = true;
  }
  if (error) return Lookup::host_error;
  return found ? Lookup::found : Lookup::missing;
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  const MachineConfig& config = machine_.config();
  // A paragraph is 16 bytes, so 1 KiB is 64 of them: 640 KiB ends at segment A000h. The 64-bit
  // arithmetic keeps a large configured size from wrapping.
  const std::uint64_t ram_end_segment = std::uint64_t(config.conventional_memory_kib) * 64;
  const std::uint64_t wanted_end_segment =
      std::uint64_t(kHeapSegment) + std::uint64_t(config.program_memory_kib) * 64;
  // The end is not allowed below the heap's start, even when RAM ends there; otherwise the
  // unsigned subtraction in free_paragraphs would wrap to a huge number.
  heap_end_segment_ = std::uint32_t(
      std::max<std::uint64_t>(kHeapSegment, std::min(ram_end_segment, wanted_end_segment)));
}

Dos::~Dos() {
  // Closes what is still open when the run ended by another way than terminate.
  for (std::FILE* file : files_) {
    if (file) std::fclose(file);
  }
}

void Dos::enter_service(const std::string& what) {
  machine_.trace().service(what);
  machine_.enter_service();
}

std::FILE** Dos::file_slot(std::uint16_t handle) {
  // The range is tested before the subtraction, so the index stays within 0 to 14: handle 5 is
  // slot 0, handle 19 slot 14. A handle whose slot is empty gives nullptr as well. The result
  // points to the slot, not just the stream, because close_file must clear it.
  if (handle < kFirstFileHandle || handle >= kFirstFileHandle + kFileHandleCount) return nullptr;
  std::FILE** slot = &files_[handle - kFirstFileHandle];
  return *slot ? slot : nullptr;
}

// --- vectors and the end of the program -------------------------------------------

FarPtr Dos::get_vector(std::uint8_t number) {
  char what[32];
  std::snprintf(what, sizeof what, "int 21h ah=35h al=%02xh", number);
  enter_service(what);
  return machine_.vector(number);
}

void Dos::set_vector(std::uint8_t number, FarPtr handler) {
  char what[48];
  std::snprintf(what, sizeof what, "int 21h ah=25h al=%02xh ds:dx=%04X:%04X", number,
                handler.segment, handler.offset);
  enter_service(what);
  machine_.set_vector(number, handler);
}

void Dos::terminate(std::uint8_t exit_code) {
  char what[32];
  std::snprintf(what, sizeof what, "int 21h ah=4ch al=%02xh", exit_code);
  enter_service(what);
  // DOS closes the program's files and takes its memory back.
  for (std::FILE*& file : files_) {
    if (file) std::fclose(file);
    // An emptied slot keeps the destructor from closing the same stream twice.
    file = nullptr;
  }
  heap_next_segment_ = kHeapSegment;
  throw ProgramEnded{exit_code};
}

// --- memory -----------------------------------------------------------------------

std::uint16_t Dos::allocate_memory(std::uint32_t bytes, FarPtr& block) {
  // Rounds up to whole paragraphs: 17 bytes take 2. The sum is 64 bits wide, since adding 15 to a
  // size near 4 GiB would wrap and make the request look tiny. A request of 0 bytes succeeds
  // without moving the heap, so the next block gets the same address.
  const std::uint32_t paragraphs = std::uint32_t((std::uint64_t(bytes) + 15) / 16);
  char what[32];
  std::snprintf(what, sizeof what, "int 21h ah=48h bx=%04xh",
                std::min<std::uint32_t>(paragraphs, 0xFFFF));
  enter_service(what);
  // BX holds 16 bits: a larger request cannot be met either.
  if (paragraphs > 0xFFFF || paragraphs > free_paragraphs()) return kInsufficientMemory;
  block = {std::uint16_t(heap_next_segment_), 0};
  heap_next_segment_ += paragraphs;
  return 0;
}

// --- files ------------------------------------------------------------------------

std::uint16_t Dos::resolve_path(const std::string& name, fs::path& host_path) const {
  fs::path directory = machine_.config().data_directory;
  std::error_code error;
  // Without a usable data directory, names fail with 3 before their text is looked at.
  if (!fs::is_directory(directory, error)) return kPathNotFound;
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (upper_case(rest[0]) != 'C') return kPathNotFound;
    rest.remove_prefix(2);
  }
  // Only the current directory and what lies below it exist here.
  if (!rest.empty() && is_separator(rest[0])) return kPathNotFound;
  // Counts the directories entered below the data directory. ".." is refused at 0, so a path
  // cannot climb out of it: "A\..\B" goes to 1, back to 0, then finds B, while "..\B" fails at
  // once.
  int depth = 0;
  for (;;) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (!last) rest.remove_prefix(end + 1);
    // "." and ".." count only as directory parts. As the last part they reach dos_name, which
    // gives "", and the result is error 2.
    if (!last && part == ".") continue;
    if (!last && part == "..") {
      if (depth == 0) return kPathNotFound;
      directory = directory.parent_path();
      --depth;
      continue;
    }
    // The same failure has two numbers: 2 for the last part, 3 for a directory before it. An empty
    // part fails this way too: "A\" gives 2 when A is a directory, and a doubled separator after
    // it gives 3.
    const std::uint16_t not_found = last ? kFileNotFound : kPathNotFound;
    const std::string wanted = dos_name(part);
    if (wanted.empty()) return not_found;
    fs::path entry;
    switch (find_entry(directory, wanted, entry)) {
      case Lookup::host_error:
        return kAccessDenied;
      case Lookup::missing:
        return not_found;
      case Lookup::found:
        break;
    }
    if (last) {
      host_path = entry;
      return 0;
    }
    if (!fs::is_directory(entry, error)) return kPathNotFound;
    directory = entry;
    ++depth;
  }
}

std::uint16_t Dos::open_file(const std::string& name, std::uint16_t& handle) {
  enter_service("int 21h ah=3dh al=00h ds:dx=\"" + name + "\"");
  // Stored before the attempt, so that a failed open can be reported by name.
  last_file_ = name;
  last_open_error_ = open_host_file(name, handle);
  return last_open_error_;
}

std::uint16_t Dos::open_host_file(const std::string& name, std::uint16_t& handle) {
  // The search for a slot comes before the path, so a full table answers 4 even for a file that
  // does not exist. The lowest free slot is taken, and a closed handle is therefore used again.
  const auto free_slot = std::find(files_.begin(), files_.end(), nullptr);
  if (free_slot == files_.end()) return kTooManyOpenFiles;
  fs::path path;
  if (const std::uint16_t error = resolve_path(name, path)) return error;
  // A directory or a device is no file to read.
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return kAccessDenied;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return kAccessDenied;
  *free_slot = file;
  // read_file takes the name from here to set last_file_, as it gets only a handle.
  file_names_[std::size_t(free_slot - files_.begin())] = name;
  handle = std::uint16_t(kFirstFileHandle + (free_slot - files_.begin()));
  return 0;
}

std::uint16_t Dos::file_size(std::uint16_t handle, std::uint32_t& size) {
  char what[48];
  std::snprintf(what, sizeof what, "int 21h ah=42h al=02h bx=%04xh cx:dx=0", handle);
  enter_service(what);
  std::FILE** file = file_slot(handle);
  if (!file) return kInvalidHandle;
  // The size is the position at the end of the file. The second seek, traced as its own service,
  // returns to the start, so the earlier read position is lost.
  if (std::fseek(*file, 0, SEEK_END) != 0) return kAccessDenied;
  const long end = std::ftell(*file);
  if (end < 0) return kAccessDenied;
  std::snprintf(what, sizeof what, "int 21h ah=42h al=00h bx=%04xh cx:dx=0", handle);
  enter_service(what);
  if (std::fseek(*file, 0, SEEK_SET) != 0) return kAccessDenied;
  // A file too large for 32 bits reports FFFFFFFFh instead of a wrapped, small size.
  size = std::uint32_t(std::min<long long>(end, 0xFFFFFFFF));
  return 0;
}

std::uint16_t Dos::read_file(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                             std::uint16_t& bytes_read) {
  char what[64];
  std::snprintf(what, sizeof what, "int 21h ah=3fh bx=%04xh cx=%04xh ds:dx=%04X:%04X", handle,
                count, buffer.segment, buffer.offset);
  enter_service(what);
  // Cleared before the checks, so a failed call leaves 0 and not the caller's old value.
  bytes_read = 0;
  std::FILE** file = file_slot(handle);
  if (!file) return kInvalidHandle;
  last_file_ = file_names_[std::size_t(handle - kFirstFileHandle)];
  // What fits before the end of the segment and before the end of RAM.
  const std::uint32_t linear = buffer.linear();
  const std::uint32_t ram_end = machine_.config().conventional_memory_kib * 1024u;
  // With offset FFF0h and a count of 100h, 10h bytes fit before the segment ends.
  std::uint32_t fits = std::min<std::uint32_t>(count, 0x10000u - buffer.offset);
  // The comparison comes first because ram_end - linear would wrap for a buffer beyond RAM. When
  // nothing fits, the call succeeds with 0 bytes, which the caller cannot tell from the end of the
  // file.
  fits = linear >= ram_end ? 0 : std::min(fits, ram_end - linear);
  std::uint8_t* destination = fits ? machine_.ram_span(linear, fits) : nullptr;
  const std::size_t moved = destination ? std::fread(destination, 1, fits, *file) : 0;
  if (std::ferror(*file)) {
    // The stream's error flag stays set until cleared and would make the next read on this handle
    // fail as well.
    std::clearerr(*file);
    return kAccessDenied;
  }
  bytes_read = std::uint16_t(moved);
  // Time is charged for the bytes delivered, not for those asked.
  machine_.advance(Ticks(moved) * machine_.costs().disk_byte_ns);
  return 0;
}

std::uint16_t Dos::close_file(std::uint16_t handle) {
  char what[32];
  std::snprintf(what, sizeof what, "int 21h ah=3eh bx=%04xh", handle);
  enter_service(what);
  std::FILE** file = file_slot(handle);
  if (!file) return kInvalidHandle;
  // fclose gives up the stream even when it fails, so the slot is emptied in both cases.
  const bool closed = std::fclose(*file) == 0;
  *file = nullptr;
  return closed ? 0 : kAccessDenied;
}

// --- the console ------------------------------------------------------------------

void Dos::teletype(const std::string& text) {
  // Used for the prompts: no service is entered, no time is added here, and the text stays out of
  // standard_output_.
  for (char c : text) machine_.video_bios().teletype(std::uint8_t(c));
}

void Dos::write_standard_output(const std::string& text) {
  char what[40];
  // Only the traced count is capped at FFFFh; the whole text is still written.
  std::snprintf(what, sizeof what, "int 21h ah=40h bx=0001h cx=%04zxh",
                std::min<std::size_t>(text.size(), 0xFFFF));
  enter_service(what);
  standard_output_ += text;
  // The console driver hands each character to the video BIOS.
  for (char c : text) {
    // Each character costs one more service time, on top of the call's own entry.
    machine_.advance(machine_.costs().service_ns);
    machine_.video_bios().teletype(std::uint8_t(c));
  }
}

void Dos::show_prompt_with_command(const std::string& command) {
  teletype(kPrompt + command + "\r\n");
}

void Dos::show_prompt_after_run() { teletype(std::string("\r\n") + kPrompt); }

}  // namespace pc
