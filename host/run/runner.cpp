#include "host/run/runner.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <string>

#include "host/output/sinks.h"
#include "host/run/messages.h"
#include "host/run/player.h"

namespace host {

namespace {

void report(const ProgramInfo& program, const std::string& message) { say(program.name, message); }

// --- signals that end a run -----------------------------------------------------------

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler, read by the front end's loop after each frame. A
// lock-free atomic is safe in a handler, whichever thread takes the signal.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction g_previous[std::size(kStopSignals)];
bool g_installed[std::size(kStopSignals)] = {};

extern "C" void on_stop_signal(int signal_number) {
  int none = 0;
  if (!g_stop_signal.compare_exchange_strong(none, signal_number)) return;
  // A second signal finds the default action: the process ends at once.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_installed[i]) sigaction(kStopSignals[i], &fallback, nullptr);
  }
}

// A line on a terminal's standard error that says how far a long run has
// come and how to end it, refreshed in place a few times a second and wiped
// at the end: the frame, the show's time, the speed, and with a frame limit
// the time left at that speed.
class ProgressLine {
 public:
  ProgressLine(const ProgramInfo& program, std::optional<std::uint64_t> frame_limit)
      : program_(program), frame_limit_(frame_limit) {}
  ~ProgressLine() { wipe(); }
  void wipe() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }
  void frame_done(const PlayedFrame& played, const pc::Machine& machine) {
    const auto now = Clock::now();
    if (now - last_shown_ < std::chrono::milliseconds(250)) return;
    last_shown_ = now;
    const double show_seconds = double(machine.now()) / double(pc::kTicksPerSecond);
    const double real_seconds = std::chrono::duration<double>(now - start_).count();
    char left[32] = "";
    if (frame_limit_ && played.number > 0 && played.number < *frame_limit_) {
      const double frames_left = double(*frame_limit_ - played.number);
      const double seconds_left = frames_left * real_seconds / double(played.number);
      std::snprintf(left, sizeof left, ", %d:%02d left", int(seconds_left) / 60,
                    int(seconds_left) % 60);
    }
    char text[192];
    int length =
        std::snprintf(text, sizeof text,
                      "%s: frame %llu, %.1f s of show, %.1fx real time%s; Ctrl+C ends the run "
                      "and keeps the files",
                      program_.name, static_cast<unsigned long long>(played.number), show_seconds,
                      real_seconds > 0 ? show_seconds / real_seconds : 0.0, left);
    // Cut to the terminal's width: a line that wraps is not redrawn in place.
    winsize terminal{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &terminal) == 0 && terminal.ws_col > 1) {
      length = std::min(length, int(terminal.ws_col) - 1);
    }
    std::fprintf(stderr, "\r%.*s\x1b[K", std::max(length, 0), text);
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const ProgramInfo& program_;
  const std::optional<std::uint64_t> frame_limit_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_shown_ = start_;
  bool shown_ = false;
};

}  // namespace

StopSignals::StopSignals() {
  g_stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a write under way goes on
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &g_previous[i]);
    g_installed[i] = g_previous[i].sa_handler != SIG_IGN;
    if (g_installed[i]) sigaction(kStopSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_installed[i]) sigaction(kStopSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

int stop_signal_received() { return g_stop_signal.load(std::memory_order_relaxed); }

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

namespace {

std::atomic<bool> g_library_messages{false};
std::atomic<const char*> g_program_name{"kestravo"};

}  // namespace

void set_library_messages(const char* program, bool wanted) {
  g_program_name = program;
  g_library_messages = wanted;
}

bool library_messages_wanted() { return g_library_messages.load(std::memory_order_relaxed); }

void library_message(const char* library, std::string_view text) {
  if (!library_messages_wanted()) return;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return;
  say(g_program_name.load(), std::string(library) + ": " + std::string(text));
}

int status_when_not_switched_on() {
  // A signal that came while the outputs were opened (a FIFO waited on)
  // ends the run as it would have later.
  if (const int signal_number = stop_signal_received())
    return stopped_by_signal_status(signal_number);
  return kUsageStatus;
}

RunResult run_headless(const RunOptions& options, const ProgramInfo& program) {
  const std::unique_ptr<Player> switched_on = switch_on_with_outputs(options, program);
  if (!switched_on) {
    RunResult not_run;
    not_run.exit_status = status_when_not_switched_on();
    return not_run;
  }
  Player& player = *switched_on;
  // A run that may be long, watched on a terminal, shows how far it has come:
  // one without an end set, or one that records every frame.
  const bool records = !options.record_directory.empty() || !options.record_video.empty();
  const bool progress = ::isatty(STDERR_FILENO) && (!options.frame_limit || records);
  ProgressLine line(program, options.frame_limit);
  for (;;) {
    const PlayedFrame played = player.run_frame();
    if (played.kind != PlayedFrame::Kind::frame) break;
    if (const int signal_number = stop_signal_received()) {
      // As the frame limit does: the PC is switched off, every output finished.
      line.wipe();
      report(program, std::string("stopped by ") + stop_signal_name(signal_number) + " at frame " +
                          std::to_string(played.number) +
                          "; finishing the files (a second signal ends at once)");
      player.power_off(stopped_by_signal_status(signal_number));
      break;
    }
    if (progress) line.frame_done(played, player.machine());
  }
  return player.finish();
}

}  // namespace host
