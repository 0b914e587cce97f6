// The beam inspector in the window: F9 opens the panel beside the picture
// (the window widens by the panel, the picture keeps its 4:3 and its size),
// the pointer over a scan line of the picture or of the strip selects the
// line and the access nearest to it, and while paused F6 and F7 walk back
// and forward through the frames kept. What is shown is the session's
// business (host/inspector, pure C++); this only blits it and passes the
// mouse on.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "host/inspector/inspector_session.h"

namespace host {

class InspectorView {
 public:
  InspectorView(SDL_Window* window, SDL_Renderer* renderer, inspector::BeamRecorder& recorder);
  ~InspectorView();
  InspectorView(const InspectorView&) = delete;
  InspectorView& operator=(const InspectorView&) = delete;

  bool is_open() const { return session_.is_open(); }
  // The renderer the panel is drawn with; the window may make one only while
  // the panel is open. The textures of the one before are let go.
  void set_renderer(SDL_Renderer* renderer);
  // Opens or closes the panel; recording runs while it is open, from the next frame on.
  void toggle();
  // Walks the kept frames; false when there is nothing that way (forward from
  // the newest frame a new one must run).
  bool step_back() { return session_.step_back(); }
  bool step_forward() { return session_.step_forward(); }
  // Selects what the pointer is over; returns whether the view changed.
  bool mouse_moved(int x, int y);
  // The whole window: the picture (`live`, or the kept picture of a frame
  // walked back to) with its marks, and the panel beside it.
  void present(SDL_Texture* live_picture, const pc::Frame& live);

 private:
  struct Layout {
    SDL_Rect picture;
    SDL_Rect panel;
  };
  Layout layout() const;
  SDL_Texture* kept_picture();

  SDL_Window* window_;
  // The window's size before the panel widened it, given back when it
  // closes: the screen may have held less than the panel's width more.
  int width_before_ = 0, height_before_ = 0;
  SDL_Renderer* renderer_;
  inspector::InspectorSession session_;
  inspector::Canvas canvas_;
  SDL_Texture* panel_ = nullptr;
  int panel_width_ = 0, panel_height_ = 0;
  SDL_Texture* kept_ = nullptr;  // the picture of the frame walked back to
  std::optional<std::uint64_t> kept_number_;
};

}  // namespace host
