#include "window.h"

#include <algorithm>
#include <cstdio>

#include "keys.h"
#include "platform/keyboard/keyboard_controller.h"
#include "png_writer.h"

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

bool Window::open_audio(double frames_per_second, std::string& error) {
  audio_open_ = audio_.open(frames_per_second, error);
  return audio_open_;
}

void Window::present(const pc::Frame& frame) {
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
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void Window::pace(const pc::Frame& frame) {
  const double fps = machine_ ? machine_->vga().frames_per_second() : 70.086;
  const std::uint64_t counter_hz = SDL_GetPerformanceFrequency();
  const std::uint64_t now = SDL_GetPerformanceCounter();
  if (!pacing_started_ || fps != paced_fps_ || frame.number < paced_frame_) {
    pacing_started_ = true;
    paced_frame_ = frame.number;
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
  const double deadline =
      paced_counter_ + double(frame.number - paced_frame_) / fps * double(counter_hz);
  if (double(now) < deadline) {
    const double wait_ms = (deadline - double(now)) * 1000 / double(counter_hz);
    if (wait_ms >= 1) SDL_Delay(std::uint32_t(wait_ms));
  } else if (double(now) - deadline > kMaxLagSeconds * double(counter_hz)) {
    paced_frame_ = frame.number;
    paced_counter_ = double(now);
  }
}

void Window::show_frame(const pc::Frame& frame) {
  present(frame);
  handle_events(frame);
  if (audio_open_) audio_.pump();
  pace(frame);
  if (closed_ && program_running_) throw pc::PowerOff{0};
}

void Window::show_until_key_or_close() {
  program_running_ = false;
  release_held_keys();
  if (!machine_) return;
  while (!closed_ && !key_after_end_) {
    machine_->advance(pc::Ticks(double(pc::kTicksPerSecond) / machine_->vga().frames_per_second()));
  }
}

void Window::handle_events(const pc::Frame& frame) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        // Keys released while another window has the focus would stay down.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_held_keys();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        handle_key(event.key, frame);
        break;
      default:
        break;
    }
  }
}

void Window::handle_key(const SDL_KeyboardEvent& key, const pc::Frame& frame) {
  if (key.repeat) return;  // the emulated keyboard repeats held keys itself
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool down = key.type == SDL_KEYDOWN;
  if (down) {
    const bool alt_enter = scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT);
    if (scancode == SDL_SCANCODE_F11 || alt_enter) {
      host_keys_.insert(scancode);
      toggle_fullscreen();
      return;
    }
    if (scancode == SDL_SCANCODE_F12) {
      host_keys_.insert(scancode);
      save_screenshot(frame);
      return;
    }
  } else if (host_keys_.erase(scancode)) {
    return;
  }
  if (!program_running_) {
    if (down) key_after_end_ = true;
    return;
  }
  const std::optional<ScanCode> mapped = scan_code_for_host_key(scancode);
  if (!mapped || !machine_) return;
  if (down) {
    held_keys_.insert(scancode);
    machine_->keyboard().key_down(mapped->make_code, mapped->extended);
  } else if (held_keys_.erase(scancode)) {
    machine_->keyboard().key_up(mapped->make_code, mapped->extended);
  }
}

void Window::release_held_keys() {
  if (machine_) {
    for (const SDL_Scancode scancode : held_keys_) {
      if (const std::optional<ScanCode> mapped = scan_code_for_host_key(scancode)) {
        machine_->keyboard().key_up(mapped->make_code, mapped->extended);
      }
    }
  }
  held_keys_.clear();
}

void Window::toggle_fullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

void Window::save_screenshot(const pc::Frame& frame) {
  char name[64];
  std::snprintf(name, sizeof name, "-%06llu.png", static_cast<unsigned long long>(frame.number));
  const std::string path = program_name_ + name;
  std::string error;
  if (write_png(path, frame, error)) {
    std::fprintf(stderr, "%s: screenshot saved as %s\n", program_name_.c_str(), path.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), error.c_str());
  }
}

}  // namespace host
