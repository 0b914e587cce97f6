// What the host's tests of runs and their outputs share beyond
// host_run_support.h: a run in a child process, the files a run leaves read
// back (a folder's files, the trace, a WAV's sizes, temporaries left), and
// a guest that keeps the sound and the picture busy.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_run_support.h"
#include "platform/guest/realmode.h"
#include "platform/sound/sound_card.h"

namespace host_run_support {

struct TraceLine {
  std::uint64_t frame = 0;
  int line = -1, dot = -1;
  std::string what;
};

// "<frame> <line> <dot> <what>" lines; a line that is not has no `what`.
inline std::vector<TraceLine> read_trace(const fs::path& path) {
  std::vector<TraceLine> lines;
  std::istringstream all(read_file(path));
  for (std::string text; std::getline(all, text);) {
    std::istringstream fields(text);
    TraceLine line;
    if (fields >> line.frame >> line.line >> line.dot && fields.get() == ' ') {
      std::getline(fields, line.what);
    }
    lines.push_back(line);
  }
  return lines;
}

// Every file in `directory` (and below) with its bytes; a symbolic link as
// where it points.
inline std::map<std::string, std::string> FilesIn(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      files[name] = read_file(entry.path());
    } else if (fs::is_directory(status)) {
      files[name] = "(folder)";
      for (const auto& [inside, bytes] : FilesIn(entry.path())) files[name + "/" + inside] = bytes;
    } else {
      files[name] = "(special)";
    }
  }
  return files;
}

// A run refused for one of its outputs has changed nothing at any of the
// others' paths, nor made anything: every path is checked before any file is
// opened, and two outputs into one file, a name too long or a folder that

// The command line run in a child process whose files may grow to
// `file_size_limit` bytes, as a program's main: its stderr is collected.
class ChildRun {
 public:
  ChildRun(const std::vector<std::string>& arguments, void (*entry)(),
           rlim_t file_size_limit = RLIM_INFINITY) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_ends[0]);
      const rlimit size_limit{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &size_limit);
      std::string child_errors;
      const int status = run_command_line(arguments, entry, &child_errors);
      if (write(pipe_ends[1], child_errors.data(), child_errors.size()) < 0) _exit(99);
      _exit(status);
    }
    close(pipe_ends[1]);
    errors_from_ = pipe_ends[0];
  }
  ~ChildRun() {
    if (pid_ > 0) wait();
  }
  pid_t pid() const { return pid_; }
  // Waits for the child to end; its exit status, -1 when it did not exit.
  int wait() {
    char buffer[4096];
    for (ssize_t got; (got = read(errors_from_, buffer, sizeof buffer)) > 0;) {
      errors.append(buffer, std::size_t(got));
    }
    close(errors_from_);
    if (!ended_) waitpid(pid_, &status_, 0);
    pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // Whether the child ends within `seconds`; if not, it is killed (and
  // wait() then says -1).
  bool ends_within(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid_, &status_, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended_ = true;
    return true;
  }
  std::string errors;

 private:
  pid_t pid_ = -1;
  int errors_from_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

inline std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A WAV file's header says how long it is, whatever happened to it.
inline void ExpectWavSizesAreTheFiles(const fs::path& path) {
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u) << path;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << path;
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << path;
  EXPECT_EQ(bytes.size() % 2, 0u) << path;  // whole samples only
}

// Files left in `directory` (and below) that a finished write would not leave.
inline std::vector<std::string> TemporaryFilesIn(const fs::path& directory) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.path().extension() == ".tmp") left.push_back(entry.path().string());
  }
  return left;
}

// A tone on the card and a colour change every frame, for ever.
inline void SoundAndColoursForever() {
  static const std::vector<std::int16_t> tone = [] {
    std::vector<std::int16_t> samples(10 * 22050);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 25) % 2 ? 8000 : -8000;
    return samples;
  }();
  pc::SoundCard& card = pc::current_machine().sound_card();
  card.set_speaker(true);
  card.start_transfer(tone, 22050);
  for (std::uint8_t colour = 0;; ++colour) {
    while (pc::in_byte(0x3DA) & 0x08) {
    }
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
    pc::out_byte(0x3C8, 0);
    for (int i = 0; i < 3; ++i) pc::out_byte(0x3C9, colour & 0x3F);
  }
}

}  // namespace host_run_support
