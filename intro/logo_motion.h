// The logo's motion: the display window slides, squashes and wipes the logo
// by start address and Offset changes alone.
#pragma once

#include <cstdint>

namespace intro {

// 199 x sin(i x pi / 64), rounded, for i = 0..31.
extern const std::uint8_t EaseTable[32];

void LogoSlide(bool Rising, std::uint8_t Shift);
void LogoStretch(std::uint8_t Speed, std::uint8_t Minimum);
void LogoWipe();

}  // namespace intro
