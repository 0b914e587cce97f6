// The logo sprite: a .SPR file loaded whole and drawn into unchained memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/runtime.h"

namespace intro {

// The logo's image, byte for byte as in KESTLOGO.SPR.
extern pc::rtl::HeapBlock LogoSprite;

// Reads Name + ".SPR" whole into a new block.
void LoadSprite(const std::string& Name, pc::rtl::HeapBlock& Sprite);
// Copies the picture to pixel column X (rounded down to a multiple of 4) of
// video row Y, counted from address 0 of the planes, one plane at a time.
void DrawSprite(std::uint16_t X, std::int16_t Y, const pc::rtl::HeapBlock& Sprite);

}  // namespace intro
