#include "display/keyboard.h"

#include "platform/guest/realmode.h"

namespace display {

std::uint8_t KeyTable[128];
pc::FarPtr SavedKeyboardVector;

void InstallKeyboardHandler() {
  for (int Code = 0; Code < 128; ++Code) KeyTable[Code] = 0;
  SavedKeyboardVector = pc::dos_get_vector(0x09);
  pc::dos_set_vector(0x09, pc::code_address("KeyboardHandler", KeyboardHandler));
}

void RestoreKeyboardHandler() { pc::dos_set_vector(0x09, SavedKeyboardVector); }

void KeyboardHandler() {
  const std::uint8_t Code = pc::in_byte(0x60);
  const std::uint8_t Control = pc::in_byte(0x61);
  pc::out_byte(0x61, Control | 0x80);  // acknowledge pulse
  pc::out_byte(0x61, Control);
  pc::out_byte(0x20, 0x20);  // non-specific end of interrupt
  // Prefix bytes E0h and E1h are codes like any other: they clear 96 and 97.
  if (Code < 0x80) {
    KeyTable[Code] = 1;
  } else {
    KeyTable[Code - 0x80] = 0;
  }
}

}  // namespace display
