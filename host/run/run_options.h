// What a run is: the program, the options of its command line, and how it
// ended. The player, the outputs and the front ends all read these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/run/keys.h"
#include "platform/core/machine.h"
#include "platform/core/machine_presets.h"

namespace host {

// What a program's main hands the runner.
struct ProgramInfo {
  const char* name;  // as typed at the DOS prompt: "intro"
  void (*entry)();   // the guest's main; it ends through pc::dos_terminate
};

struct Shot {
  std::uint64_t frame = 0;
  std::string path;
};

struct RunOptions {
  bool headless = false;
  std::optional<std::uint64_t> frame_limit;  // --frames
  std::vector<Shot> shots;
  std::vector<Shot> inspects;                    // --inspect: a frame's beam record as PNG or JSON
  std::string record_directory;                  // every frame as PNG files
  std::string record_video;                      // or a video file (.mp4, .mkv, .webm)
  bool lossless = false;                         // the video the card's exact dots (.mkv)
  int record_width = 1280, record_height = 960;  // the video's picture size
  bool aspect = false;                           // shots 4:3 at the video's size
  std::string trace_path;
  std::vector<std::uint16_t> trace_ports;  // empty: every port
  std::string dump_path;
  std::string data_directory;       // empty: the host's current directory
  std::string text_path;            // --text: plain text for the scroller
  std::string text_out_path;        // --text-out: DEMO.TXT made from it, written there
  std::vector<KeyEvent> keys;       // in frame order
  std::string keys_out_path;        // the run's keys as a key script (the window's pressed too)
  std::vector<ScanCode> held_keys;  // down from power-on
  std::string typeahead;
  std::optional<std::uint32_t> heap_kib;
  bool sound_card = true;
  std::string machine{pc::kDefaultMachine};  // a name from platform/core/machine_presets.h
  bool list_machines = false;                // --machine list
  std::string wav_path;
  std::uint64_t wav_limit_bytes = 0;  // 0: the WAV format's own, 4 GiB (tests set less)
  int volume_percent = 100;           // --volume: the window's sound, 0-100
  int scale = 0;                      // window size in multiples of 640x480; 0 picks one that fits
  bool fullscreen = false;
  std::string config_path;     // --config: the config file instead of the user's
  bool no_config = false;      // --no-config: none at all
  std::string captures;        // --captures: the folder of the window's screenshots and videos
  std::string picture_folder;  // where they go, absolute (host/run/settings.h); empty: here
  std::string video_folder;
  std::string filter = "sharp";  // the window's scaling: sharp, integer or smooth
  bool verbose = false;          // the libraries' messages on standard error
  bool help = false;
  bool version = false;
  std::vector<std::string> program_arguments;  // handed to the program, which ignores them
};

// The exit status of a run ended by --frames, as timeout(1) has it.
constexpr int kFrameLimitStatus = 124;
// The exit status for a bad option or key script.
constexpr int kUsageStatus = 2;
// The exit status of a run whose outputs (shots, recording, trace, dump,
// WAV) could not all be written in full, when the program's own says no failure.
constexpr int kOutputFailedStatus = 3;
// The exit status when a window is asked for and there is no display.
constexpr int kNoDisplayStatus = 1;
// The exit status when the emulated PC failed (an exception out of the run).
constexpr int kPcFailedStatus = 1;
// The exit status of a run a stop signal ended (host/run/runner.h), as a
// shell has it: 128 and the signal's number.
constexpr int stopped_by_signal_status(int signal_number) { return 128 + signal_number; }

struct RunResult {
  int exit_status = 0;         // the program's exit code, 124 after --frames
  bool program_ended = false;  // through DOS terminate, not by switching off
  std::uint64_t frames = 0;    // the frame the run ended in: N after --frames N
};

// Parses argv[1..]; on a bad option returns false with a message in `error`.
bool parse_options(int argc, char** argv, RunOptions& options, std::string& error);
// --help: the options and what the window's keys, the signals and the exit
// status do; `command` is the name it was run by (program.name if empty).
std::string usage_text(const ProgramInfo& program, std::string_view command = {});
// Each option as --help shows it, for the manual page and the shell's
// completion (tools/make_manual.cpp).
struct OptionHelp {
  std::string_view name;   // "--frames"
  std::string_view value;  // "N", empty for none
  std::string_view help;   // lines parted by '\n'
};
std::vector<OptionHelp> option_help();
// The machines --machine takes, a line each: name and what it is.
std::string machine_list_text();

// The machine a run's options ask for.
pc::MachineConfig machine_config_for(const RunOptions& options, const ProgramInfo& program);

}  // namespace host
