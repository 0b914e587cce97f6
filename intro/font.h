// The proportional colour font of the scroller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime.h"

// One slot per character code; an empty block is an absent glyph.
extern pc::rtl::HeapBlock GlyphTable[256];

void LoadFont(const std::string& Name);
// Glyph row Row of every character of Text into video row Top + Row, from pen X.
void DrawTextRow(std::uint16_t X, std::uint16_t Top, std::uint16_t Row, const std::string& Text);
// Video row Row to 0 in all four planes.
void ClearRow(std::uint16_t Row);
