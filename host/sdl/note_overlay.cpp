#include "host/sdl/note_overlay.h"

#include <algorithm>
#include <utility>

namespace host {

namespace {

// A moment's note stays this long over the picture.
constexpr std::uint64_t kNoteMilliseconds = 2500;
// A line of the character ROM's 8x16 glyphs in a box, its margin around
// them, set in from the picture's corner (in the 640x480 picture).
constexpr int kPictureWidth = 640;
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kNoteMargin = 4;
constexpr int kNoteInset = 8;
constexpr std::size_t kNoteMostCharacters = (kPictureWidth - 2 * kNoteInset) / kGlyphWidth - 1;

}  // namespace

NoteOverlay::~NoteOverlay() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (pixels_) SDL_FreeSurface(pixels_);
}

void NoteOverlay::say(std::string text, std::uint64_t now_ms) {
  if (text.size() > kNoteMostCharacters) text.resize(kNoteMostCharacters);
  moment_text_ = std::move(text);
  moment_until_ms_ = now_ms + kNoteMilliseconds;
}

bool NoteOverlay::update(std::uint64_t now_ms, bool paused, bool fast_forward) {
  std::string now;
  if (!moment_text_.empty() && now_ms < moment_until_ms_) {
    now = moment_text_;
  } else if (paused) {
    now = "Paused: Pause or F5 resumes, F7 steps";
  } else if (fast_forward) {
    now = "Fast forward";
  }
  if (now == shown_) return false;
  shown_ = std::move(now);
  return true;
}

SDL_Surface* NoteOverlay::pixels() {
  if (shown_.empty()) return nullptr;
  if (pixels_ && pixels_text_ == shown_) return pixels_;
  if (pixels_) SDL_FreeSurface(pixels_);
  pixels_text_ = shown_;
  const int width = int(shown_.size()) * kGlyphWidth + 2 * kNoteMargin;
  const int height = kGlyphHeight + 2 * kNoteMargin;
  canvas_.resize(width, height);
  canvas_.fill_rect(0, 0, width, height, 0x808080);
  canvas_.fill_rect(1, 1, width - 2, height - 2, 0x101010);
  canvas_.text(kNoteMargin, kNoteMargin, shown_, 0xFFFFFF, -1, 1);
  pixels_ = SDL_CreateRGBSurfaceWithFormatFrom(canvas_.rgba.data(), width, height, 32, width * 4,
                                               SDL_PIXELFORMAT_RGBA32);
  if (pixels_) SDL_SetSurfaceBlendMode(pixels_, SDL_BLENDMODE_NONE);
  return pixels_;
}

void NoteOverlay::draw(SDL_Renderer* renderer) {
  SDL_Surface* note = pixels();
  if (!note) return;
  if (!texture_ || texture_text_ != shown_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTextureFromSurface(renderer, note);
    texture_text_ = shown_;
  }
  const SDL_Rect at{kNoteInset, kNoteInset, note->w, note->h};
  if (texture_) SDL_RenderCopy(renderer, texture_, nullptr, &at);
}

std::optional<SDL_Rect> NoteOverlay::draw(SDL_Surface* surface, const SDL_Rect& picture) {
  SDL_Surface* note = pixels();
  if (!note) return std::nullopt;
  const int zoom = std::max(1, picture.w / kPictureWidth);
  SDL_Rect at{picture.x + kNoteInset * zoom, picture.y + kNoteInset * zoom, note->w * zoom,
              note->h * zoom};
  if (SDL_BlitScaled(note, nullptr, surface, &at) != 0) return std::nullopt;
  return at;
}

}  // namespace host
