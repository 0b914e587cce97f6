// What the fuzz targets share: a folder of the process's own that serves as
// the DOS current directory, and a run of guest code on a freshly switched-on
// PC that ends within a bounded number of frames whatever the input holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/machine.h"

namespace fuzz {

// Made on first use, removed when the process exits normally.
const std::filesystem::path& data_folder();

// Writes `size` bytes as file `name` of the data folder.
void write_data_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// The run's outcome: the exit code of a program end (a run-time error ends
// the program too), kPoweredOff when the frame limit switched the PC off, or
// kReturned when the guest code came back by itself.
constexpr int kPoweredOff = -1;
constexpr int kReturned = -2;

// Switches on a PC whose DOS current directory is the data folder, makes it
// the current machine and runs `guest`. The display of frame `frame_limit`
// switches the PC off, so that an input which makes the guest loop for ever
// ends like any other.
int run_on_fresh_pc(std::uint64_t frame_limit, const std::function<void()>& guest);

// A broken promise of the code under test: reported like a sanitizer finding.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) ((condition) ? void(0) : fuzz::fail(#condition, __FILE__, __LINE__))
