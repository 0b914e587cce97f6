// A program's main: the options, --help and --version, then the run, headless
// or in a window.
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "host/run/install_places.h"
#include "host/run/messages.h"
#include "host/run/modules.h"
#include "host/run/own_text.h"
#include "host/run/runner.h"
#include "host/run/settings.h"

namespace host {

namespace {

void report(const ProgramInfo& program, const std::string& message) { say(program.name, message); }

// --version: the version, the commit it was built from, and which modules
// are there to load.
std::string version_text(const ProgramInfo& program) {
  std::string text =
      std::string(program.name) + " " + KESTRAVO_VERSION + " (commit " + KESTRAVO_COMMIT + ")\n";
  const std::filesystem::path& folder = install_places().modules;
  for (const auto& [what, file] : {std::pair{"window", kWindowModule}, {"video", kVideoModule}}) {
    std::error_code ignored;
    const bool present = !folder.empty() && std::filesystem::exists(folder / file, ignored);
    text += std::string(what) +
            " module: " + (present ? (folder / file).string() : "not in " + folder.string()) + "\n";
  }
  return text;
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  // A file that reaches the size limit, or a pipe whose reader has gone,
  // fails its writes, which the run reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // The name it was run by: kestravo-intro when installed, intro in the release folder.
  const std::string command =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : program.name;
  RunOptions options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    report(program, error);
    std::fprintf(stderr, "Try '%s --help' for the options.\n", command.c_str());
    return kUsageStatus;
  }
  set_library_messages(program.name, options.verbose);
  if (options.help) {
    std::fputs(usage_text(program, command).c_str(), stdout);
    return 0;
  }
  if (options.list_machines) {
    std::fputs(machine_list_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(version_text(program).c_str(), stdout);
    return 0;
  }
  if (!apply_config_file(argc, argv, options, error)) {
    report(program, error);
    return kUsageStatus;
  }
  // The show's files are where the program is (a release folder, or the
  // prefix it is installed in), wherever it is run from.
  const InstallPlaces& places = install_places();
  if (options.data_directory.empty()) options.data_directory = places.data.string();
  const CaptureFolders captures = capture_folders(options, places.installed);
  options.picture_folder = captures.pictures;
  options.video_folder = captures.videos;
  OwnTextFolder own_text;
  if (!options.text_path.empty()) {
    std::string note;
    const std::string problem = own_text.prepare(options, note);
    if (!problem.empty()) {
      report(program, "--text " + problem);
      return kUsageStatus;
    }
    if (!note.empty()) report(program, note);
    if (!options.text_out_path.empty()) return 0;
  } else if (!options.text_out_path.empty()) {
    report(program, "--text-out writes the DEMO.TXT made by --text FILE: give --text too");
    return kUsageStatus;
  }
  try {
    const StopSignals stop_signals;
    if (options.headless) return run_headless(options, program).exit_status;
    return run_in_window(options, program);
  } catch (const std::exception& failure) {
    report(program, std::string("the emulated PC failed: ") + failure.what());
    return kPcFailedStatus;
  }
}

}  // namespace host
