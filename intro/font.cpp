// Placeholder until the font is built.
#include "intro/font.h"

pc::rtl::HeapBlock GlyphTable[256];

void LoadFont(const std::string&) {}
void DrawTextRow(std::uint16_t, std::uint16_t, std::uint16_t, const std::string&) {}
void ClearRow(std::uint16_t) {}
