// A frame's dots in a streaming texture, made anew when the frame's size
// changes (640 or 720 dots); RGB888 is 0x00RRGGBB in a 32-bit word, as the
// VGA delivers its dots.
#pragma once

#include <SDL.h>

#include "platform/vga/vga.h"

namespace host {

// Puts the frame into `texture`, made or remade for its size; false when SDL
// could not make one.
inline bool upload_frame(SDL_Renderer* renderer, SDL_Texture*& texture, const pc::Frame& frame) {
  int width = 0, height = 0;
  if (texture) SDL_QueryTexture(texture, nullptr, nullptr, &width, &height);
  if (!texture || frame.width != width || frame.height != height) {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                frame.width, frame.height);
    // Opaque dots: copied, never blended.
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  }
  if (!texture) return false;
  SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4);
  return true;
}

}  // namespace host
