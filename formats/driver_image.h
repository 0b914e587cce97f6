// The layout of CT-VOICE.DRV as this project makes it: not a program but a
// small tagged image. The emulated PC recognises the signature at the far
// address the intro calls and answers the voice-driver functions natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

inline constexpr char kDriverSignature[8] = {'K', 'V', 'O', 'I', 'C', 'D', 'R', 'V'};
inline constexpr std::size_t kDriverSignatureOffset = 0;
inline constexpr std::size_t kDriverMajorOffset = 8;
inline constexpr std::size_t kDriverMinorOffset = 9;
inline constexpr std::size_t kDriverDescriptionOffset = 10;
inline constexpr std::uint8_t kDriverMajor = 1;
inline constexpr std::uint8_t kDriverMinor = 0;
// NUL-terminated, then zero bytes up to kDriverImageSize.
inline constexpr char kDriverDescription[] = "KESTRAVO voice driver image";
inline constexpr std::size_t kDriverImageSize = 64;

static_assert(kDriverDescriptionOffset + sizeof(kDriverDescription) <= kDriverImageSize);

}  // namespace formats
