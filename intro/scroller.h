// The text rolling over a lit cylinder.
//
// Every scan line shows its own video row; pair j of scan lines (j = 1..179)
// steps RowStepTable[j] / 40 rows down the ring per scan line, squeezing the
// picture towards the top and bottom, and gets Shade(j) as the red of the
// font's body (entry 151) and, one scan line later, as the blue of the
// background (entry 0). Text pixel row k is drawn at video row k + 640, just
// above the window's bottom edge, while the window moves one row per frame.
#pragma once

#include <cstdint>
#include <string>

namespace intro {

// The lines of the text, at most 24 characters each; only 0..98 are filled.
extern std::string TextLines[100];
// How many lines were read (L), 0..99.
extern std::uint16_t TextLineCount;
// Row positions 0..320 on the cylinder; entries 0..179 are used.
extern std::uint16_t CylinderTable[200];
// The CRTC Offset for pair j, 40 x (rows per scan line); entries 1..179 are used.
extern std::uint16_t RowStepTable[200];
// The frame counter k: the top row of the window and the text row drawn, 0 <= k < 32 x L.
extern std::uint16_t ScrollRow;

// The 6-bit intensity of pair Pair (1..179): 14 at the edges, 58 in the middle.
std::uint8_t Shade(std::uint16_t Pair);
// Fills TextLines and TextLineCount from the text file.
void ReadTextLines(const std::string& FileName);
// Fills CylinderTable and RowStepTable.
void BuildCylinderTables();
// One frame: the raster loop over the 179 pairs, then the next text row;
// ScrollRow moves on by one. Masks interrupts until its end.
void ScrollFrame();
// Rolls the lines of the named text file until Escape or Space is down.
void RunScroller(const std::string& FileName);

}  // namespace intro
