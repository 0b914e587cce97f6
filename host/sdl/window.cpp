#include "host/sdl/window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/inspector/recorder_sink.h"
#include "host/output/png_writer.h"
#include "host/output/sharp_scale.h"
#include "host/output/sinks.h"
#include "host/run/key_recorder.h"
#include "host/run/messages.h"
#include "host/run/runner.h"

namespace host {

namespace {

// The window is a whole multiple of the 4:3 area both frame shapes fill.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
// Screenshots as the screen shows them, 4:3.
constexpr int kScreenshotWidth = 1280;
constexpr int kScreenshotHeight = 960;

// The largest window of at most `wanted` x 640x480 that the screen holds
// (the desktop's panels left out), 1 at least; 0 when the screen's size is
// not known.
int fitting_scale(int wanted, SDL_Rect& usable) {
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 0;
  for (int scale = wanted; scale > 1; --scale) {
    if (scale * kLogicalWidth <= usable.w && scale * kLogicalHeight <= usable.h) return scale;
  }
  return 1;
}

// SDL's messages are the program's, one line each, dropped unless the run
// asked for the libraries' messages.
void log_sdl_message(void*, int, SDL_LogPriority, const char* message) {
  library_message("SDL", message);
}

// Wayland's client library says in a line of its own on standard error that
// it finds no XDG_RUNTIME_DIR, without which it reaches no compositor: SDL
// is then not let to try it (SDL_VIDEODRIVER, when set, has the last word).
void leave_out_unreachable_wayland() {
  if (SDL_getenv("SDL_VIDEODRIVER") || SDL_GetHint(SDL_HINT_VIDEODRIVER)) return;
  const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
  const char* display = SDL_getenv("WAYLAND_DISPLAY");
  if ((runtime && *runtime) || (display && display[0] == '/')) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = SDL_GetVideoDriver(i);
    if (driver == "wayland") continue;
    if (!drivers.empty()) drivers += ',';
    drivers += driver;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

}  // namespace

std::unique_ptr<Window> Window::open(const RunOptions& options, const ProgramInfo& program,
                                     std::string& error) {
  SDL_LogSetOutputFunction(log_sdl_message, nullptr);
  leave_out_unreachable_wayland();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: no display (") + SDL_GetError() +
            "); run with --headless to do without one";
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing; they are
  // taken only when asked for by name (SDL_VIDEODRIVER).
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
    error = "cannot open a window: no display; run with --headless to do without one";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_Rect usable{};
  int scale = fitting_scale(options.scale ? options.scale : kDefaultScale, usable);
  if (scale == 0) {
    scale = options.scale ? options.scale : 1;  // as asked, else the smallest
  } else if (options.scale > scale) {
    std::fprintf(stderr,
                 "%s: --scale %d makes a window larger than the screen (%dx%d); it is %d x "
                 "640x480\n",
                 program.name, options.scale, usable.w, usable.h, scale);
  }
  std::uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window =
      SDL_CreateWindow(program.name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       scale * kLogicalWidth, scale * kLogicalHeight, flags);
  if (!window) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); run with --headless to do without one";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // The options were checked when they were read.
  const Filter filter = filter_by_name(options.filter).value_or(Filter::sharp);
  std::unique_ptr<PicturePresenter> presenter = PicturePresenter::open(window, filter, error);
  if (!presenter) {
    error = "cannot draw in the window (" + error + "); run with --headless to do without one";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<Window>(new Window(program, window, std::move(presenter)));
}

Window::Window(const ProgramInfo& program, SDL_Window* window,
               std::unique_ptr<PicturePresenter> presenter)
    : program_name_(program.name),
      window_(window),
      presenter_(std::move(presenter)),
      video_(program.name) {}

Window::~Window() = default;

void Window::WindowCloser::operator()(SDL_Window* window) const {
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Window::run(Player& player, const RunOptions& options) {
  start(player, options);
  for (;;) {
    if (!paused_ || step_once_) {
      const Step step = play_frame(player);
      if (step == Step::powered_off) break;
      if (step == Step::program_ended) continue;
    }
    handle_events(player);
    end_stopped_video(player, false);
    if (stop_signal_received()) closed_ = true;
    if (closed_ || (!program_running_ && key_after_end_)) break;
    refresh_note();
    if (paused_) {
      SDL_WaitEventTimeout(nullptr, 20);
    } else if (audio_open_) {
      audio_.pump();
    }
  }
  return finish(player);
}

void Window::start(Player& player, const RunOptions& options) {
  player.set_draw_every_frame(true);
  inspector::BeamRecorder& recorder =
      player.plug(std::make_unique<inspector::RecorderSink>(player.machine())).recorder();
  keys_to_pc_.record_into(&player.plug(std::make_unique<KeyRecorder>(player.options().keys)));
  inspector_ = std::make_unique<InspectorView>(window_.get(), presenter_->renderer(), recorder);
  if (options.sound_card) {
    std::string error;
    audio_open_ = audio_.open(player.machine().vga().frames_per_second(), error);
    if (!audio_open_) {
      say(program_name_, "no sound (" + error + "); the show goes on without it");
    }
    audio_.set_volume(options.volume_percent);
  }
  // KESTRAVO_WINDOW_STATS=1: how well the window kept time, said at the end.
  const char* stats_wanted = SDL_getenv("KESTRAVO_WINDOW_STATS");
  if (stats_wanted && std::string(stats_wanted) == "1") stats_.emplace();
  update_title();
  video_.load_module_meanwhile();
}

Window::Step Window::play_frame(Player& player) {
  const bool stepped = std::exchange(step_once_, false);
  const PlayedFrame played = player.run_frame();
  if (played.kind == PlayedFrame::Kind::powered_off) return Step::powered_off;
  if (audio_open_ && !fast_forward_) {
    for (const SoundBlock& block : *played.sound) {
      audio_.push(block.samples.data(), block.samples.size(), block.rate_hz);
    }
  }
  if (played.kind == PlayedFrame::Kind::program_ended) {
    program_ended(player);
    return Step::program_ended;
  }
  pace_and_show(played, stepped, player.machine().vga().frames_per_second());
  return Step::shown_or_not;
}

void Window::program_ended(Player& player) {
  program_running_ = false;
  if (audio_open_) audio_.set_resting(true);
  player.set_skip_unchanged_frames(true);
  keys_to_pc_.release_all(player);
  update_title();
  // Said for a moment over the picture, and in the title for good: a note
  // that stayed would hide the program's last lines.
  note("The program has ended: a key closes the window");
}

namespace {

double host_seconds() {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

}  // namespace

void Window::pace_and_show(const PlayedFrame& played, bool stepped, double frames_per_second) {
  // The host's clock sets the pace; a frame the host is too late for is not
  // shown, but the machine never skips one.
  const PaceDecision pace = pacer_.frame_done(host_seconds(), frames_per_second);
  if (pace.wait_seconds > 0) SDL_Delay(std::uint32_t(pace.wait_seconds * 1000));
  const bool shown = played.picture && (pace.present || paused_);
  // Only frames at the pace count: not paused, stepped or fast-forwarded.
  if (stats_ && !paused_ && !stepped && !fast_forward_) {
    stats_->paced_frame(host_seconds(), shown);
  } else if (stats_) {
    stats_->break_pace();
  }
  if (!shown) return;
  const bool first = shown_ == nullptr;
  shown_ = played.picture;
  presenter_->show(*shown_, !program_running_, notes_, *inspector_);
  // The first picture also makes the window's surface and maps it (tens of
  // milliseconds): the pace counts from when it is on screen.
  if (first) {
    pacer_.resume();
    if (stats_) stats_->break_pace();
  }
}

int Window::finish(Player& player) {
  if (stats_) {
    std::fprintf(stderr, "%s\n",
                 stats_->report(program_name_, audio_open_ ? audio_.underruns() : 0).c_str());
    // KESTRAVO_WINDOW_FRAME_TIMES=FILE: each period between paced frames.
    std::string error;
    const char* path = SDL_getenv("KESTRAVO_WINDOW_FRAME_TIMES");
    if (path && !stats_->write_periods(path, error)) {
      std::fprintf(stderr, "%s: KESTRAVO_WINDOW_FRAME_TIMES: %s\n", program_name_.c_str(),
                   error.c_str());
    }
  }
  // Closing the window while the program runs switches the PC off; so does
  // a signal, whose status the run ends with.
  const int signal_number = stop_signal_received();
  if (signal_number) {
    std::fprintf(stderr, "%s: stopped by %s; finishing the files\n", program_name_.c_str(),
                 stop_signal_name(signal_number));
  }
  if (player.program_running())
    player.power_off(signal_number ? stopped_by_signal_status(signal_number) : 0);
  end_stopped_video(player, true);
  if (video_.recording()) keys_to_pc_.save(key_script_beside(video_.path()), program_name_);
  if (!player.options().keys_out_path.empty())
    keys_to_pc_.save(player.options().keys_out_path, program_name_);
  int status = player.finish().exit_status;
  if (signal_number) status = stopped_by_signal_status(signal_number);
  keys_to_pc_.record_into(nullptr);
  // The view reads the recorder, which goes with the player.
  inspector_.reset();
  video_.forget_recording();
  return status;
}

void Window::draw_again() {
  if (shown_) presenter_->draw_again(*shown_, notes_, *inspector_);
}

void Window::handle_events(Player& player) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        // Keys released while another window has the focus would stay down.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys_to_pc_.release_all(player);
        // Paused, nothing else draws the picture again when the window needs it.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          draw_again();
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        handle_key(event.key, player);
        break;
      case SDL_MOUSEMOTION:
        if (inspector_->mouse_moved(event.motion.x, event.motion.y)) draw_again();
        break;
      default:
        break;
    }
  }
}

// The window's own keys: full screen, screenshot, pause, step, fast-forward.
// They never reach the PC. Returns whether `scancode` is one.
bool Window::handle_window_key(SDL_Scancode scancode, const SDL_KeyboardEvent& key,
                               Player& player) {
  const bool down = key.type == SDL_KEYDOWN;
  if (!down) {
    if (scancode == SDL_SCANCODE_F8) set_fast_forward(false);
    return host_keys_.erase(scancode) > 0;
  }
  const bool alt_enter = scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
  if (scancode == SDL_SCANCODE_F11 || alt_enter) {
    toggle_fullscreen();
  } else if (scancode == SDL_SCANCODE_F12 && (key.keysym.mod & KMOD_CTRL)) {
    toggle_video(player);
  } else if (scancode == SDL_SCANCODE_F12) {
    save_screenshot(player);
  } else if (scancode == SDL_SCANCODE_PAUSE || scancode == SDL_SCANCODE_F5) {
    // F5 for the keyboards without Pause (most laptops'): one key, which
    // the window keeps, where Ctrl+P would send Ctrl to the PC first.
    set_paused(!paused_);
  } else if (scancode == SDL_SCANCODE_F4) {
    toggle_mute();
  } else if (scancode == SDL_SCANCODE_F9 && inspector_) {
    toggle_inspector();
  } else if (scancode == SDL_SCANCODE_F6 && inspector_ && inspector_->is_open()) {
    set_paused(true);
    if (inspector_->step_back()) draw_again();
  } else if (scancode == SDL_SCANCODE_F7 && inspector_ && inspector_->is_open() &&
             inspector_->step_forward()) {
    draw_again();  // forward through the kept frames, no new frame run
  } else if (scancode == SDL_SCANCODE_F7) {
    set_paused(true);
    step_once_ = true;
  } else if (scancode == SDL_SCANCODE_F8) {
    set_fast_forward(true);
  } else {
    return false;
  }
  host_keys_.insert(scancode);
  return true;
}

void Window::handle_key(const SDL_KeyboardEvent& key, Player& player) {
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool down = key.type == SDL_KEYDOWN;
  // The emulated keyboard repeats held keys itself; F7 steps on each repeat.
  if (key.repeat && !(down && (scancode == SDL_SCANCODE_F7 || scancode == SDL_SCANCODE_F6))) return;
  if (handle_window_key(scancode, key, player)) {
    if (down) keys_to_pc_.modifiers_taken();
    return;
  }
  if (!program_running_) {
    if (down) key_after_end_ = true;
    return;
  }
  keys_to_pc_.key(player, scancode, down);
}

void Window::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // Fast forward has no sound either; the device's queue starts afresh after.
  if (audio_open_) audio_.set_paused(paused_ || fast_forward_);
  pacer_.resume();  // time starts afresh from the frame shown
  if (stats_) stats_->break_pace();
  update_title();
}

void Window::set_fast_forward(bool on) {
  if (on == fast_forward_) return;
  fast_forward_ = on;
  pacer_.set_fast_forward(on);
  if (audio_open_) audio_.set_paused(paused_ || fast_forward_);
  if (stats_) stats_->break_pace();
  update_title();
}

void Window::toggle_mute() {
  muted_ = !muted_;
  audio_.set_muted(muted_);
  note(muted_ ? "Sound off (F4 turns it on)" : "Sound on");
  update_title();
}

void Window::update_title() {
  std::string title = program_name_;
  if (!program_running_) {
    title += " - the program has ended; a key closes the window";
  } else if (paused_) {
    title += " - paused (Pause or F5 resumes, F7 steps)";
  } else if (fast_forward_) {
    title += " - fast forward";
  }
  if (video_.recording()) title += " - recording";
  if (muted_) title += " - muted";
  SDL_SetWindowTitle(window_.get(), title.c_str());
}

void Window::toggle_inspector() {
  std::string error;
  if (!presenter_->toggle_inspector(*inspector_, error)) {
    say(program_name_, "cannot open the inspector (" + error + ")");
    return;
  }
  draw_again();
}

void Window::note(std::string text) {
  notes_.say(std::move(text), SDL_GetTicks64());
  refresh_note();
}

void Window::refresh_note() {
  // Drawn whole, so that nothing of the last note stays on the window's surface.
  if (notes_.update(SDL_GetTicks64(), paused_, fast_forward_)) draw_again();
}

void Window::toggle_video(Player& player) {
  if (video_.recording()) {
    end_stopped_video(player, true);  // one is finished at a time
    video_.stop(player);
    // The keys that lead to what the video shows, to make it again headless.
    keys_to_pc_.save(key_script_beside(video_.path()), program_name_);
  } else {
    note(video_.start(player, capture_name(player.options().video_folder, "mp4")));
  }
  update_title();
}

void Window::end_stopped_video(Player& player, bool wait) {
  const std::string said = video_.end_stopped(player, wait);
  if (!said.empty()) note(said);
}

void Window::toggle_fullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

// FOLDER/NAME-FRAME.EXTENSION, for the frame on screen: the capture folder
// (made when missing) is absolute, so the note names the whole path.
std::string Window::capture_name(const std::string& folder, const char* extension) const {
  char name[64];
  std::snprintf(name, sizeof name, "-%06llu.%s",
                static_cast<unsigned long long>(shown_ ? shown_->number : 0), extension);
  std::error_code ignored;  // a folder that cannot be made fails the file's write, which says so
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  return (std::filesystem::path(folder) / (program_name_ + name)).string();
}

void Window::save_screenshot(Player& player) {
  if (!shown_) return;
  const std::string path = capture_name(player.options().picture_folder, "png");
  std::string error;
  // As the screen shows it: 4:3.
  pc::Frame picture;
  if (picture_4_3(*shown_, kScreenshotWidth, kScreenshotHeight, picture, error) &&
      write_png(path, picture, error)) {
    std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name_.c_str(), path.c_str());
    note("Screenshot saved as " + path);
  } else {
    say(program_name_, error);
    note("No screenshot: " + error);
  }
}

void set_window_size_on_screen(SDL_Window* window, int width, int height) {
  SDL_Rect usable{};
  const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
    SDL_SetWindowSize(window, width, height);
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;  // the frame around the window
  SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
  width = std::min(width, usable.w - left - right);
  height = std::min(height, usable.h - top - bottom);
  SDL_SetWindowSize(window, width, height);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  const int fitting_x = std::max(usable.x + left, std::min(x, usable.x + usable.w - right - width));
  const int fitting_y =
      std::max(usable.y + top, std::min(y, usable.y + usable.h - bottom - height));
  if (fitting_x != x || fitting_y != y) SDL_SetWindowPosition(window, fitting_x, fitting_y);
}

// The window as the runner's front end.
int run_window(const RunOptions& options, const ProgramInfo& program) {
  std::string error;
  const std::unique_ptr<Window> window = Window::open(options, program, error);
  if (!window) {
    say(program.name, error);
    return kNoDisplayStatus;
  }
  const std::unique_ptr<Player> player = switch_on_with_outputs(options, program);
  if (!player) return status_when_not_switched_on();
  return window->run(*player, options);
}

}  // namespace host

// The window module's entry: run_in_window() (host/run/window_loader.cpp)
// loads the module when a run asks for a window.
extern "C" int kestravo_run_in_window(const host::RunOptions* options,
                                      const host::ProgramInfo* program) {
  return host::run_window(*options, *program);
}
