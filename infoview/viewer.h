// The info viewer: KESTRAVO.NFO is written into text page 1, rolled down over
// the DOS screen like a curtain by the split screen, coloured by three copper
// bars through DAC colours 0 and 1, scrolled with Up and Down, and rolled back
// up on Escape or Space.
#pragma once

#include <cstdint>

namespace infoview {

// The line just read, as a string of at most 255 characters: the length in
// byte 0, the characters in bytes 1 to 255.
extern std::uint8_t LineBuffer[256];
// Byte offset in page 1 of the next row to fill: 0, 160, 320, ...
extern std::uint16_t PageOffset;
// Rows loaded, 0 to 176.
extern std::uint16_t LineCount;
// Start address, in cells, of the top row shown: 2048 + 80 x top row.
extern std::uint16_t ViewStart;
// Last scan line (0 to 399) of the region at the top that shows page 1.
extern std::uint16_t CurtainLine;
// Escape or Space has been seen; it stays set.
extern std::uint8_t ExitRequested;
// Per bar, red, green, blue: the SineTable index of this frame, and its entry.
extern std::uint16_t BarPhase[3];
extern std::uint16_t BarPosition[3];
// One period of a sine of amplitude 135 about 135, in scan lines.
extern const std::uint16_t SineTable[128];

// The program: start-up, LoadInfoText, the frame loop and the exit steps.
[[noreturn]] void InfoviewProgram();
// Fills text page 1 from KESTRAVO.NFO, one row per line; returns the rows filled.
std::uint16_t LoadInfoText();
// The level, 0 to 63, of a bar standing at `Position` on scan line `Line`.
std::uint8_t BarLevel(std::uint16_t Line, std::uint16_t Position);

}  // namespace infoview
