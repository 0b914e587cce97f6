// The front ends every program shares: a run of a guest program on a freshly
// switched-on PC, headless or in a window, from its command line.
#pragma once

#include <string_view>

#include "host/run/run_options.h"

namespace host {

// Runs the program with no window and no audio device, as fast as the host
// allows. Problems with the run's own files are reported on stderr; bad
// options give kUsageStatus.
RunResult run_headless(const RunOptions& options, const ProgramInfo& program);

// Runs the program in a window with sound, where the build has one, and
// returns the exit status; kNoDisplayStatus with a message when there is no
// display (or the build has no window).
int run_in_window(const RunOptions& options, const ProgramInfo& program);

// SIGINT, SIGTERM and SIGHUP while a program runs: the first asks the run to
// end at the next frame, as the frame limit does, with every output finished;
// its status is then 128 and the signal's number (130, 143, 129). A second
// one ends the process at once. Signals the process was started to ignore
// (nohup) stay ignored.
class StopSignals {
 public:
  StopSignals();   // the handlers in place, no signal received
  ~StopSignals();  // the previous handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};
// The signal that asked the run to end, or 0.
int stop_signal_received();
// "SIGINT" for SIGINT, and so on for the signals above.
const char* stop_signal_name(int signal_number);

// The exit status of a run whose PC was never switched on, an output having
// failed to open: a usage error, or 128 and the number of a stop signal that
// came meanwhile.
int status_when_not_switched_on();

// The messages of the libraries behind the window and the video (SDL,
// FFmpeg): dropped, unless the run asked for them (--verbose), when each is a
// line of the program's own on standard error, "NAME: LIBRARY: what".
void set_library_messages(const char* program, bool wanted);
bool library_messages_wanted();
void library_message(const char* library, std::string_view text);

// The whole command line: parses the options, runs headless or in a window,
// and returns the process's exit status.
int run_program(int argc, char** argv, const ProgramInfo& program);

}  // namespace host
