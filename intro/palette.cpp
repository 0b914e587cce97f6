// Placeholder until the palette file loader and the fades are built.
#include "intro/palette.h"

Palette SavedPalette;
Palette WorkingPalette;

void LoadPaletteFile(const char*) {}
void FadeOut() {}
void FadeIn() {}
