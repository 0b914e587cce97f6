// The short note over the window's picture ("Screenshot saved as ...",
// "Paused: ..."): drawn by the window over the picture, never into the PC's
// frame. A moment's note stays for a while; otherwise the window's state
// (paused, fast forward) has a note of its own.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/inspector/inspector_panel.h"

namespace host {

class NoteOverlay {
 public:
  NoteOverlay() = default;
  ~NoteOverlay();
  NoteOverlay(const NoteOverlay&) = delete;
  NoteOverlay& operator=(const NoteOverlay&) = delete;

  // A note for a moment, from `now_ms` (SDL's ticks) on; cut to what the
  // picture's width holds.
  void say(std::string text, std::uint64_t now_ms);
  // Takes the note to show at `now_ms`: the moment's note while it lasts,
  // else the state's. True when it differs from the one drawn last.
  bool update(std::uint64_t now_ms, bool paused, bool fast_forward);

  // The note in the picture's own 640x480, which the renderer scales with it.
  void draw(SDL_Renderer* renderer);
  // The note on a surface over `picture`, zoomed with it; where it was drawn.
  std::optional<SDL_Rect> draw(SDL_Surface* surface, const SDL_Rect& picture);

 private:
  // The note as a small surface of its own (nullptr for none).
  SDL_Surface* pixels();

  std::string moment_text_;
  std::uint64_t moment_until_ms_ = 0;
  std::string shown_;  // the note taken by update(), drawn from then on
  inspector::Canvas canvas_;
  SDL_Surface* pixels_ = nullptr;  // over canvas_, of pixels_text_
  std::string pixels_text_;
  SDL_Texture* texture_ = nullptr;  // of texture_text_
  std::string texture_text_;
};

}  // namespace host
