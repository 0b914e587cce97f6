// A program's main: the options, --help and --version, then the run, headless
// or in a window.
#include <csignal>
#include <cstdio>
#include <exception>

#include "host/run/own_text.h"
#include "host/run/runner.h"

namespace host {

namespace {

void report(const ProgramInfo& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
}

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& program) {
  // A file that reaches the size limit, or a pipe whose reader has gone,
  // fails its writes, which the run reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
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
  if (options.list_machines) {
    std::fputs(machine_list_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", program.name, KESTRAVO_VERSION);
    return 0;
  }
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
    return 1;
  }
}

}  // namespace host
