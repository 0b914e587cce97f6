#include "host/sdl/picture_presenter.h"

#include <algorithm>

#include "host/sdl/frame_texture.h"
#include "host/sdl/inspector_view.h"
#include "host/sdl/note_overlay.h"

namespace host {

namespace {

// The picture is 4:3 whatever the frame's dots: 640x400 and 720x400 alike
// fill a 640x480 area, letterboxed inside the window.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;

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

bool is_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

}  // namespace

std::unique_ptr<PicturePresenter> PicturePresenter::open(SDL_Window* window, Filter filter,
                                                         std::string& error) {
  SDL_Renderer* renderer = create_renderer(window);
  if (!renderer) {
    error = SDL_GetError();
    return nullptr;
  }
  if (is_software(renderer) && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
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
  return std::unique_ptr<PicturePresenter>(new PicturePresenter(window, renderer, filter));
}

PicturePresenter::PicturePresenter(SDL_Window* window, SDL_Renderer* renderer, Filter filter)
    : window_(window),
      filter_(filter),
      renderer_(renderer),
      on_surface_(renderer == nullptr),
      clears_once_(renderer && is_software(renderer)) {}

PicturePresenter::~PicturePresenter() {
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

void PicturePresenter::show(const pc::Frame& frame, bool only_when_changed, NoteOverlay& note,
                            InspectorView& inspector) {
  // On the window's own surface only the rows that changed are drawn.
  if (on_surface_) return present(frame, note, inspector);
  // While the program runs nearly every frame changes: it is drawn. At the
  // DOS prompt after the program the picture is drawn again only when it
  // changed (the cursor's blink), which costs next to nothing.
  if (!only_when_changed) {
    on_screen_.forget();
    return present(frame, note, inspector);
  }
  if (!on_screen_.same_size(frame)) {
    on_screen_.take(frame);
  } else if (!on_screen_.mark_changed(frame, changed_rows_)) {
    return;
  }
  present(frame, note, inspector);
}

void PicturePresenter::draw_again(const pc::Frame& frame, NoteOverlay& note,
                                  InspectorView& inspector) {
  stale_ = true;
  present(frame, note, inspector);
}

void PicturePresenter::present(const pc::Frame& frame, NoteOverlay& note,
                               InspectorView& inspector) {
  if (inspector.is_open()) {
    upload_frame(renderer_, texture_, frame);
    return inspector.present(texture_, frame);
  }
  if (on_surface_) return present_on_surface(frame, note);
  present_with_renderer(frame, note);
}

void PicturePresenter::present_with_renderer(const pc::Frame& frame, NoteOverlay& note) {
  upload_frame(renderer_, texture_, frame);
  // The software renderer draws into the window's own surface, which keeps
  // what it had: the bars beside the 4:3 picture need clearing only when
  // the window's size changed. Other renderers' buffers do not keep it.
  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const bool size_changed = output_width != cleared_width_ || output_height != cleared_height_;
  if (!clears_once_ || size_changed) {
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
  note.draw(renderer_);
  SDL_RenderPresent(renderer_);
}

void PicturePresenter::copy_sharply(const pc::Frame& frame) {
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

std::vector<RowRun> PicturePresenter::scale_into(SDL_Surface* surface, const SDL_Rect& picture,
                                                 const pc::Frame& frame) {
  if (surface->format->format != SDL_PIXELFORMAT_RGB888) {
    // Another layout of the window's pixels: SDL converts as it scales.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(frame.pixels.data()), frame.width, frame.height, 32,
        frame.width * 4, SDL_PIXELFORMAT_RGB888);
    if (source) {
      SDL_Rect area = picture;
      SDL_BlitScaled(source, nullptr, surface, &area);
      SDL_FreeSurface(source);
    }
    return {{0, picture.h}};
  }
  auto* rows = static_cast<std::uint8_t*>(surface->pixels) +
               std::size_t(picture.y) * std::size_t(surface->pitch);
  std::uint32_t* first = reinterpret_cast<std::uint32_t*>(rows) + picture.x;
  const std::size_t stride = std::size_t(surface->pitch) / 4;
  if (filter_ == Filter::integer) {
    return scale_nearest(frame, changed_rows_, first, picture.w, picture.h, stride);
  }
  const WholeFactors factors = filter_ == Filter::sharp
                                   ? sharp_factors(frame.width, frame.height, picture.w, picture.h)
                                   : WholeFactors{1, 1};
  if (!scaler_ || !scaler_->made_for(frame.width, frame.height, factors, picture.w, picture.h)) {
    scaler_.emplace(frame.width, frame.height, factors, picture.w, picture.h);
  }
  return scaler_->scale(frame, changed_rows_, first, stride);
}

void PicturePresenter::present_on_surface(const pc::Frame& frame, NoteOverlay& note) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || frame.width < 1 || frame.height < 1) return;
  // The 4:3 picture as the filter has it; black bars around it.
  const PictureArea area = picture_area(filter_, surface->w, surface->h);
  const SDL_Rect picture{area.x, area.y, area.width, area.height};
  if (picture.w < 1 || picture.h < 1) return;
  // The surface keeps what it had: the bars need drawing only when the
  // window's size changed or it was drawn over by the inspector, and of the
  // picture only the rows that changed since the frame on screen.
  const bool whole = stale_ || surface->w != cleared_width_ || surface->h != cleared_height_ ||
                     !on_screen_.same_size(frame);
  if (whole) {
    changed_rows_.assign(std::size_t(frame.height), true);
    on_screen_.take(frame);
  } else if (!on_screen_.mark_changed(frame, changed_rows_)) {
    return;
  }
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const std::vector<RowRun> runs = scale_into(surface, picture, frame);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // The note's box among the parts drawn again.
  const std::optional<SDL_Rect> note_box = note.draw(surface, picture);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    cleared_width_ = surface->w;
    cleared_height_ = surface->h;
    stale_ = false;
    return;
  }
  std::vector<SDL_Rect> parts;
  if (note_box) parts.push_back(*note_box);
  for (const RowRun& run : runs)
    parts.push_back({picture.x, picture.y + run.first, picture.w, run.count});
  if (!parts.empty()) SDL_UpdateWindowSurfaceRects(window_, parts.data(), int(parts.size()));
}

bool PicturePresenter::toggle_inspector(InspectorView& inspector, std::string& error) {
  const bool opening = !inspector.is_open();
  if (opening && on_surface_) {
    // The panel is drawn with SDL's software renderer, there for as long
    // as the panel is open.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      error = SDL_GetError();
      return false;
    }
    inspector.set_renderer(renderer_);
  }
  inspector.toggle();
  if (!opening && on_surface_) {
    inspector.set_renderer(nullptr);
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    stale_ = true;
  }
  return true;
}

}  // namespace host
