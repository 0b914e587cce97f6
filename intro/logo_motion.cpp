#include "intro/logo_motion.h"

#include "display/vga.h"
#include "intro/sequence.h"
#include "platform/dos/runtime.h"
#include "platform/guest/realmode.h"

namespace intro {

using namespace display;

// 199 x sin(i x pi / 64), rounded: a quarter sine wave, steep at the start
// and flat at the end, so a window moved by it starts fast and comes to rest.
const std::uint8_t EaseTable[32] = {
    0,   10,  20,  29,  39,  48,  58,  67,  76,  85,  94,  102, 111, 119, 126, 134,
    141, 147, 154, 160, 165, 171, 176, 180, 184, 187, 190, 193, 195, 197, 198, 199,
};

namespace {

constexpr std::uint8_t kRowOffset = 40;  // 80-byte rows
constexpr std::int16_t kBand = 190;      // video rows squashed by LogoStretch
// Scan lines shown as they are above the squashed band: (387 - 2 x 190) + 1.
constexpr std::uint16_t kLinesAboveBand = 8;
// Scan lines shown as they are above the wipe: pixel rows 0..136.
constexpr std::uint16_t kLinesAboveWipe = 274;
constexpr std::uint16_t kWipeFrames = 64;
// What the wipe leaves cleared: rows 136..263 of every plane.
constexpr std::uint16_t kWipeClearOffset = 0x2A80;
constexpr std::uint16_t kWipeClearWords = 0x1400;

void WaitScanLines(std::uint16_t Count) {
  for (std::uint16_t Line = 0; Line < Count; ++Line) WaitHorizontalBlank();
}

}  // namespace

void LogoSlide(bool Rising, std::uint8_t Shift) {
  Shift = pc::rtl::range_checked<std::uint8_t>(Shift, 0, 7);
  for (std::uint8_t Frame = 0; Frame < 32; ++Frame) {
    const std::uint8_t Index = Rising ? Frame : std::uint8_t(31 - Frame);
    // Written before the wait, it shows from the next frame on.
    SetStartAddress(std::uint16_t((EaseTable[Index] >> Shift) * 80));
    WaitVerticalRetrace();
  }
}

// The band of 190 video rows below the top 4 pixel rows is shown on Height
// display rows, ending at the same scan line whatever the height: above it
// one row is repeated over 2 x (190 - Height) + 1 lines, and within it each
// display row moves the row address on by as many video rows as a running
// error term gives out. The error term is kept across frames.
void LogoStretch(std::uint8_t Speed, std::uint8_t Minimum) {
  std::int16_t Height = kBand;
  std::int16_t Error = -(kBand / 2);
  bool Growing = false;
  const std::uint8_t Step = pc::rtl::range_checked<std::uint8_t>(2 * Speed);
  for (;;) {
    if (Growing) {
      Height = std::int16_t(Height + Step / 2);
    } else {
      Height = std::int16_t(Height - Step);
    }
    if (Height > kBand) Height = kBand;
    if (Minimum > Height) {  // the turn: held at the minimum for this frame
      Growing = !Growing;
      Height = Minimum;
    }

    WaitVerticalRetrace();
    DisableInterrupts();
    WaitScanLines(kLinesAboveBand);
    SetRowOffset(0);
    WaitScanLines(pc::rtl::range_checked<std::uint16_t>(2 * (kBand - Height) + 1));
    SetRowOffset(kRowOffset);
    for (std::uint16_t Taken = 0; Taken < kBand;) {
      std::uint8_t Advance = 0;
      while (Error < 0) {
        Error = std::int16_t(Error + Height);
        Advance = pc::rtl::range_checked<std::uint8_t>(Advance + kRowOffset);
        ++Taken;
      }
      Error = std::int16_t(Error - kBand);
      WaitHorizontalBlank();
      SetRowOffset(Advance);
      WaitHorizontalBlank();
    }
    SetRowOffset(kRowOffset);
    EnableInterrupts();

    // A key typed before the keyboard handler took over stays in the BIOS
    // buffer and cuts every stretch short.
    if (pc::bios_key_waiting()) return;
    if (Height == kBand) return;
  }
}

// Below the top 137 pixel rows one video row is repeated over 2k + 1 scan
// lines in frame k, pushing the lower part of the picture down and out.
void LogoWipe() {
  for (std::uint16_t Frame = 0; Frame < kWipeFrames; ++Frame) {
    WaitVerticalRetrace();
    DisableInterrupts();
    WaitScanLines(kLinesAboveWipe);
    SetRowOffset(0);
    // 401 lines in the last frame: through the vertical blanking into the next.
    WaitScanLines(std::uint16_t(2 * Frame + 1));
    SetRowOffset(kRowOffset);
    EnableInterrupts();
  }
  SetMapMask(0x0F);
  for (std::uint16_t Word = 0; Word < kWipeClearWords; ++Word) {
    pc::write_word(0xA000, std::uint16_t(kWipeClearOffset + 2 * Word), 0);
  }
}

}  // namespace intro
