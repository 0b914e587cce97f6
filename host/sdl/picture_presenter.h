// The window's picture: each frame shown in the 4:3 area the filter gives,
// black around it, with the note over it, or the beam inspector's view
// when that is open. With a graphics card SDL's renderer draws it (the
// frame as a texture; for sharp enlarged by whole multiples into a render
// target, which is filtered to the area). Without one the picture goes
// straight into the window's own surface, scaled by our own code, and only
// the rows that changed since the frame on screen are drawn again; a
// software renderer is made only while the inspector is open.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/output/sharp_scale.h"
#include "host/sdl/rows_on_screen.h"
#include "platform/vga/vga.h"

namespace host {

class InspectorView;
class NoteOverlay;

class PicturePresenter {
 public:
  // The presenter of `window`'s picture: nullptr with the reason in `error`
  // when SDL can draw in it in no way.
  static std::unique_ptr<PicturePresenter> open(SDL_Window* window, Filter filter,
                                                std::string& error);
  ~PicturePresenter();
  PicturePresenter(const PicturePresenter&) = delete;
  PicturePresenter& operator=(const PicturePresenter&) = delete;

  // The renderer the inspector draws with; none on the window's own surface
  // while the inspector is closed.
  SDL_Renderer* renderer() const { return renderer_; }

  // A new frame: with `only_when_changed`, left alone when it looks as the
  // one on screen (the DOS prompt after the program, the cursor's blink
  // aside, changes nothing).
  void show(const pc::Frame& frame, bool only_when_changed, NoteOverlay& note,
            InspectorView& inspector);
  // The frame on screen drawn again whole: the window was exposed or
  // resized, the note changed, the inspector's view moved.
  void draw_again(const pc::Frame& frame, NoteOverlay& note, InspectorView& inspector);
  // Opens or closes the inspector (with a renderer of its own on the
  // window's surface); false with the reason in `error`.
  bool toggle_inspector(InspectorView& inspector, std::string& error);

 private:
  PicturePresenter(SDL_Window* window, SDL_Renderer* renderer, Filter filter);
  void present(const pc::Frame& frame, NoteOverlay& note, InspectorView& inspector);
  void present_with_renderer(const pc::Frame& frame, NoteOverlay& note);
  // The frame's texture to the area at the largest whole multiple, then filtered.
  void copy_sharply(const pc::Frame& frame);
  void present_on_surface(const pc::Frame& frame, NoteOverlay& note);
  // The frame scaled by the filter into the surface's `picture`: the runs
  // of the picture's rows written.
  std::vector<RowRun> scale_into(SDL_Surface* surface, const SDL_Rect& picture,
                                 const pc::Frame& frame);

  SDL_Window* window_;
  Filter filter_;
  SDL_Renderer* renderer_;  // none while drawing on the window's surface
  bool on_surface_;         // no graphics card: our own scaling, no renderer
  bool clears_once_;        // SDL's software renderer: its surface keeps the black bars
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;  // sharp: the frame in whole multiples, a render target
  bool stale_ = true;                // the surface is drawn whole at the next frame
  int cleared_width_ = 0, cleared_height_ = 0;  // the output size when last cleared
  RowsOnScreen on_screen_;
  std::vector<bool> changed_rows_;  // of the frame being drawn
  std::optional<SmoothScaler> scaler_;
};

}  // namespace host
