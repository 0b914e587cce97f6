#include "freetype_face.h"

#include <ft2build.h>

#include <stdexcept>
#include FT_FREETYPE_H

namespace assets {
namespace {

FT_Face as_face(void* face) { return static_cast<FT_Face>(face); }

}  // namespace

FontFace::FontFace(const std::string& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    throw std::runtime_error("cannot open font file " + path +
                             " (install the fonts-dejavu-core package)");
  }
  face_ = face;
}

FontFace::~FontFace() {
  FT_Done_Face(as_face(face_));
  FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void FontFace::set_size(int em_x, int em_y) {
  // At 72 dots per inch one point is one pixel.
  if (FT_Set_Char_Size(as_face(face_), em_x * 64, em_y * 64, 72, 72) != 0)
    throw std::runtime_error("font size not available");
}

Coverage FontFace::render(char32_t code) {
  FT_Face face = as_face(face_);
  if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
    throw std::runtime_error("font has no glyph for a character we need");
  const FT_GlyphSlotRec* slot = face->glyph;
  Coverage c;
  c.width = static_cast<int>(slot->bitmap.width);
  c.height = static_cast<int>(slot->bitmap.rows);
  c.left = slot->bitmap_left;
  c.top = slot->bitmap_top;
  c.advance = static_cast<int>((slot->advance.x + 32) / 64);
  c.pixels.resize(static_cast<std::size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      c.pixels[static_cast<std::size_t>(y) * c.width + x] =
          slot->bitmap.buffer[y * slot->bitmap.pitch + x];
  return c;
}

int FontFace::kerning(char32_t left, char32_t right) {
  FT_Face face = as_face(face_);
  FT_Vector k{};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right),
                 FT_KERNING_DEFAULT, &k);
  return static_cast<int>((k.x + 32) / 64);
}

}  // namespace assets
