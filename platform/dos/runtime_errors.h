// The run-time library's own error numbers and the byte that ends a text
// file, for both PCs' libraries (platform/dos/runtime.h declares the
// library; a DOS error comes as DOS gives it).
#pragma once

#include <cstdint>

namespace pc::rtl {

// The library's own error numbers (the DOS errors come as DOS gives them).
inline constexpr std::uint16_t kShortRead = 100;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kRangeError = 201;
inline constexpr std::uint16_t kHeapOverflow = 203;

// The byte that ends a text file before its physical end.
inline constexpr std::uint8_t kEndOfText = 0x1A;

}  // namespace pc::rtl
