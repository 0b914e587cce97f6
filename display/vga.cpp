#include "display/vga.h"

#include "platform/guest/realmode.h"

namespace display {

namespace {

// The ports only these primitives use; the shared ones are in the header.
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kGraphicsIndex = 0x3CE;

// Index to the index port, read the data port, change the named bits, write back.
void ReadModifyWrite(std::uint16_t IndexPort, std::uint8_t Index, std::uint8_t AndMask,
                     std::uint8_t OrMask) {
  pc::out_byte(IndexPort, Index);
  const std::uint8_t Value = pc::in_byte(IndexPort + 1);
  pc::out_byte(IndexPort + 1, std::uint8_t((Value & AndMask) | OrMask));
}

// Index in the low byte, data in the high byte: one uninterruptible write.
void WriteCrtc(std::uint8_t Index, std::uint8_t Value) {
  pc::out_word(kCrtcIndex, std::uint16_t(Value << 8 | Index));
}

}  // namespace

void SetDacColor(std::uint8_t Entry, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
  pc::out_byte(kDacWriteIndex, Entry);
  pc::out_byte(kDacData, Red);
  pc::out_byte(kDacData, Green);
  pc::out_byte(kDacData, Blue);
}

void GetDacColor(std::uint8_t Entry, std::uint8_t& Red, std::uint8_t& Green, std::uint8_t& Blue) {
  pc::out_byte(kDacReadIndex, Entry);
  Red = pc::in_byte(kDacData);
  Green = pc::in_byte(kDacData);
  Blue = pc::in_byte(kDacData);
}

void SetGraphicsMode() { pc::bios_set_video_mode(0x13); }

void BlankScreen() { ReadModifyWrite(kSequencerIndex, 0x01, 0xFF, 0x20); }

void UnblankScreen() { ReadModifyWrite(kSequencerIndex, 0x01, 0xDF, 0x00); }

void SetStartAddress(std::uint16_t Address) {
  WriteCrtc(0x0C, std::uint8_t(Address >> 8));
  WriteCrtc(0x0D, std::uint8_t(Address));
}

void SetRowOffset(std::uint8_t Offset) { WriteCrtc(0x13, Offset); }

void SetMapMask(std::uint8_t Mask) {
  pc::out_byte(kSequencerIndex, 0x02);
  pc::out_byte(kSequencerData, Mask);
}

void EnterUnchainedMode() {
  ReadModifyWrite(kGraphicsIndex, 0x05, 0xEF, 0x00);   // Host Odd/Even off
  ReadModifyWrite(kGraphicsIndex, 0x06, 0xFD, 0x00);   // Chain Odd/Even off
  ReadModifyWrite(kSequencerIndex, 0x04, 0xF7, 0x00);  // Chain 4 off
  ReadModifyWrite(kCrtcIndex, 0x14, 0xBF, 0x00);       // double-word addressing off
  ReadModifyWrite(kCrtcIndex, 0x17, 0xFF, 0x40);       // byte mode on
}

void ClearVideoMemory() {
  for (std::uint32_t Offset = 0; Offset < 0x10000; Offset += 2) {
    pc::write_word(0xA000, std::uint16_t(Offset), 0);
  }
}

void DisableInterrupts() { pc::cli(); }

void EnableInterrupts() { pc::sti(); }

void WaitHorizontalBlank() {
  pc::wait_port_bits(kInputStatus1, kDisplayDisabled, 0);
  pc::wait_port_bits(kInputStatus1, kDisplayDisabled, kDisplayDisabled);
}

void SetLineCompare(std::uint16_t Value) {
  WriteCrtc(0x18, std::uint8_t(Value));
  // Masked only between the index and its data, so no handler moves the index.
  pc::cli();
  pc::out_byte(kCrtcIndex, 0x07);
  std::uint8_t Overflow = pc::in_byte(kCrtcData);
  pc::sti();
  Overflow = std::uint8_t((Overflow & 0xEF) | ((Value & 0x100) ? 0x10 : 0x00));
  WriteCrtc(0x07, Overflow);
  pc::cli();
  pc::out_byte(kCrtcIndex, 0x09);
  std::uint8_t MaximumScanLine = pc::in_byte(kCrtcData);
  pc::sti();
  MaximumScanLine = std::uint8_t((MaximumScanLine & 0xBF) | ((Value & 0x200) ? 0x40 : 0x00));
  WriteCrtc(0x09, MaximumScanLine);
}

void LeaveGraphicsMode() {
  const std::uint8_t Mode = pc::bios_get_video_mode();
  if (Mode > 3 && Mode != 7) pc::bios_set_video_mode(0x03);
}

}  // namespace display
