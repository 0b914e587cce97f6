// The proportional colour font of the scroller.
//
// A .MCF file is 256 glyph records, codes 0 to 255, with nothing between
// them: u16 LastColumn, u16 LastRow, then (LastColumn + 1) x (LastRow + 1)
// pixel bytes row by row, present only when LastColumn x LastRow (16 bits,
// signed) is above 0; an absent glyph is its 4 header bytes alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/runtime.h"

namespace intro {

// One slot per character code; an empty block is an absent glyph. A present
// glyph's block is its record byte for byte, header included.
extern pc::rtl::HeapBlock GlyphTable[256];

// Reads Name + ".MCF" into the GlyphTable.
void LoadFont(const std::string& Name);
// Glyph row Row of every character of Text into video row Top + Row, from
// pen X: 32 pixels per glyph, placed at the pen rounded down to a multiple of
// 4, the pen moving on by the glyph's width. Leaves the map mask at the last
// plane written.
void DrawTextRow(std::uint16_t X, std::uint16_t Top, std::uint16_t Row, const std::string& Text);
// Video row Row to 0 in all four planes.
void ClearRow(std::uint16_t Row);

}  // namespace intro
