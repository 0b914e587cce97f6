// The VGA register primitives both programs drive the card with: one routine
// per register access pattern, each exactly its port accesses in their order,
// nothing buffered, nothing waited for, nothing read back unless stated.
#pragma once

#include <cstdint>

namespace display {

// The ports both programs also drive directly, in step with the beam.
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kCrtcData = 0x3D5;
inline constexpr std::uint16_t kInputStatus1 = 0x3DA;
// Input Status #1 bits: the beam is outside the visible part of a scan line
// (horizontal or vertical blanking), and the beam is in vertical retrace.
inline constexpr std::uint8_t kDisplayDisabled = 0x01;
inline constexpr std::uint8_t kVerticalRetrace = 0x08;

// DAC entry `Entry` gets the colour; the DAC keeps the low six bits of each.
void SetDacColor(std::uint8_t Entry, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue);
void GetDacColor(std::uint8_t Entry, std::uint8_t& Red, std::uint8_t& Green, std::uint8_t& Blue);
// BIOS mode 13h: 320x200 in 256 colours.
void SetGraphicsMode();
void BlankScreen();
void UnblankScreen();
// The display begins at this CRT controller address from the next frame on.
void SetStartAddress(std::uint16_t Address);
// The CRT controller's Offset: the row address moves on by twice this at each row.
void SetRowOffset(std::uint8_t Offset);
void SetMapMask(std::uint8_t Mask);
// Mode 13h turned into four planes of 64 KiB, 80 bytes a row.
void EnterUnchainedMode();
// Zero words over the whole A000h segment, in every plane the map mask enables.
void ClearVideoMemory();
void DisableInterrupts();
void EnableInterrupts();
// Returns at the end of the visible part of a scan line.
void WaitHorizontalBlank();
// Below the scan line given by the value the display restarts at address 0.
void SetLineCompare(std::uint16_t Value);

// The start-up step of both programs: a graphics mode found at start is
// replaced by the colour text mode; a text mode is left as it is.
void LeaveGraphicsMode();

}  // namespace display
