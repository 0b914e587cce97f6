// The keyboard state table: while the KeyboardHandler owns vector 09h, one
// byte per set-1 scan code says whether that key is down (1) or up (0).
#pragma once

#include <cstdint>

#include "platform/guest/types.h"

namespace display {

inline constexpr std::uint8_t kScanEscape = 1;
inline constexpr std::uint8_t kScanRightShift = 54;
inline constexpr std::uint8_t kScanSpace = 57;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanDown = 80;

extern std::uint8_t KeyTable[128];
extern pc::FarPtr SavedKeyboardVector;

// Clears the table, keeps vector 09h in SavedKeyboardVector, points it at the handler.
void InstallKeyboardHandler();
// Gives vector 09h back its value from before the install.
void RestoreKeyboardHandler();
// The keyboard interrupt's handler; only the interrupt enters it.
void KeyboardHandler();

}  // namespace display
