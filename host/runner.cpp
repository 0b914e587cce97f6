#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>

#include "dump.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/vga/vga.h"
#include "png_writer.h"
#include "sound_output.h"
#include "wav_writer.h"
#include "window.h"

namespace host {

namespace {

void report(const ProgramInfo& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
}

// The machine is the current one for exactly as long as the run lasts.
struct CurrentMachine {
  explicit CurrentMachine(pc::Machine& machine) { pc::set_current_machine(&machine); }
  ~CurrentMachine() { pc::set_current_machine(nullptr); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool traced_port(const pc::BusEvent& event, const std::vector<std::uint16_t>& ports) {
  if (ports.empty()) return true;
  // A word written to a port reaches that port and the next.
  const bool word = event.kind == pc::BusEvent::Kind::out_word;
  const bool byte = event.kind == pc::BusEvent::Kind::out_byte;
  return std::any_of(ports.begin(), ports.end(), [&](std::uint16_t port) {
    return (byte || word) && (event.port == port || (word && event.port + 1 == port));
  });
}

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
  const File file(std::fopen(path.c_str(), "wb"));
  if (!file || std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// One run of the program on a PC switched on for it; `window` is null when headless.
RunResult run(const RunOptions& options, const ProgramInfo& program, Window* window) {
  RunResult result;
  namespace fs = std::filesystem;
  std::error_code fs_error;
  if (!options.data_directory.empty() && !fs::is_directory(options.data_directory, fs_error)) {
    report(program, "--data: " + options.data_directory + " is not a directory");
    result.exit_status = kUsageStatus;
    return result;
  }
  if (!options.record_directory.empty()) {
    fs::create_directories(options.record_directory, fs_error);
    if (!fs::is_directory(options.record_directory)) {
      report(program, "--record: cannot make the directory " + options.record_directory);
      result.exit_status = kUsageStatus;
      return result;
    }
  }
  File trace;
  if (!options.trace_path.empty()) {
    trace.reset(std::fopen(options.trace_path.c_str(), "w"));
    if (!trace) {
      report(program, "--trace: " + options.trace_path + ": " + std::strerror(errno));
      result.exit_status = kUsageStatus;
      return result;
    }
  }
  WavWriter wav;
  if (!options.wav_path.empty()) {
    std::string error;
    if (!wav.open(options.wav_path, error)) {
      report(program, "--wav: " + error);
      result.exit_status = kUsageStatus;
      return result;
    }
  }

  pc::MachineConfig config;
  config.command_line = program.name;
  if (!options.data_directory.empty()) config.data_directory = options.data_directory;
  if (options.heap_kib) config.program_memory_kib = *options.heap_kib;
  config.sound_card_present = options.sound_card;
  pc::Machine machine(config);
  const CurrentMachine current(machine);
  pc::Vga& vga = machine.vga();
  const pc::FarPtr vector_09_at_boot = machine.vector(0x09);
  if (window) window->attach(machine);

  if (trace) {
    machine.trace().set_listener(
        [&](const pc::BusEvent& event) {
          if (!traced_port(event, options.trace_ports)) return;
          std::fprintf(trace.get(), "%llu %d %d %s\n", static_cast<unsigned long long>(event.frame),
                       event.line, event.dot, pc::format_bus_event(event).c_str());
        },
        false);
  }

  // Sound: to the WAV file and, in a window, to the audio device.
  bool audio_device = false;
  const bool sound_wired = connect_sound_output(
      machine.sound_card(), [&](const std::int16_t* samples, std::size_t count, int rate_hz) {
        wav.write(samples, count, rate_hz);
        if (audio_device) window->audio().push(samples, count, rate_hz);
      });
  if (window && sound_wired && options.sound_card) {
    std::string error;
    audio_device = window->open_audio(vga.frames_per_second(), error);
    if (!audio_device) report(program, "no sound: " + error);
  }

  // Frames: rendered only when a window, a shot or the record wants them.
  std::set<std::uint64_t> shot_frames;
  for (const Shot& shot : options.shots) shot_frames.insert(shot.frame);
  std::set<std::uint64_t> shots_written;
  const auto wants_frame = [&](std::uint64_t frame) {
    return window || !options.record_directory.empty() || shot_frames.count(frame);
  };
  const auto save = [&](const std::string& path, const pc::Frame& frame) {
    std::string error;
    if (!write_png(path, frame, error)) report(program, error);
  };
  vga.set_frame_listener([&](const pc::Frame& frame) {
    for (const Shot& shot : options.shots) {
      if (shot.frame == frame.number) save(shot.path, frame);
    }
    if (shot_frames.count(frame.number)) shots_written.insert(frame.number);
    if (!options.record_directory.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06llu.png",
                    static_cast<unsigned long long>(frame.number));
      save((fs::path(options.record_directory) / name).string(), frame);
    }
    if (window) window->show_frame(frame);
  });

  bool program_running = true;
  std::size_t next_key = 0;
  const auto press_keys_due = [&](std::uint64_t frame) {
    for (; next_key < options.keys.size() && options.keys[next_key].frame <= frame; ++next_key) {
      const KeyEvent& key = options.keys[next_key];
      if (key.down) {
        machine.keyboard().key_down(key.make_code, key.extended);
      } else {
        machine.keyboard().key_up(key.make_code, key.extended);
      }
    }
  };
  vga.set_frame_begin_listener([&](std::uint64_t frame) {
    if (program_running) {
      if (options.frame_limit && frame >= *options.frame_limit) {
        throw pc::PowerOff{kFrameLimitStatus};
      }
      press_keys_due(frame);
    }
    // Rendering set now takes effect when the next frame begins.
    vga.set_rendering(wants_frame(frame + 1));
  });

  // Frame 0 began at power-on: its keys and typed-ahead text come before the program.
  press_keys_due(0);
  if (!options.typeahead.empty()) machine.keyboard_bios().type_ahead(options.typeahead);
  vga.set_rendering(wants_frame(0) || wants_frame(1));
  try {
    program.entry();
    result.program_ended = true;  // a program that returns ends with code 0
  } catch (const pc::ProgramEnded& ended) {
    result.program_ended = true;
    result.exit_status = ended.exit_code;
  } catch (const pc::PowerOff& off) {
    result.exit_status = off.exit_status;
  }
  program_running = false;
  result.frames = vga.beam().frame;
  if (result.program_ended) machine.dos().show_prompt_after_run();

  if (!options.dump_path.empty()) {
    std::string error;
    if (!write_text_file(options.dump_path, machine_state_json(machine, result, vector_09_at_boot),
                         error)) {
      report(program, "--dump: " + error);
    }
  }
  if (window && result.program_ended) window->show_until_key_or_close();

  flush_sound_output(machine.sound_card());
  // Should the card have fallen silent early, the file still lasts as long as the run.
  wav.pad_with_silence_to(double(machine.now()) / double(pc::kTicksPerSecond));
  std::string error;
  if (!wav.close(error)) report(program, "--wav: " + error);
  for (const Shot& shot : options.shots) {
    if (!shots_written.count(shot.frame)) {
      report(program, "--shot: frame " + std::to_string(shot.frame) +
                          " was not displayed before the run ended; " + shot.path + " not written");
    }
  }
  machine.trace().clear_listener();
  return result;
}

}  // namespace

RunResult run_headless(const RunOptions& options, const ProgramInfo& program) {
  return run(options, program, nullptr);
}

int run_program(int argc, char** argv, const ProgramInfo& program) {
  RunOptions options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    report(program, error);
    std::fprintf(stderr, "Try '%s --help' for the options.\n", program.name);
    return kUsageStatus;
  }
  if (options.help) {
    std::fputs(usage_text(program).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", program.name, program.version);
    return 0;
  }
  try {
    if (options.headless) return run_headless(options, program).exit_status;
    const std::unique_ptr<Window> window = Window::open(options, program, error);
    if (!window) {
      report(program, error);
      return 1;
    }
    return run(options, program, window.get()).exit_status;
  } catch (const std::exception& failure) {
    report(program, std::string("the emulated PC failed: ") + failure.what());
    return 1;
  }
}

}  // namespace host
