// run_in_window(): the SDL window is a module of its own (host/run/modules.h),
// loaded only when a run asks for a window.
#include <cstdio>
#include <string>

#include "host/run/messages.h"
#include "host/run/modules.h"
#include "host/run/runner.h"

namespace host {

int run_in_window(const RunOptions& options, const ProgramInfo& program) {
#if KESTRAVO_WITH_WINDOW
  std::string error;
  using RunWindow = int (*)(const RunOptions*, const ProgramInfo*);
  if (const auto run = reinterpret_cast<RunWindow>(
          module_function(kWindowModule, "kestravo_run_in_window", error))) {
    return run(&options, &program);
  }
  say(program.name, "no window (" + error + "); run with --headless");
#else
  (void)options;
  std::fprintf(stderr, "%s: this build has no window; run with --headless\n", program.name);
#endif
  return kNoDisplayStatus;
}

}  // namespace host
