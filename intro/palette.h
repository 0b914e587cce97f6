// Palette files and the two whole-palette fades.
#pragma once

#include <cstdint>

namespace intro {

// 256 DAC entries of red, green, blue, each 0..63; a .PAL file is exactly this.
struct Palette {
  std::uint8_t Entry[256][3];
};

// The colours DOS had when the intro started.
extern Palette SavedPalette;
// What FadeOut fades from and FadeIn fades up to.
extern Palette WorkingPalette;

// All 256 DAC entries from Colours, one entry after the other.
void SetPalette(const Palette& Colours);
// All 256 DAC entries into Colours.
void GetPalette(Palette& Colours);
// Name + ".PAL" into the DAC, with the screen blanked while it is written.
void LoadPaletteFile(const char* Name);
// The DAC's colours to black over 64 frames.
void FadeOut();
// Black up to the WorkingPalette over 64 frames.
void FadeIn();

}  // namespace intro
