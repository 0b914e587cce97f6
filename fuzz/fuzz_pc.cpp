#include "fuzz_pc.h"

#include <stdlib.h>

#include <fstream>
#include <system_error>

#include "platform/dos/runtime.h"
#include "platform/guest/realmode.h"
#include "platform/vga/vga.h"

namespace fuzz {

namespace {

class ProcessFolder {
 public:
  ProcessFolder() {
    // In memory where the system has such a folder: every run writes its
    // input there, and a disk makes that the slowest step of a run.
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::is_directory("/dev/shm", error)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    std::string name = (parent / "kestravo_fuzz_XXXXXX").string();
    if (!mkdtemp(name.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = name;
  }
  ~ProcessFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& data_folder() {
  static const ProcessFolder folder;
  return folder.path();
}

void write_data_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(data_folder() / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!file) {
    std::fprintf(stderr, "cannot write %s in %s\n", name.c_str(), data_folder().c_str());
    std::abort();
  }
}

int run_on_fresh_pc(std::uint64_t frame_limit, const std::function<void()>& guest) {
  pc::MachineConfig config;
  config.data_directory = data_folder().string();
  config.draw_first_frame = false;  // no picture is looked at
  pc::Machine machine(config);
  pc::set_current_machine(&machine);
  machine.vga().set_frame_begin_listener([frame_limit](std::uint64_t frame) {
    if (frame >= frame_limit) throw pc::PowerOff{124};
  });
  // The cleanup is a global of the program that registered it; an earlier
  // run may have left one behind.
  pc::rtl::set_fatal_cleanup(nullptr);
  int outcome = kReturned;
  try {
    guest();
  } catch (const pc::ProgramEnded& ended) {
    outcome = ended.exit_code;
  } catch (const pc::PowerOff&) {
    outcome = kPoweredOff;
  }
  pc::rtl::set_fatal_cleanup(nullptr);
  pc::set_current_machine(nullptr);
  return outcome;
}

}  // namespace fuzz
