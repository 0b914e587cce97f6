#include "window.h"

#include <algorithm>
#include <cstdio>

#include "platform/keyboard_controller.h"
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

struct HostKey {
  SDL_Scancode scancode;
  std::uint8_t make_code;
  bool extended;
};

// The host's keys as an AT keyboard sends them in scan code set 1.
constexpr HostKey kKeyMap[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_2, 0x03, false},
    {SDL_SCANCODE_3, 0x04, false},
    {SDL_SCANCODE_4, 0x05, false},
    {SDL_SCANCODE_5, 0x06, false},
    {SDL_SCANCODE_6, 0x07, false},
    {SDL_SCANCODE_7, 0x08, false},
    {SDL_SCANCODE_8, 0x09, false},
    {SDL_SCANCODE_9, 0x0A, false},
    {SDL_SCANCODE_0, 0x0B, false},
    {SDL_SCANCODE_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, 0x0D, false},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_W, 0x11, false},
    {SDL_SCANCODE_E, 0x12, false},
    {SDL_SCANCODE_R, 0x13, false},
    {SDL_SCANCODE_T, 0x14, false},
    {SDL_SCANCODE_Y, 0x15, false},
    {SDL_SCANCODE_U, 0x16, false},
    {SDL_SCANCODE_I, 0x17, false},
    {SDL_SCANCODE_O, 0x18, false},
    {SDL_SCANCODE_P, 0x19, false},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},
    {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_A, 0x1E, false},
    {SDL_SCANCODE_S, 0x1F, false},
    {SDL_SCANCODE_D, 0x20, false},
    {SDL_SCANCODE_F, 0x21, false},
    {SDL_SCANCODE_G, 0x22, false},
    {SDL_SCANCODE_H, 0x23, false},
    {SDL_SCANCODE_J, 0x24, false},
    {SDL_SCANCODE_K, 0x25, false},
    {SDL_SCANCODE_L, 0x26, false},
    {SDL_SCANCODE_SEMICOLON, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false},
    {SDL_SCANCODE_GRAVE, 0x29, false},
    {SDL_SCANCODE_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false},
    {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_X, 0x2D, false},
    {SDL_SCANCODE_C, 0x2E, false},
    {SDL_SCANCODE_V, 0x2F, false},
    {SDL_SCANCODE_B, 0x30, false},
    {SDL_SCANCODE_N, 0x31, false},
    {SDL_SCANCODE_M, 0x32, false},
    {SDL_SCANCODE_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
    {SDL_SCANCODE_F1, 0x3B, false},
    {SDL_SCANCODE_F2, 0x3C, false},
    {SDL_SCANCODE_F3, 0x3D, false},
    {SDL_SCANCODE_F4, 0x3E, false},
    {SDL_SCANCODE_F5, 0x3F, false},
    {SDL_SCANCODE_F6, 0x40, false},
    {SDL_SCANCODE_F7, 0x41, false},
    {SDL_SCANCODE_F8, 0x42, false},
    {SDL_SCANCODE_F9, 0x43, false},
    {SDL_SCANCODE_F10, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
    {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},
    {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_KP_5, 0x4C, false},
    {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
    // The grey keys of the enhanced keyboard.
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},
    {SDL_SCANCODE_RCTRL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
    {SDL_SCANCODE_RALT, 0x38, true},
    {SDL_SCANCODE_HOME, 0x47, true},
    {SDL_SCANCODE_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, 0x49, true},
    {SDL_SCANCODE_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},
    {SDL_SCANCODE_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, 0x53, true},
};

const HostKey* find_key(SDL_Scancode scancode) {
  for (const HostKey& key : kKeyMap) {
    if (key.scancode == scancode) return &key;
  }
  return nullptr;
}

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
    paced_counter_ = now;
    paced_fps_ = fps;
    return;
  }
  const double seconds = double(frame.number - paced_frame_) / fps;
  const std::uint64_t deadline = paced_counter_ + std::uint64_t(seconds * double(counter_hz));
  if (now < deadline) {
    const std::uint64_t wait_ms = (deadline - now) * 1000 / counter_hz;
    if (wait_ms > 0) SDL_Delay(std::uint32_t(wait_ms));
  } else if (double(now - deadline) > kMaxLagSeconds * double(counter_hz)) {
    paced_frame_ = frame.number;
    paced_counter_ = now;
  }
}

void Window::show_frame(const pc::Frame& frame) {
  present(frame);
  pace(frame);
  handle_events(frame);
  if (audio_open_) audio_.pump();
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
  const HostKey* mapped = find_key(scancode);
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
      if (const HostKey* mapped = find_key(scancode)) {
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
