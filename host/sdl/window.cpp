#include "window.h"

#include <algorithm>
#include <cstdio>

#include "host/keys.h"
#include "host/png_writer.h"

namespace host {

namespace {

// The picture is 4:3 whatever the frame's dots: 640x400 and 720x400 alike
// fill a 640x480 area, letterboxed inside the window.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
// Behind real time by more than this, pacing starts afresh instead of racing.
constexpr double kMaxLagSeconds = 0.1;
// The share of the audio queue's error, in frames, that moves a frame's deadline.
constexpr double kAudioCorrection = 0.25;

int default_scale() {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  for (int scale = kDefaultScale; scale > 1; --scale) {
    if (scale * kLogicalWidth <= usable.w && scale * kLogicalHeight <= usable.h) return scale;
  }
  return 1;
}

}  // namespace

std::unique_ptr<Window> Window::open(const RunOptions& options, const ProgramInfo& program,
                                     std::string& error) {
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
  const int scale = options.scale ? options.scale : default_scale();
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
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    error = std::string("cannot draw in the window (") + SDL_GetError() +
            "); run with --headless to do without one";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Frames of 640 or 720 dots by 400 lines land on uneven multiples of
  // window pixels; filtering keeps the 9-dot text legible there.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  SDL_RenderSetLogicalSize(renderer, kLogicalWidth, kLogicalHeight);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<Window>(new Window(program, window, renderer));
}

Window::Window(const ProgramInfo& program, SDL_Window* window, SDL_Renderer* renderer)
    : program_name_(program.name), window_(window), renderer_(renderer) {}

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::present(const pc::Frame& frame) {
  shown_ = &frame;
  if (!texture_ || frame.width != texture_width_ || frame.height != texture_height_) {
    if (texture_) SDL_DestroyTexture(texture_);
    // RGB888 is 0x00RRGGBB in a 32-bit word, as the VGA delivers its dots.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    texture_width_ = frame.width;
    texture_height_ = frame.height;
  }
  if (texture_) {
    SDL_UpdateTexture(texture_, nullptr, frame.pixels.data(), frame.width * 4);
  }
  if (inspector_ && inspector_->is_open()) return inspector_->present(texture_, frame);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void Window::pace(std::uint64_t frame, double fps) {
  const std::uint64_t counter_hz = SDL_GetPerformanceFrequency();
  const std::uint64_t now = SDL_GetPerformanceCounter();
  if (!pacing_started_ || fps != paced_fps_ || frame < paced_frame_) {
    pacing_started_ = true;
    paced_frame_ = frame;
    paced_counter_ = double(now);
    paced_fps_ = fps;
    return;
  }
  // The audio device's clock never quite matches the host's: a queue above
  // its target moves the deadlines later, one below it earlier, a little at
  // every frame, so the sound neither runs dry nor piles up.
  if (audio_open_) {
    if (const std::optional<double> error = audio_.queue_error_frames()) {
      paced_counter_ += *error * kAudioCorrection * double(counter_hz) / fps;
    }
  }
  const double deadline = paced_counter_ + double(frame - paced_frame_) / fps * double(counter_hz);
  if (double(now) < deadline) {
    const double wait_ms = (deadline - double(now)) * 1000 / double(counter_hz);
    if (wait_ms >= 1) SDL_Delay(std::uint32_t(wait_ms));
  } else if (double(now) - deadline > kMaxLagSeconds * double(counter_hz)) {
    paced_frame_ = frame;
    paced_counter_ = double(now);
  }
}

int Window::run(Player& player, bool sound_card) {
  player.set_draw_every_frame(true);
  inspector_ = std::make_unique<InspectorView>(window_, renderer_, player.beam_recorder());
  if (sound_card) {
    std::string error;
    audio_open_ = audio_.open(player.machine().vga().frames_per_second(), error);
    if (!audio_open_)
      std::fprintf(stderr, "%s: no sound: %s\n", program_name_.c_str(), error.c_str());
  }
  update_title();
  std::uint64_t frame_number = 0;
  for (;;) {
    if (!paused_ || step_once_) {
      step_once_ = false;
      const PlayedFrame played = player.run_frame();
      if (played.kind == PlayedFrame::Kind::powered_off) break;
      if (played.kind == PlayedFrame::Kind::program_ended) {
        program_running_ = false;
        release_held_keys(player);
        continue;
      }
      frame_number = played.number;
      if (audio_open_ && !fast_forward_) {
        for (const SoundBlock& block : *played.sound) {
          audio_.push(block.samples.data(), block.samples.size(), block.rate_hz);
        }
      }
      if (played.picture) {
        const std::uint32_t now_ms = SDL_GetTicks();
        // Fast-forwarding, the picture follows about 60 times a second.
        if (!fast_forward_ || now_ms - last_fast_present_ms_ >= 16) {
          present(*played.picture);
          last_fast_present_ms_ = now_ms;
        }
      }
    }
    handle_events(player);
    if (closed_ || (!program_running_ && key_after_end_)) break;
    if (paused_) {
      SDL_WaitEventTimeout(nullptr, 20);
      continue;
    }
    if (fast_forward_) continue;
    if (audio_open_) audio_.pump();
    pace(frame_number, player.machine().vga().frames_per_second());
  }
  // Closing the window while the program runs switches the PC off.
  if (player.program_running()) player.power_off(0);
  return player.finish().exit_status;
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
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_held_keys(player);
        // Paused, nothing else draws the picture again when the window needs it.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED && shown_) present(*shown_);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        handle_key(event.key, player);
        break;
      case SDL_MOUSEMOTION:
        if (inspector_->mouse_moved(event.motion.x, event.motion.y) && shown_) present(*shown_);
        break;
      default:
        break;
    }
  }
}

// The window's own keys: full screen, screenshot, pause, step, fast-forward.
// They never reach the PC. Returns whether `scancode` is one.
bool Window::handle_window_key(SDL_Scancode scancode, const SDL_KeyboardEvent& key) {
  const bool down = key.type == SDL_KEYDOWN;
  if (!down) {
    if (scancode == SDL_SCANCODE_F8) {
      fast_forward_ = false;
      pacing_started_ = false;
      update_title();
    }
    return host_keys_.erase(scancode) > 0;
  }
  const bool alt_enter = scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
  if (scancode == SDL_SCANCODE_F11 || alt_enter) {
    toggle_fullscreen();
  } else if (scancode == SDL_SCANCODE_F12) {
    save_screenshot();
  } else if (scancode == SDL_SCANCODE_PAUSE) {
    set_paused(!paused_);
  } else if (scancode == SDL_SCANCODE_F9 && inspector_) {
    inspector_->toggle();
    if (shown_) present(*shown_);
  } else if (scancode == SDL_SCANCODE_F6 && inspector_ && inspector_->is_open()) {
    set_paused(true);
    if (inspector_->step_back() && shown_) present(*shown_);
  } else if (scancode == SDL_SCANCODE_F7 && inspector_ && inspector_->is_open() &&
             inspector_->step_forward()) {
    if (shown_) present(*shown_);  // forward through the kept frames, no new frame run
  } else if (scancode == SDL_SCANCODE_F7) {
    set_paused(true);
    step_once_ = true;
  } else if (scancode == SDL_SCANCODE_F8) {
    fast_forward_ = true;
    update_title();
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
  if (handle_window_key(scancode, key)) return;
  if (!program_running_) {
    if (down) key_after_end_ = true;
    return;
  }
  // SDL's scan codes are the keys' USB HID usages.
  const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode));
  if (!mapped) return;
  if (down) {
    held_keys_.insert(scancode);
    player.key_down(*mapped);
  } else if (held_keys_.erase(scancode)) {
    player.key_up(*mapped);
  }
}

void Window::release_held_keys(Player& player) {
  for (const SDL_Scancode scancode : held_keys_) {
    if (const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode))) {
      player.key_up(*mapped);
    }
  }
  held_keys_.clear();
}

void Window::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (audio_open_) audio_.set_paused(paused);
  pacing_started_ = false;  // time starts afresh from the frame shown
  update_title();
}

void Window::update_title() {
  std::string title = program_name_;
  if (paused_) {
    title += " - paused (Pause resumes, F7 steps)";
  } else if (fast_forward_) {
    title += " - fast forward";
  }
  SDL_SetWindowTitle(window_, title.c_str());
}

void Window::toggle_fullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

void Window::save_screenshot() {
  if (!shown_) return;
  char name[64];
  std::snprintf(name, sizeof name, "-%06llu.png", static_cast<unsigned long long>(shown_->number));
  const std::string path = program_name_ + name;
  std::string error;
  if (write_png(path, *shown_, error)) {
    std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name_.c_str(), path.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), error.c_str());
  }
}

// The window as the runner's front end.
int run_in_window(const RunOptions& options, const ProgramInfo& program) {
  std::string error;
  const std::unique_ptr<Window> window = Window::open(options, program, error);
  if (!window) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return kNoDisplayStatus;
  }
  Player player(options, program, machine_config_for(options, program));
  if (!player.open_outputs(error)) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return kUsageStatus;
  }
  return window->run(player, options.sound_card);
}

}  // namespace host
