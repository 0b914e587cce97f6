#include "host/sdl/window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "host/inspector/recorder_sink.h"
#include "host/output/output_paths.h"
#include "host/output/png_writer.h"
#include "host/output/sharp_scale.h"
#include "host/output/sinks.h"
#include "host/run/key_recorder.h"
#include "host/run/keys.h"
#include "host/run/messages.h"
#include "host/run/modules.h"
#include "host/run/runner.h"
#include "host/sdl/frame_texture.h"

namespace host {

namespace {

// The picture is 4:3 whatever the frame's dots: 640x400 and 720x400 alike
// fill a 640x480 area, letterboxed inside the window.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr int kDefaultScale = 2;
// Screenshots as the screen shows them, 4:3.
constexpr int kScreenshotWidth = 1280;
constexpr int kScreenshotHeight = 960;
// A moment's note stays this long over the picture.
constexpr std::uint64_t kNoteMilliseconds = 2500;
// The note: a line of the character ROM's 8x16 glyphs in a box, its margin
// around them, set in from the picture's corner (in the 640x480 picture).
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kNoteMargin = 4;
constexpr int kNoteInset = 8;
constexpr std::size_t kNoteMostCharacters = (kLogicalWidth - 2 * kNoteInset) / kGlyphWidth - 1;

// Whether the renderer draws with the processor after all: OpenGL through
// a software rasteriser costs more than SDL's own software renderer.
bool renderer_runs_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  const std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* gl_renderer = get_string(kGlRenderer);
  if (!gl_renderer) return false;
  const std::string rasteriser = reinterpret_cast<const char*>(gl_renderer);
  for (const char* software : {"llvmpipe", "softpipe", "Software", "swrast"}) {
    if (rasteriser.find(software) != std::string::npos) return true;
  }
  return false;
}

// The graphics card's renderer where there is one; SDL's software renderer
// where the only other would be a software rasteriser. SDL_RENDER_DRIVER,
// when set, has the last word.
SDL_Renderer* create_renderer(SDL_Window* window) {
  // Whatever draws in software draws into the window's own surface, not
  // through yet another texture of a (software) graphics library.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return SDL_CreateRenderer(window, -1, 0);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer && !renderer_runs_in_software(renderer)) return renderer;
  if (renderer) SDL_DestroyRenderer(renderer);
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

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

// "the sound ran dry once", "twice", "3 times".
std::string times_text(int count) {
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

}  // namespace

namespace {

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
  SDL_Renderer* renderer = create_renderer(window);
  if (!renderer) {
    error = std::string("cannot draw in the window (") + SDL_GetError() +
            "); run with --headless to do without one";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // The options were checked when they were read.
  const Filter filter = filter_by_name(options.filter).value_or(Filter::sharp);
  SDL_RendererInfo info;
  const bool software = SDL_GetRendererInfo(renderer, &info) == 0 &&
                        (info.flags & SDL_RENDERER_SOFTWARE) &&
                        !SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (software) {
    // Without a graphics card the picture goes straight into the window's
    // surface, scaled by our own code: SDL's software renderer would copy
    // each frame into a texture and stretch it dot by dot.
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  } else {
    // The frame's texture: nearest dots for sharp (the smooth rest is
    // another texture's) and integer, filtered for smooth. The picture
    // fills the largest 4:3 in the window, or whole multiples of it.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, filter == Filter::smooth ? "linear" : "nearest");
    SDL_RenderSetLogicalSize(renderer, kLogicalWidth, kLogicalHeight);
    SDL_RenderSetIntegerScale(renderer, filter == Filter::integer ? SDL_TRUE : SDL_FALSE);
  }
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return std::unique_ptr<Window>(new Window(program, filter, window, renderer));
}

Window::Window(const ProgramInfo& program, Filter filter, SDL_Window* window,
               SDL_Renderer* renderer)
    : program_name_(program.name),
      filter_(filter),
      window_(window),
      renderer_(renderer),
      draws_on_surface_(renderer == nullptr) {
  if (renderer_) {
    SDL_RendererInfo info;
    draws_in_software_ =
        SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  }
}

Window::~Window() {
  if (video_module_loader_.joinable()) video_module_loader_.join();
  inspector_.reset();
  if (note_texture_) SDL_DestroyTexture(note_texture_);
  if (note_pixels_) SDL_FreeSurface(note_pixels_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show(const pc::Frame& frame) {
  shown_ = &frame;
  // On the window's own surface only the rows that changed are drawn.
  if (draws_on_surface_) return present(frame);
  // While the program runs nearly every frame changes: it is drawn. At the
  // DOS prompt after the program the picture is drawn again only when it
  // changed (the cursor's blink), which costs next to nothing.
  if (program_running_) {
    presented_.clear();
    present(frame);
    return;
  }
  const std::size_t dots = std::size_t(frame.width) * std::size_t(frame.height);
  if (frame.width == presented_width_ && presented_.size() == dots &&
      std::equal(presented_.begin(), presented_.end(), frame.pixels.begin())) {
    return;
  }
  presented_.assign(frame.pixels.begin(), frame.pixels.begin() + std::ptrdiff_t(dots));
  presented_width_ = frame.width;
  present(frame);
}

void Window::present(const pc::Frame& frame) {
  if (inspector_ && inspector_->is_open()) {
    upload_frame(renderer_, texture_, frame);
    return inspector_->present(texture_, frame);
  }
  if (draws_on_surface_) return present_on_surface(frame);
  upload_frame(renderer_, texture_, frame);
  // The software renderer draws into the window's own surface, which keeps
  // what it had: the bars beside the 4:3 picture need clearing only when
  // the window's size changed. Other renderers' buffers do not keep it.
  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const bool size_changed = output_width != cleared_width_ || output_height != cleared_height_;
  if (!draws_in_software_ || size_changed) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    cleared_width_ = output_width;
    cleared_height_ = output_height;
  }
  if (texture_ && filter_ == Filter::sharp) {
    copy_sharply(frame);
  } else if (texture_) {
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }
  draw_note_with_renderer();
  SDL_RenderPresent(renderer_);
}

void Window::copy_sharply(const pc::Frame& frame) {
  // The frame's texture, dots nearest, into a texture of whole multiples of
  // them; that one, filtered, fills the 4:3 picture.
  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const PictureArea area = picture_area(Filter::sharp, output_width, output_height);
  const WholeFactors factors = sharp_factors(frame.width, frame.height, area.width, area.height);
  const int width = frame.width * factors.x;
  const int height = frame.height * factors.y;
  int enlarged_width = 0, enlarged_height = 0;
  if (enlarged_) SDL_QueryTexture(enlarged_, nullptr, nullptr, &enlarged_width, &enlarged_height);
  if (enlarged_ && (enlarged_width != width || enlarged_height != height)) {
    SDL_DestroyTexture(enlarged_);
    enlarged_ = nullptr;
  }
  if (!enlarged_ && SDL_RenderTargetSupported(renderer_)) {
    enlarged_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  width, height);
    if (enlarged_) {
      SDL_SetTextureBlendMode(enlarged_, SDL_BLENDMODE_NONE);
      SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
    }
  }
  // A renderer that cannot draw into a texture shows the dots filtered.
  if (!enlarged_ || SDL_SetRenderTarget(renderer_, enlarged_) != 0) {
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    return;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderCopy(renderer_, enlarged_, nullptr, nullptr);
}

void Window::present_on_surface(const pc::Frame& frame) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || frame.width < 1 || frame.height < 1) return;
  // The 4:3 picture as the filter has it; black bars around it.
  const PictureArea area = picture_area(filter_, surface->w, surface->h);
  SDL_Rect picture{area.x, area.y, area.width, area.height};
  if (picture.w < 1 || picture.h < 1) return;
  // The surface keeps what it had: the bars need drawing only when the
  // window's size changed or it was drawn over by the inspector, and of the
  // picture only the rows that changed since the frame on screen.
  const std::size_t width = std::size_t(frame.width);
  const std::size_t dots = width * std::size_t(frame.height);
  const bool whole = surface_stale_ || surface->w != cleared_width_ ||
                     surface->h != cleared_height_ || frame.width != presented_width_ ||
                     frame.height != presented_height_ || presented_.size() != dots;
  changed_rows_.assign(std::size_t(frame.height), whole);
  if (whole) {
    presented_.assign(frame.pixels.begin(), frame.pixels.begin() + std::ptrdiff_t(dots));
    presented_width_ = frame.width;
    presented_height_ = frame.height;
  } else {
    bool any = false;
    for (std::size_t row = 0; row < std::size_t(frame.height); ++row) {
      const auto from = frame.pixels.begin() + std::ptrdiff_t(row * width);
      const auto on_screen = presented_.begin() + std::ptrdiff_t(row * width);
      if (std::equal(from, from + std::ptrdiff_t(width), on_screen)) continue;
      std::copy_n(from, width, on_screen);
      changed_rows_[row] = true;
      any = true;
    }
    if (!any) return;
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  std::vector<RowRun> runs;
  if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
    auto* rows = static_cast<std::uint8_t*>(surface->pixels) +
                 std::size_t(picture.y) * std::size_t(surface->pitch);
    std::uint32_t* first = reinterpret_cast<std::uint32_t*>(rows) + picture.x;
    const std::size_t stride = std::size_t(surface->pitch) / 4;
    if (filter_ == Filter::integer) {
      runs = scale_nearest(frame, changed_rows_, first, picture.w, picture.h, stride);
    } else {
      const WholeFactors factors =
          filter_ == Filter::sharp ? sharp_factors(frame.width, frame.height, picture.w, picture.h)
                                   : WholeFactors{1, 1};
      runs = scale_smoothly(frame, changed_rows_, factors, first, picture.w, picture.h, stride);
    }
  } else {
    // Another layout of the window's pixels: SDL converts as it scales.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(frame.pixels.data()), frame.width, frame.height, 32,
        frame.width * 4, SDL_PIXELFORMAT_RGB888);
    if (source) {
      SDL_BlitScaled(source, nullptr, surface, &picture);
      SDL_FreeSurface(source);
    }
    runs.push_back({0, picture.h});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  update_rects_.clear();
  draw_note_on_surface(surface, picture);  // its box among the parts drawn again
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    cleared_width_ = surface->w;
    cleared_height_ = surface->h;
    surface_stale_ = false;
    return;
  }
  for (const RowRun& run : runs) {
    update_rects_.push_back({picture.x, picture.y + run.first, picture.w, run.count});
  }
  if (!update_rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, update_rects_.data(), int(update_rects_.size()));
  }
}

void Window::toggle_inspector() {
  const bool opening = !inspector_->is_open();
  if (opening && draws_on_surface_) {
    // The panel is drawn with SDL's software renderer, there for as long
    // as the panel is open.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      say(program_name_, std::string("cannot open the inspector (") + SDL_GetError() + ")");
      return;
    }
    inspector_->set_renderer(renderer_);
  }
  inspector_->toggle();
  if (!opening && draws_on_surface_) {
    inspector_->set_renderer(nullptr);
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    surface_stale_ = true;
  }
  if (shown_) present(*shown_);
}

int Window::run(Player& player, const RunOptions& options) {
  player.set_draw_every_frame(true);
  inspector::BeamRecorder& recorder =
      player.plug(std::make_unique<inspector::RecorderSink>(player.machine())).recorder();
  keys_ = &player.plug(std::make_unique<KeyRecorder>(player.options().keys));
  inspector_ = std::make_unique<InspectorView>(window_, renderer_, recorder);
  if (options.sound_card) {
    std::string error;
    audio_open_ = audio_.open(player.machine().vga().frames_per_second(), error);
    if (!audio_open_) {
      say(program_name_, "no sound (" + error + "); the show goes on without it");
    }
    audio_.set_volume(options.volume_percent);
  }
  update_title();
  video_module_loader_ = load_module_in_background(kVideoModule);
  const std::uint64_t counter_hz = SDL_GetPerformanceFrequency();
  const auto now_seconds = [counter_hz] {
    return double(SDL_GetPerformanceCounter()) / double(counter_hz);
  };
  // KESTRAVO_WINDOW_STATS=1: how well the window kept time, said at the end.
  const char* stats_wanted = SDL_getenv("KESTRAVO_WINDOW_STATS");
  const bool stats = stats_wanted && std::string(stats_wanted) == "1";
  for (;;) {
    if (!paused_ || step_once_) {
      const bool stepped = std::exchange(step_once_, false);
      const PlayedFrame played = player.run_frame();
      if (played.kind == PlayedFrame::Kind::powered_off) break;
      if (audio_open_ && !fast_forward_) {
        for (const SoundBlock& block : *played.sound) {
          audio_.push(block.samples.data(), block.samples.size(), block.rate_hz);
        }
      }
      if (played.kind == PlayedFrame::Kind::program_ended) {
        program_running_ = false;
        if (audio_open_) audio_.set_resting(true);
        player.set_skip_unchanged_frames(true);
        release_held_keys(player);
        update_title();
        // Said for a moment over the picture, and in the title for good: a
        // note that stayed would hide the program's last lines.
        note("The program has ended: a key closes the window");
        continue;
      }
      // The host's clock sets the pace; a frame the host is too late for is
      // not shown, but the machine never skips one.
      const PaceDecision pace =
          pacer_.frame_done(now_seconds(), player.machine().vga().frames_per_second());
      if (pace.wait_seconds > 0) SDL_Delay(std::uint32_t(pace.wait_seconds * 1000));
      const bool shown = played.picture && (pace.present || paused_);
      // Only frames at the pace count: not paused, stepped or fast-forwarded.
      if (!paused_ && !stepped && !fast_forward_) {
        const double now = now_seconds();
        if (stats_.last_seconds >= 0) {
          stats_.seconds += now - stats_.last_seconds;
          ++stats_.periods;
          if (stats) stats_.periods_ms.push_back(float((now - stats_.last_seconds) * 1000));
        }
        stats_.last_seconds = now;
        ++stats_.frames;
        if (!shown) ++stats_.unshown;
      } else {
        stats_.last_seconds = -1;
      }
      if (shown) {
        const bool first = shown_ == nullptr;
        show(*played.picture);
        // The first picture also makes the window's surface and maps it
        // (tens of milliseconds): the pace counts from when it is on screen.
        if (first) {
          pacer_.resume();
          stats_.last_seconds = -1;
        }
      }
    }
    handle_events(player);
    end_closing_video(player, false);
    if (stop_signal_received()) closed_ = true;
    if (closed_ || (!program_running_ && key_after_end_)) break;
    refresh_note();
    if (paused_) {
      SDL_WaitEventTimeout(nullptr, 20);
      continue;
    }
    if (audio_open_) audio_.pump();
  }
  if (stats) {
    report_stats();
    // KESTRAVO_WINDOW_FRAME_TIMES=FILE: each period between paced frames, in
    // milliseconds, a line each (scripts/make-charts.py draws them).
    if (const char* path = SDL_getenv("KESTRAVO_WINDOW_FRAME_TIMES")) write_frame_times(path);
  }
  // Closing the window while the program runs switches the PC off; so does
  // a signal, whose status the run ends with.
  const int signal_number = stop_signal_received();
  if (signal_number) {
    std::fprintf(stderr, "%s: stopped by %s; finishing the files\n", program_name_.c_str(),
                 stop_signal_name(signal_number));
  }
  if (player.program_running()) player.power_off(signal_number ? 128 + signal_number : 0);
  end_closing_video(player, true);
  if (video_) save_keys(key_script_beside(video_path_));
  if (!player.options().keys_out_path.empty()) save_keys(player.options().keys_out_path);
  int status = player.finish().exit_status;
  if (signal_number) status = 128 + signal_number;
  keys_ = nullptr;
  // The view reads the recorder, which goes with the player.
  inspector_.reset();
  video_ = nullptr;
  return status;
}

void Window::write_frame_times(const char* path) const {
  std::string text;
  char number[32];
  for (const float period : stats_.periods_ms) {
    std::snprintf(number, sizeof number, "%.3f\n", double(period));
    text += number;
  }
  std::string error;
  if (!write_whole_file(path, text, error)) {
    std::fprintf(stderr, "%s: KESTRAVO_WINDOW_FRAME_TIMES: %s\n", program_name_.c_str(),
                 error.c_str());
  }
}

void Window::report_stats() const {
  std::string line = program_name_ + ": " + std::to_string(stats_.frames) + " frames at the pace";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " in %.3f s: %.4f frames/s; %lld not shown",
                stats_.seconds, stats_.seconds > 0 ? double(stats_.periods) / stats_.seconds : 0.0,
                stats_.unshown);
  line += numbers;
  if (audio_open_ && audio_.underruns() > 0) {
    line += "; the sound ran dry " + times_text(audio_.underruns());
  }
  std::fprintf(stderr, "%s\n", line.c_str());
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
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          surface_stale_ = true;
          if (shown_) present(*shown_);
        }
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
    if (inspector_->step_back() && shown_) present(*shown_);
  } else if (scancode == SDL_SCANCODE_F7 && inspector_ && inspector_->is_open() &&
             inspector_->step_forward()) {
    if (shown_) present(*shown_);  // forward through the kept frames, no new frame run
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

namespace {

// The modifiers of the window's own keys (Ctrl+F12, Alt+Enter).
bool is_window_key_modifier(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL ||
         scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT;
}

}  // namespace

void Window::handle_key(const SDL_KeyboardEvent& key, Player& player) {
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool down = key.type == SDL_KEYDOWN;
  // The emulated keyboard repeats held keys itself; F7 steps on each repeat.
  if (key.repeat && !(down && (scancode == SDL_SCANCODE_F7 || scancode == SDL_SCANCODE_F6))) return;
  if (handle_window_key(scancode, key, player)) {
    // The Ctrl or Alt of a window key is the window's too, down and up.
    if (down) {
      taken_modifiers_.insert(pending_modifiers_.begin(), pending_modifiers_.end());
      pending_modifiers_.clear();
    }
    return;
  }
  if (!program_running_) {
    if (down) key_after_end_ = true;
    return;
  }
  if (!down && taken_modifiers_.erase(scancode)) return;
  // SDL's scan codes are the keys' USB HID usages.
  const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode));
  if (!mapped) return;
  if (down && is_window_key_modifier(scancode)) {
    // Held back until the next key: it may be the window's.
    if (!held_keys_.count(scancode)) pending_modifiers_.push_back(scancode);
    return;
  }
  const auto pending = std::find(pending_modifiers_.begin(), pending_modifiers_.end(), scancode);
  // Another key sends the modifiers held back before it; a held-back one
  // released alone was pressed and released: the PC has both, now.
  if (down || pending != pending_modifiers_.end()) send_pending_modifiers(player);
  if (down) {
    held_keys_.insert(scancode);
    send_key(player, *mapped, true);
  } else if (held_keys_.erase(scancode)) {
    send_key(player, *mapped, false);
  }
}

void Window::send_pending_modifiers(Player& player) {
  for (const SDL_Scancode modifier : pending_modifiers_) {
    if (const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(modifier))) {
      held_keys_.insert(modifier);
      send_key(player, *mapped, true);
    }
  }
  pending_modifiers_.clear();
}

void Window::send_key(Player& player, ScanCode key, bool down) {
  if (down) {
    player.key_down(key);
  } else {
    player.key_up(key);
  }
  if (keys_) keys_->key(key, down);
}

void Window::release_held_keys(Player& player) {
  for (const SDL_Scancode scancode : held_keys_) {
    if (const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode))) {
      send_key(player, *mapped, false);
    }
  }
  held_keys_.clear();
  pending_modifiers_.clear();  // never sent: nothing to release
  taken_modifiers_.clear();
}

void Window::save_keys(const std::string& path) const {
  if (!keys_) return;
  int left_out = 0;
  std::string error;
  if (!write_key_script(path, keys_->events(), left_out, error)) {
    say(program_name_, error);
    return;
  }
  say(program_name_, "keys saved as " + path + " (--keys @" + path + " plays them again)");
  if (left_out > 0) {
    std::fprintf(stderr, "%s: %d presses of grey keys without a name in key scripts left out\n",
                 program_name_.c_str(), left_out);
  }
}

void Window::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // Fast forward has no sound either; the device's queue starts afresh after.
  if (audio_open_) audio_.set_paused(paused_ || fast_forward_);
  pacer_.resume();  // time starts afresh from the frame shown
  stats_.last_seconds = -1;
  update_title();
}

void Window::set_fast_forward(bool on) {
  if (on == fast_forward_) return;
  fast_forward_ = on;
  pacer_.set_fast_forward(on);
  if (audio_open_) audio_.set_paused(paused_ || fast_forward_);
  stats_.last_seconds = -1;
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
  if (recording_) title += " - recording";
  if (muted_) title += " - muted";
  SDL_SetWindowTitle(window_, title.c_str());
}

// --- notes over the picture ------------------------------------------------------------

void Window::note(std::string text) {
  if (text.size() > kNoteMostCharacters) text.resize(kNoteMostCharacters);
  note_text_ = std::move(text);
  note_until_ms_ = SDL_GetTicks64() + kNoteMilliseconds;
  refresh_note();
}

std::string Window::current_note() const {
  if (!note_text_.empty() && SDL_GetTicks64() < note_until_ms_) return note_text_;
  if (paused_) return "Paused: Pause or F5 resumes, F7 steps";
  if (fast_forward_) return "Fast forward";
  return {};
}

void Window::refresh_note() {
  std::string now = current_note();
  if (now == drawn_note_) return;
  drawn_note_ = std::move(now);
  // Drawn whole, so that nothing of the last note stays on the window's surface.
  surface_stale_ = true;
  if (shown_) present(*shown_);
}

SDL_Surface* Window::note_surface() {
  if (drawn_note_.empty()) return nullptr;
  if (note_pixels_ && note_surface_text_ == drawn_note_) return note_pixels_;
  if (note_pixels_) SDL_FreeSurface(note_pixels_);
  note_surface_text_ = drawn_note_;
  const int width = int(drawn_note_.size()) * kGlyphWidth + 2 * kNoteMargin;
  const int height = kGlyphHeight + 2 * kNoteMargin;
  note_canvas_.resize(width, height);
  note_canvas_.fill_rect(0, 0, width, height, 0x808080);
  note_canvas_.fill_rect(1, 1, width - 2, height - 2, 0x101010);
  note_canvas_.text(kNoteMargin, kNoteMargin, drawn_note_, 0xFFFFFF, -1, 1);
  note_pixels_ = SDL_CreateRGBSurfaceWithFormatFrom(note_canvas_.rgba.data(), width, height, 32,
                                                    width * 4, SDL_PIXELFORMAT_RGBA32);
  if (note_pixels_) SDL_SetSurfaceBlendMode(note_pixels_, SDL_BLENDMODE_NONE);
  return note_pixels_;
}

void Window::draw_note_with_renderer() {
  SDL_Surface* pixels = note_surface();
  if (!pixels) return;
  if (!note_texture_ || note_texture_text_ != drawn_note_) {
    if (note_texture_) SDL_DestroyTexture(note_texture_);
    note_texture_ = SDL_CreateTextureFromSurface(renderer_, pixels);
    note_texture_text_ = drawn_note_;
  }
  // In the picture's own 640x480, which the renderer scales with it.
  const SDL_Rect at{kNoteInset, kNoteInset, pixels->w, pixels->h};
  if (note_texture_) SDL_RenderCopy(renderer_, note_texture_, nullptr, &at);
}

void Window::draw_note_on_surface(SDL_Surface* surface, const SDL_Rect& picture) {
  SDL_Surface* pixels = note_surface();
  if (!pixels) return;
  const int zoom = std::max(1, picture.w / kLogicalWidth);
  SDL_Rect at{picture.x + kNoteInset * zoom, picture.y + kNoteInset * zoom, pixels->w * zoom,
              pixels->h * zoom};
  if (SDL_BlitScaled(pixels, nullptr, surface, &at) == 0) update_rects_.push_back(at);
}

void Window::toggle_fullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

// The key script beside a video: NAME-FRAME.keys for NAME-FRAME.mp4.
std::string Window::key_script_beside(const std::string& video_path) {
  return video_path.substr(0, video_path.rfind('.')) + ".keys";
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

void Window::toggle_video(Player& player) {
  if (video_) {
    end_closing_video(player, true);  // one closes at a time
    auto closing = std::make_unique<ClosingVideo>();
    Player::EndNow end;
    closing->video = video_;
    closing->sink = player.unplug_unfinished(*std::exchange(video_, nullptr), end);
    closing->path = video_path_;
    closing->thread = std::thread([&video = *closing, end] {
      const std::vector<SoundBlock> none;
      video.sink->finish({end.result, none, end.seconds});
      video.done = true;
    });
    closing_video_ = std::move(closing);
    // The keys that lead to what the video shows, to make it again headless.
    save_keys(key_script_beside(video_path_));
  } else {
    video_path_ = capture_name(player.options().video_folder, "mp4");
    try {
      // Begun beside the show: opening the encoder takes tens of milliseconds.
      video_ = &player.plug(std::make_unique<VideoRecording>(
          video_path_, player.options().record_width, player.options().record_height,
          player.machine().vga(), /*lossless=*/false, /*open_waits=*/false));
      std::fprintf(stderr, "%s: recording a video into %s (Ctrl+F12 stops)\n",
                   program_name_.c_str(), video_path_.c_str());
      note("Recording " + video_path_ + " (Ctrl+F12 stops)");
    } catch (const OutputError& error) {
      say(program_name_, error.message);
      note("No video: " + error.message);
    }
  }
  recording_ = video_ != nullptr;
  update_title();
}

void Window::end_closing_video(Player& player, bool wait) {
  if (!closing_video_ || (!wait && !closing_video_->done)) return;
  closing_video_->thread.join();
  const std::string& path = closing_video_->path;
  // A failure is said by the player, as during the recording.
  const bool whole = player.report_problems(*closing_video_->sink);
  if (whole && !closing_video_->video->ended_early()) {
    std::fprintf(stderr, "%s: video saved as %s\n", program_name_.c_str(), path.c_str());
    note("Video saved as " + path);
  } else {
    note("The video " + path + " is incomplete");
  }
  closing_video_.reset();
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
