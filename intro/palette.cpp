#include "intro/palette.h"

#include <span>
#include <string>

#include "display/vga.h"
#include "intro/sequence.h"
#include "platform/dos/runtime.h"

namespace intro {

using namespace display;

Palette SavedPalette;
Palette WorkingPalette;

namespace {

// Every DAC entry to its WorkingPalette colour at Level/64 of its brightness.
// Level is at most 63, so the product is exact in 16 bits; the division
// truncates, which makes level 63 one step short of the palette itself.
void ShowWorkingPaletteAt(std::uint8_t Level) {
  for (int Entry = 0; Entry < 256; ++Entry) {
    const std::uint8_t* Colour = WorkingPalette.Entry[Entry];
    SetDacColor(std::uint8_t(Entry), std::uint8_t(std::uint16_t(Colour[0] * Level) >> 6),
                std::uint8_t(std::uint16_t(Colour[1] * Level) >> 6),
                std::uint8_t(std::uint16_t(Colour[2] * Level) >> 6));
  }
}

}  // namespace

void SetPalette(const Palette& Colours) {
  for (int Entry = 0; Entry < 256; ++Entry) {
    SetDacColor(std::uint8_t(Entry), Colours.Entry[Entry][0], Colours.Entry[Entry][1],
                Colours.Entry[Entry][2]);
  }
}

void GetPalette(Palette& Colours) {
  for (int Entry = 0; Entry < 256; ++Entry) {
    GetDacColor(std::uint8_t(Entry), Colours.Entry[Entry][0], Colours.Entry[Entry][1],
                Colours.Entry[Entry][2]);
  }
}

void LoadPaletteFile(const char* Name) {
  Palette Colours;
  pc::rtl::ByteFile File = pc::rtl::open_file(std::string(Name) + ".PAL");
  // Exactly 768 bytes in one read; a shorter file is a run-time error, the
  // rest of a longer one is never read.
  pc::rtl::block_read(File, std::span(&Colours.Entry[0][0], sizeof Colours.Entry));
  pc::rtl::close_file(File);
  // No retrace wait: the screen is off while the DAC is written.
  BlankScreen();
  SetPalette(Colours);
  UnblankScreen();
}

void FadeOut() {
  GetPalette(WorkingPalette);
  for (int Level = 63; Level >= 0; --Level) {
    WaitVerticalRetrace();
    ShowWorkingPaletteAt(std::uint8_t(Level));
  }
}

void FadeIn() {
  for (int Level = 0; Level <= 63; ++Level) {
    WaitVerticalRetrace();
    ShowWorkingPaletteAt(std::uint8_t(Level));
  }
}

}  // namespace intro
