#include "host/sdl/inspector_view.h"

#include <algorithm>

#include "host/sdl/frame_texture.h"
#include "host/sdl/window.h"

namespace host {

namespace {

// The picture's logical size while the panel is closed (as the window has it).
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;

int panel_width_for(int height) { return inspector::kPanelWidth * inspector::panel_zoom(height); }

}  // namespace

InspectorView::InspectorView(SDL_Window* window, SDL_Renderer* renderer,
                             inspector::BeamRecorder& recorder)
    : window_(window), renderer_(renderer), session_(recorder) {}

InspectorView::~InspectorView() {
  if (panel_) SDL_DestroyTexture(panel_);
  if (kept_) SDL_DestroyTexture(kept_);
}

void InspectorView::set_renderer(SDL_Renderer* renderer) {
  if (renderer == renderer_) return;
  if (panel_) SDL_DestroyTexture(panel_);
  if (kept_) SDL_DestroyTexture(kept_);
  panel_ = nullptr;
  kept_ = nullptr;
  kept_number_.reset();
  renderer_ = renderer;
}

void InspectorView::toggle() {
  session_.set_open(!session_.is_open());
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (session_.is_open()) {
    // The window's own pixels from now on: the panel is drawn one to one.
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    width_before_ = width;
    height_before_ = height;
    if (!fullscreen) set_window_size_on_screen(window_, width + panel_width_for(height), height);
  } else {
    if (!fullscreen && height == height_before_) {
      SDL_SetWindowSize(window_, width_before_, height_before_);
    } else if (!fullscreen) {
      // Made another size meanwhile: the panel's width comes off it.
      SDL_SetWindowSize(window_, std::max(width - panel_width_for(height), kLogicalWidth), height);
    }
    SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
  }
}

InspectorView::Layout InspectorView::layout() const {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const int panel_width = std::min(panel_width_for(height), width);
  const int room = width - panel_width;
  const int picture_height = std::min(height, room * 3 / 4);
  const int picture_width = picture_height * 4 / 3;
  return {
      {(room - picture_width) / 2, (height - picture_height) / 2, picture_width, picture_height},
      {room, 0, panel_width, height}};
}

bool InspectorView::mouse_moved(int x, int y) {
  if (!session_.is_open()) return false;
  const Layout parts = layout();
  const SDL_Rect& picture = parts.picture;
  if (x >= picture.x && x < picture.x + picture.w && y >= picture.y && y < picture.y + picture.h) {
    return session_.point_at_picture(x - picture.x, y - picture.y, picture.w, picture.h);
  }
  if (x < parts.panel.x) return false;
  return session_.point_at_panel(x - parts.panel.x, y - parts.panel.y, parts.panel.w,
                                 parts.panel.h);
}

SDL_Texture* InspectorView::kept_picture() {
  const pc::Frame* frame = session_.kept_picture();
  if (!frame) return nullptr;
  if (kept_number_ == frame->number && kept_) return kept_;
  if (!upload_frame(renderer_, kept_, *frame)) return nullptr;
  kept_number_ = frame->number;
  return kept_;
}

void InspectorView::present(SDL_Texture* live_picture, const pc::Frame& live) {
  session_.follow(&live);
  const Layout parts = layout();

  // The picture and the panel cover the window but for the bars beside the
  // picture: those are drawn black, not the whole window cleared first.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  const SDL_Rect& at = parts.picture;
  const SDL_Rect bars[] = {{0, 0, at.x, parts.panel.h},
                           {at.x + at.w, 0, parts.panel.x - at.x - at.w, parts.panel.h},
                           {at.x, 0, at.w, at.y},
                           {at.x, at.y + at.h, at.w, parts.panel.h - at.y - at.h}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
  }
  SDL_Texture* picture = session_.walked_back() ? kept_picture() : live_picture;
  if (picture) {
    SDL_RenderCopy(renderer_, picture, nullptr, &parts.picture);
  } else {
    SDL_RenderFillRect(renderer_, &parts.picture);
  }
  for (const inspector::Mark& mark :
       session_.picture_marks(parts.picture.x, parts.picture.y, parts.picture.w, parts.picture.h)) {
    SDL_SetRenderDrawColor(renderer_, Uint8(mark.rgb >> 16), Uint8(mark.rgb >> 8), Uint8(mark.rgb),
                           255);
    const SDL_Rect rect{mark.x, mark.y, mark.w, mark.h};
    SDL_RenderFillRect(renderer_, &rect);
  }

  canvas_.resize(parts.panel.w, parts.panel.h);
  session_.render_panel(canvas_);
  if (!panel_ || panel_width_ != parts.panel.w || panel_height_ != parts.panel.h) {
    if (panel_) SDL_DestroyTexture(panel_);
    panel_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                               parts.panel.w, parts.panel.h);
    panel_width_ = parts.panel.w;
    panel_height_ = parts.panel.h;
    // Opaque: copied, never blended.
    if (panel_) SDL_SetTextureBlendMode(panel_, SDL_BLENDMODE_NONE);
  }
  if (panel_) {
    SDL_UpdateTexture(panel_, nullptr, canvas_.rgba.data(), canvas_.width * 4);
    SDL_RenderCopy(renderer_, panel_, nullptr, &parts.panel);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
