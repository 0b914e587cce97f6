// Helpers many tests share: a fresh folder to serve as the DOS current
// directory, and the exit code guest code ends the program with.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/machine.h"
#include "platform/guest/realmode.h"

// An empty folder for the running test, named from the test and the process
// so that no two tests or concurrent runs share one; removed with all it holds
// when the object goes.
class TestFolder {
 public:
  TestFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("kestravo_" + std::string(test->test_suite_name()) + "_" + std::string(test->name()) +
             "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() { std::filesystem::remove_all(path_); }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A PC whose DOS current directory is this folder.
  pc::MachineConfig config() const {
    pc::MachineConfig config;
    config.data_directory = path_.string();
    return config;
  }

  // Writes file `name` (a path below the folder, its folders made as needed).
  void write_file(const std::string& name, std::string_view bytes) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
  }
  void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    write_file(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// Copies the release folder's data files into `folder`, where a test may change them.
inline void CopyReleaseFiles(const TestFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(DEMO_DIR)) {
    if (entry.is_regular_file() && entry.path().extension() != "") {
      std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
    }
  }
}

// A test with its own folder and a PC, booted when the test asks, whose DOS
// current directory the folder is.
class FolderPcTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pc::set_current_machine(nullptr);
    machine_.reset();
  }

  pc::Machine& boot(pc::MachineConfig config = {}) {
    config.data_directory = folder_.path().string();
    machine_ = std::make_unique<pc::Machine>(config);
    pc::set_current_machine(machine_.get());
    return *machine_;
  }

  TestFolder folder_;
  std::unique_ptr<pc::Machine> machine_;
};

// Runs guest code until it ends the program: the exit code, or -1 when it
// returned instead.
inline int exit_code_of(const std::function<void()>& program) {
  try {
    program();
  } catch (const pc::ProgramEnded& ended) {
    return ended.exit_code;
  }
  return -1;
}
