// The rolling text scroller: the CRT controller's row offset and two DAC
// entries are changed in step with the beam, pair of scan lines by pair,
// while the text moves through video memory one pixel row per frame.
#include "intro/scroller.h"

#include <cmath>
#include <numbers>

#include "display/keyboard.h"
#include "display/vga.h"
#include "intro/font.h"
#include "intro/sequence.h"
#include "platform/dos/runtime.h"
#include "platform/guest/realmode.h"

namespace intro {

using namespace display;

std::string TextLines[100];
std::uint16_t TextLineCount;
std::uint16_t CylinderTable[200];
std::uint16_t RowStepTable[200];
std::uint16_t ScrollRow;

namespace {

constexpr std::uint8_t kBackground = 0;
constexpr std::uint8_t kFontBody = 151;
constexpr std::uint16_t kPairs = 179;
constexpr std::uint16_t kLinesMax = 99;
constexpr std::size_t kLineLength = 24;
constexpr std::uint16_t kGlyphRows = 32;
constexpr std::uint16_t kRowBytes = 80;
// Text row k goes to video row k + 640, just above the window's bottom edge.
constexpr std::uint16_t kDrawBelowTop = 640;

void WaitDisplayEnabled() { pc::wait_port_bits(kInputStatus1, kDisplayDisabled, 0); }

void WaitDisplayDisabled() {
  pc::wait_port_bits(kInputStatus1, kDisplayDisabled, kDisplayDisabled);
}

}  // namespace

std::uint8_t Shade(std::uint16_t Pair) {
  if (Pair <= 89) return std::uint8_t(Pair / 2 + 14);
  return std::uint8_t((kPairs - Pair) / 2 + 14);
}

void ReadTextLines(const std::string& FileName) {
  for (std::string& Line : TextLines) Line.clear();
  pc::rtl::TextFile TextFile = pc::rtl::open_text(FileName);
  TextLineCount = 0;
  while (!pc::rtl::end_of_text(TextFile) && TextLineCount < kLinesMax) {
    TextLines[TextLineCount] = pc::rtl::read_line(TextFile, kLineLength);
    ++TextLineCount;
  }
  pc::rtl::close_text(TextFile);
}

void BuildCylinderTables() {
  for (int j = 0; j <= 89; ++j) {
    const double Angle = double(j) / 180.0 * std::numbers::pi;
    const std::uint16_t Position = std::uint16_t(std::lround(160.0 * std::sqrt(std::sin(Angle))));
    CylinderTable[j] = Position;
    CylinderTable[kPairs - j] = std::uint16_t(320 - Position);
  }
  for (int j = 1; j <= kPairs; ++j) {
    std::uint16_t Step = std::uint16_t(CylinderTable[j] - CylinderTable[j - 1]);
    if (Step == 0) Step = 1;  // equal neighbours still move on by one row
    if (Step > 6) Step = 6;
    RowStepTable[j] = std::uint16_t(40 * Step);
  }
}

void ScrollFrame() {
  DisableInterrupts();
  WaitVerticalRetrace();
  SetRowOffset(40);
  SetDacColor(kBackground, 0, 0, 0);
  SetStartAddress(std::uint16_t(ScrollRow * kRowBytes));
  for (std::uint16_t Pair = 1; Pair <= kPairs; ++Pair) {
    SetRowOffset(std::uint8_t(RowStepTable[Pair]));
    WaitDisplayEnabled();
    // The body's red from the start of the pair's first scan line.
    pc::out_byte(kDacWriteIndex, kFontBody);
    pc::out_byte(kDacData, Shade(Pair));
    pc::out_byte(kDacData, 0);
    pc::out_byte(kDacData, 0);
    WaitDisplayDisabled();
    WaitHorizontalBlank();
    // The background's blue in the blanking after the pair's second scan line.
    pc::out_byte(kDacWriteIndex, kBackground);
    pc::out_byte(kDacData, 0);
    pc::out_byte(kDacData, 0);
    pc::out_byte(kDacData, Shade(Pair));
  }
  SetDacColor(kBackground, 0, 0, 0);
  SetRowOffset(0);  // the rest of the screen repeats the last row reached
  ClearRow(ScrollRow);
  const std::uint16_t Line = pc::rtl::range_checked<std::uint16_t>(ScrollRow / kGlyphRows, 0, 99);
  DrawTextRow(0, std::uint16_t(Line * kGlyphRows + kDrawBelowTop), ScrollRow % kGlyphRows,
              TextLines[Line]);
  // After the last line the text starts again; with no lines at all the
  // window stays at row 0 and the cylinder rolls on empty.
  ++ScrollRow;
  if (ScrollRow >= kGlyphRows * TextLineCount) ScrollRow = 0;
  EnableInterrupts();
}

void RunScroller(const std::string& FileName) {
  // Maximum scan line 0: every scan line shows its own row of video memory.
  pc::out_byte(kCrtcIndex, 0x09);
  const std::uint8_t MaximumScanLine = pc::in_byte(kCrtcData);
  pc::out_byte(kCrtcData, MaximumScanLine & 0xE0);
  ReadTextLines(FileName);
  BuildCylinderTables();
  ScrollRow = 0;
  for (;;) {
    ScrollFrame();
    if (KeyTable[kScanEscape] || KeyTable[kScanSpace]) return;
  }
}

}  // namespace intro
