// HOLLOW.MCF, the scroller's font: 256 glyph records in code order, each
// u16 LastColumn, u16 LastRow (little-endian), then (LastColumn + 1) x
// (LastRow + 1) pixel bytes when the glyph is present. A glyph is present
// when LastColumn x LastRow, taken in 16 bits and read signed, is above 0;
// an absent one has its header alone. The intro's renderer draws a glyph
// (LastColumn's low byte + 1) pixels wide and moves the pen by as much.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace formats {

struct McfGlyph {
  bool present = false;
  int last_column = 0;
  int last_row = 0;
  std::size_t data_offset = 0;  // of the pixel data in the file

  // How far the renderer moves its pen past the glyph.
  int drawn_width() const { return (last_column & 0xFF) + 1; }
};

using McfGlyphs = std::array<McfGlyph, 256>;

// Walks the records as the intro's loader does. Returns false when the file
// ends inside a header or a glyph's pixels; `end` receives the offset after
// the last record.
inline bool read_mcf_glyphs(std::span<const std::uint8_t> font, McfGlyphs& glyphs,
                            std::size_t* end = nullptr) {
  std::size_t pos = 0;
  for (McfGlyph& g : glyphs) {
    g = {};
    if (font.size() < 4 || pos > font.size() - 4) return false;
    g.last_column = font[pos] | font[pos + 1] << 8;
    g.last_row = font[pos + 2] | font[pos + 3] << 8;
    pos += 4;
    const auto product = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        (static_cast<unsigned>(g.last_column) * static_cast<unsigned>(g.last_row)) & 0xFFFF));
    g.present = product > 0;
    if (!g.present) continue;
    g.data_offset = pos;
    pos += std::size_t(g.last_column + 1) * std::size_t(g.last_row + 1);
    if (pos > font.size()) return false;
  }
  if (end != nullptr) *end = pos;
  return true;
}

}  // namespace formats
