// A thin wrapper over FreeType for the logo and the font: one face of a
// font file, rendered glyph by glyph into 8-bit coverage bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

// A rendered glyph. Coverage 0..255; `left` and `top` place the bitmap
// relative to the pen on the baseline (top = rows above the baseline).
struct Coverage {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  int advance = 0;  // pixels, rounded
  std::vector<std::uint8_t> pixels;

  int at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

class FontFace {
 public:
  // Throws std::runtime_error naming the file if it cannot be opened.
  explicit FontFace(const std::string& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Em size in pixels, horizontally and vertically; different values
  // stretch the letters for a screen whose pixels are not square.
  void set_size(int em_x, int em_y);
  Coverage render(char32_t code);
  // Kerning between two characters at the current size, in pixels.
  int kerning(char32_t left, char32_t right);

 private:
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace assets
