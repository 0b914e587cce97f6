#include "runner.h"

#include <cstdio>
#include <exception>

#include "player.h"

namespace host {

namespace {

void report(const ProgramInfo& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.name, message.c_str());
}

}  // namespace

RunResult run_headless(const RunOptions& options, const ProgramInfo& program) {
  Player player(options, program, machine_config_for(options, program));
  std::string error;
  if (!player.open_outputs(error)) {
    report(program, error);
    RunResult result;
    result.exit_status = kUsageStatus;
    return result;
  }
  while (player.run_frame().kind == PlayedFrame::Kind::frame) {
  }
  return player.finish();
}

}  // namespace host
