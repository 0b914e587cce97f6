// The test card, written the way the programs are: procedural, straight to
// the ports and video memory, paced by Input Status #1.
//
// Text mode: on a blue panel the 256 characters of code page 437, beside it
// the 256 attributes, each cell showing its own number in its own colours
// (80h-FFh blink). Then mode 13h, whose video memory holds two pictures: a
// panel of grey and hue stripes in rows 0-59 and a grid of all 256 colours in
// rows 60-199. Colour 0 is the background of both and is rewritten in every
// scan line's blanking, drawing rainbow bars. Three phases follow:
//   1. the whole memory from address 0: panel above, colour grid below;
//   2. a split: the colour grid from start address row 60 down to scan line
//      279, below it the panel from address 0, by line compare;
//   3. from address 0 again, the scan lines 140-299 show each row four
//      times instead of two, the Offset being 0 at every other row advance.
#include "testcard/testcard.h"

#include <cstdint>

#include "platform/guest/realmode.h"

namespace testcard {

namespace {

constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kCrtcIndex = 0x3D4;
constexpr std::uint16_t kInputStatus1 = 0x3DA;
constexpr std::uint16_t kTextSegment = 0xB800;
constexpr std::uint16_t kGraphicsSegment = 0xA000;

constexpr int kPhaseFrames = 140;  // two seconds each
constexpr char kHexDigits[] = "0123456789ABCDEF";

// --- text mode ----------------------------------------------------------------

constexpr std::uint8_t kTitleAttribute = 0x1F;  // bright white on blue
constexpr std::uint8_t kChartAttribute = 0x1F;
constexpr std::uint8_t kHeadingAttribute = 0x1E;  // yellow on blue
constexpr std::uint8_t kLegendAttribute = 0x07;
constexpr int kChartColumn = 3;       // character k of a chart row at kChartColumn + 2k
constexpr int kAttributeColumn = 40;  // attribute k of a row at kAttributeColumn + 2k
constexpr int kFirstChartRow = 3;

void PutCell(int Column, int Row, std::uint8_t Character, std::uint8_t Attribute) {
  pc::write_word(kTextSegment, std::uint16_t((Row * 80 + Column) * 2),
                 std::uint16_t(Attribute << 8 | Character));
}

void PutText(int Column, int Row, const char* Text, std::uint8_t Attribute) {
  for (; *Text; ++Text, ++Column) PutCell(Column, Row, std::uint8_t(*Text), Attribute);
}

void FillCells(int FirstColumn, int LastColumn, int FirstRow, int LastRow, std::uint8_t Attribute) {
  for (int Row = FirstRow; Row <= LastRow; ++Row) {
    for (int Column = FirstColumn; Column <= LastColumn; ++Column) {
      PutCell(Column, Row, ' ', Attribute);
    }
  }
}

void HideCursor() {
  pc::out_byte(kCrtcIndex, 0x0A);
  const std::uint8_t CursorStart = pc::in_byte(kCrtcIndex + 1);
  pc::out_byte(kCrtcIndex + 1, std::uint8_t(CursorStart | 0x20));
}

void DrawCharacterChart() {
  FillCells(0, 79, 0, 0, kTitleAttribute);
  PutText(20, 0, "KESTRAVO PC TEST CARD  -  TEXT MODE 03h", kTitleAttribute);
  FillCells(0, 35, 2, 19, kChartAttribute);
  for (int Digit = 0; Digit < 16; ++Digit) {
    const std::uint8_t Hex = std::uint8_t(kHexDigits[Digit]);
    PutCell(kChartColumn + 2 * Digit, kFirstChartRow - 1, Hex, kHeadingAttribute);
    PutCell(kChartColumn - 2, kFirstChartRow + Digit, Hex, kHeadingAttribute);
    PutCell(kAttributeColumn + 2 * Digit + 1, kFirstChartRow - 1, Hex, kLegendAttribute);
    PutCell(kAttributeColumn - 2, kFirstChartRow + Digit, Hex, kLegendAttribute);
  }
  for (int Code = 0; Code < 256; ++Code) {
    const int Row = kFirstChartRow + Code / 16;
    const int Column = Code % 16;
    PutCell(kChartColumn + 2 * Column, Row, std::uint8_t(Code), kChartAttribute);
    // The attribute's own number in its own colours.
    PutCell(kAttributeColumn + 2 * Column, Row, std::uint8_t(kHexDigits[Code >> 4]),
            std::uint8_t(Code));
    PutCell(kAttributeColumn + 2 * Column + 1, Row, std::uint8_t(kHexDigits[Code & 15]),
            std::uint8_t(Code));
  }
  PutText(2, 21, "Left: the 256 characters.  Right: the 256 attributes, 80h-FFh blinking.",
          kLegendAttribute);
  PutText(2, 23, "Next: mode 13h, DAC bars on every scan line, split screen, Offset stretch.",
          kLegendAttribute);
}

// --- beam ------------------------------------------------------------------------

void WaitRetraceStart() {
  pc::wait_port_bits(kInputStatus1, 0x08, 0);
  pc::wait_port_bits(kInputStatus1, 0x08, 0x08);
}

void WaitRetraceEnd() { pc::wait_port_bits(kInputStatus1, 0x08, 0); }

// Returns when the visible part of a scan line ends.
void WaitHorizontalBlank() {
  pc::wait_port_bits(kInputStatus1, 0x01, 0);
  pc::wait_port_bits(kInputStatus1, 0x01, 0x01);
}

void HoldFrames(int Frames) {
  for (int Frame = 0; Frame < Frames; ++Frame) WaitRetraceStart();
}

// --- mode 13h --------------------------------------------------------------------

constexpr int kPanelRows = 60;                 // the second picture, at address 0
constexpr std::uint16_t kGridStart = 60 * 80;  // CRT controller address of row 60
constexpr std::uint16_t kSplitLine = 279;      // rows 60-199 fill scan lines 0-279
constexpr std::uint16_t kNoSplit = 0x3FF;
constexpr int kStretchFirstLine = 140;
constexpr int kStretchLastLine = 299;
constexpr std::uint8_t kRowOffset = 40;  // 320 bytes a row, in double words
constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kFirstGrey = 16;
constexpr std::uint8_t kFirstHue = 32;  // 24 hues of full intensity

void WriteCrtc(std::uint8_t Index, std::uint8_t Value) {
  pc::out_word(kCrtcIndex, std::uint16_t(Value << 8 | Index));
}

void ChangeCrtcBits(std::uint8_t Index, std::uint8_t Bits, std::uint8_t Value) {
  pc::out_byte(kCrtcIndex, Index);
  const std::uint8_t Old = pc::in_byte(kCrtcIndex + 1);
  pc::out_byte(kCrtcIndex + 1, std::uint8_t((Old & ~Bits) | (Value & Bits)));
}

void SetStartAddress(std::uint16_t Address) {
  WriteCrtc(0x0C, std::uint8_t(Address >> 8));
  WriteCrtc(0x0D, std::uint8_t(Address));
}

// Bit 8 of the value lives in Overflow bit 4, bit 9 in Maximum Scan Line bit 6.
void SetLineCompare(std::uint16_t Line) {
  WriteCrtc(0x18, std::uint8_t(Line));
  ChangeCrtcBits(0x07, 0x10, std::uint8_t(Line >> 4));
  ChangeCrtcBits(0x09, 0x40, std::uint8_t(Line >> 3));
}

void SetScreenOn(bool On) {
  pc::out_byte(kSequencerIndex, 0x01);
  const std::uint8_t Clocking = pc::in_byte(kSequencerIndex + 1);
  pc::out_byte(kSequencerIndex + 1, std::uint8_t(On ? Clocking & ~0x20 : Clocking | 0x20));
}

void FillBox(int Left, int Top, int Width, int Height, std::uint8_t Colour) {
  for (int Y = Top; Y < Top + Height; ++Y) {
    for (int X = Left; X < Left + Width; ++X) {
      pc::write_byte(kGraphicsSegment, std::uint16_t(Y * 320 + X), Colour);
    }
  }
}

void DrawFrame(int Top, int Height) {
  FillBox(0, Top, 320, 1, kWhite);
  FillBox(0, Top + Height - 1, 320, 1, kWhite);
  FillBox(0, Top, 1, Height, kWhite);
  FillBox(319, Top, 1, Height, kWhite);
}

void DrawPanel() {
  DrawFrame(0, kPanelRows);
  for (int Step = 0; Step < 16; ++Step) FillBox(8 + 19 * Step, 4, 19, 16, kFirstGrey + Step);
  for (int Hue = 0; Hue < 24; ++Hue) FillBox(4 + 13 * Hue, 24, 13, 32, kFirstHue + Hue);
}

// Colour c at column c mod 16, row c div 16; colour 0 is the background.
void DrawColourGrid() {
  DrawFrame(kPanelRows, 200 - kPanelRows);
  for (int Colour = 1; Colour < 256; ++Colour) {
    FillBox(32 + 16 * (Colour % 16), 66 + 8 * (Colour / 16), 15, 7, std::uint8_t(Colour));
  }
}

int Triangle(int Phase) {
  Phase &= 127;
  return Phase < 64 ? Phase : 127 - Phase;
}

// DAC entry 0 for a scan line: three triangle waves out of step, rolling
// down the screen from frame to frame.
void SetBarColour(int Line, int Frame) {
  const int Phase = 2 * Line + 3 * Frame;
  pc::out_byte(kDacWriteIndex, 0);
  pc::out_byte(kDacData, std::uint8_t(Triangle(Phase)));
  pc::out_byte(kDacData, std::uint8_t(Triangle(Phase + 43)));
  pc::out_byte(kDacData, std::uint8_t(Triangle(Phase + 85)));
}

// The row address moves on at the end of every odd scan line (each row is
// shown twice); inside the band only every other time.
void StretchRow(int Line) {
  if (Line < kStretchFirstLine || Line > kStretchLastLine || !(Line & 1)) return;
  const bool Advance = ((Line - kStretchFirstLine - 1) / 2) & 1;
  WriteCrtc(0x13, Advance ? kRowOffset : 0);
}

void RunRasterPhases() {
  pc::bios_set_video_mode(0x13);
  SetScreenOn(false);
  DrawPanel();
  DrawColourGrid();
  SetScreenOn(true);
  for (int Frame = 0; Frame < 3 * kPhaseFrames; ++Frame) {
    const int Phase = Frame / kPhaseFrames;
    WaitRetraceStart();
    // Both take effect with the frame that begins after this retrace.
    if (Frame == kPhaseFrames) {
      SetStartAddress(kGridStart);
      SetLineCompare(kSplitLine);
    } else if (Frame == 2 * kPhaseFrames) {
      SetStartAddress(0);
      SetLineCompare(kNoSplit);
    }
    WaitRetraceEnd();
    SetBarColour(0, Frame);
    for (int Line = 0; Line < 399; ++Line) {
      WaitHorizontalBlank();
      SetBarColour(Line + 1, Frame);
      if (Phase == 2) StretchRow(Line);
    }
  }
}

}  // namespace

void RunTestcard() {
  pc::bios_set_video_mode(0x03);
  HideCursor();
  DrawCharacterChart();
  HoldFrames(kPhaseFrames);
  RunRasterPhases();
  pc::bios_set_video_mode(0x03);
  pc::dos_terminate(0);
}

}  // namespace testcard
