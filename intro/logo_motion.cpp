// Placeholder until the logo's motion is built.
#include "intro/logo_motion.h"

const std::uint8_t EaseTable[32] = {};

void LogoSlide(bool, std::uint8_t) {}
void LogoStretch(std::uint8_t, std::uint8_t) {}
void LogoWipe() {}
