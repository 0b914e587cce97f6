// What the front ends' tests share: files read back, a scratch folder per
// test, small guest programs, and the command line run as a program's main.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/output/png_writer.h"
#include "host/run/runner.h"
#include "platform/guest/realmode.h"
#include "platform/vga/vga.h"

namespace host_run_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often `part` is in `text`.
inline std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The PNG as written, or an empty frame.
inline pc::Frame read_png(const fs::path& path) {
  pc::Frame frame;
  std::string error;
  if (!host::read_png(path.string(), frame, error)) ADD_FAILURE() << error;
  return frame;
}

inline std::uint32_t dot(const pc::Frame& frame, int x, int y) {
  return frame.pixels.at(std::size_t(y) * frame.width + x);
}

// A fresh directory for one test's files, of this process alone: runs of
// the tests side by side (other builds, other checkouts) never share one.
// They go when the test process ends.
inline fs::path scratch_directory() {
  struct Made {
    std::vector<fs::path> directories;
    ~Made() {
      std::error_code ignored;
      for (const fs::path& directory : directories) fs::remove_all(directory, ignored);
    }
  };
  static Made made;
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  fs::path directory = fs::path(testing::TempDir()) / (std::string("host_test_") + test->name() +
                                                       "_" + std::to_string(::getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  made.directories.push_back(directory);
  return directory;
}

// Guest programs for the runs.
inline void GreetAndExit() {
  pc::dos_write_stdout("HELLO \"DOS\"\r\n");
  pc::write_byte(0xB800, 10 * 160, 0x0A);  // the glyph of 0Ah on row 10
  pc::write_byte(0xB800, 10 * 160 + 2, 0x00);
  pc::write_byte(0xB800, 10 * 160 + 4, 0x82);
  const char page1[] = "PAGE ONE";
  for (int i = 0; page1[i]; ++i)
    pc::write_byte(0xB800, std::uint16_t(0x1000 + 2 * 160 + 2 * i), page1[i]);
  pc::dos_terminate(7);
}

inline void SpinForever() {
  for (;;) pc::in_byte(0x3DA);
}

inline void SetMode13hAndSpin() {
  pc::bios_set_video_mode(0x13);
  SpinForever();
}

inline void WriteDacAndCrtc() {
  pc::out_byte(0x3C8, 0x05);
  pc::out_byte(0x3C9, 0x3F);
  pc::out_word(0x3D4, 0x200C);
  pc::bios_set_video_mode(0x03);
  pc::dos_terminate(0);
}

inline host::ProgramInfo program(void (*entry)()) { return {"hosttest", entry}; }

// Runs the command line as the programs' main does.
inline int run_command_line(std::vector<std::string> arguments, void (*entry)(),
                            std::string* errors) {
  arguments.insert(arguments.begin(), "hosttest");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  const int status = host::run_program(int(arguments.size()), argv.data(), program(entry));
  const std::string captured = testing::internal::GetCapturedStderr();
  if (errors) *errors = captured;
  return status;
}

}  // namespace host_run_support
