// The run's output paths: checked before the PC is switched on, and files
// written whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// Whether a file can be made at `path`: its folder is there and a file can
// be made in it (tried), the name and its temporary's fit the file system,
// and the path is not a folder, nor a loop of symbolic links. A path that
// exists and is not a regular file (a device, a FIFO, /dev/stdout on a pipe)
// only has to be writable. Empty when it can, else what is wrong.
std::string file_path_problem(const std::string& path);

// Whether --record DIR/ can be used: the folder, or where it is to be made
// (the nearest folder above it that exists), takes files (tried). Empty when
// it can, else what is wrong; nothing is made.
std::string folder_path_problem(const std::string& folder);

// Whether `path` exists and is something other than a regular file or a
// folder (after symbolic links): a device, a FIFO, a socket. Such a target
// is written as it is; its name says nothing about what it takes.
bool is_special_file(const std::string& path);

// Whether `name` ends in `extension` (".png"), in any case.
bool has_extension(std::string_view name, std::string_view extension);

// What is wrong with --data DIR (not a folder), or empty.
std::string data_directory_problem(const std::string& folder);

// A file written whole or not at all, as a lock file is: the bytes go to a
// temporary file beside the target that nobody else sees, which takes the
// target's place once they have all been written. On Linux it is an unnamed
// file (O_TMPFILE) in the target's folder, linked under a temporary name and
// renamed over the target when committed, so that a process killed at any
// moment leaves nothing behind; elsewhere it is NAME.PID-N.tmp. A failed or
// unfinished write leaves whatever was at the path before, and nobody ever
// sees half a file. A symbolic link is followed, so that the file it points
// to is the one replaced. A target that exists and is not a regular file (a
// device, a FIFO) is written directly: it cannot be replaced, and it is never
// removed; a FIFO is waited on until a reader opens it, or a stop signal
// comes (host/run/runner.h).
class WholeFile {
 public:
  WholeFile() = default;
  // A file never committed leaves nothing behind: its temporary goes.
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // False with "PATH: reason" in `error` when nothing can be written.
  bool open(const std::string& path, std::string& error);
  // Written with write_some().
  int descriptor() const { return fd_; }
  // Whether the target itself is written (a device, a FIFO).
  bool in_place() const { return in_place_; }
  // Closes the file and puts it in place. False with "PATH: reason" when any
  // write failed; the target is then as it was before.
  bool commit(std::string& error);
  // Closes a file whose writing failed or stopped early: what reached the
  // disk is put in place where there was no file before, as it is all there
  // is; a file that was there stays as it was.
  void settle_unfinished();
  // Drops the file: the target stays as it was.
  void discard();

 private:
  std::string path_;       // as the options name it, for messages
  std::string target_;     // the file replaced: the path, links followed
  std::string temporary_;  // the named temporary file, if there is one
  int fd_ = -1;
  bool in_place_ = false;
  bool replacing_ = false;  // there was a file at the target
};

// Writes some of `bytes` to a file, as write() does, with what an output's
// file needs: an interrupted write is made again, and a FIFO or pipe whose
// reader takes nothing for now is waited on, a little at a time, until it
// does; once a stop signal has come (host/run/runner.h), a reader that has
// taken nothing for a moment is given up on (-1 with ECANCELED), so that
// the signal ends the run there too.
ssize_t write_some(int fd, const void* bytes, std::size_t size);

// Writes `bytes` as a WholeFile; false with "PATH: reason" in `error`.
bool write_whole_file(const std::string& path, std::string_view bytes, std::string& error);

// Two of a run's outputs that are one file under two names (links followed,
// the same file by another path), other than a character device such as
// /dev/null: none when each has its own, else the indexes of the first two.
// Two outputs into one file would mix into one corrupt file.
std::optional<std::pair<std::size_t, std::size_t>> shared_output_file(
    const std::vector<std::string>& paths);

}  // namespace host
