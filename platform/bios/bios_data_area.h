// The BIOS data area at segment 0040h: the fields the BIOS keeps there, named
// once for the video BIOS, the keyboard BIOS, the state dump and the tests.
// Each is an offset in segment 0040h; linear addresses add kBiosDataStart.
#pragma once

#include <cstdint>

namespace pc::bda {

constexpr std::uint16_t kSegment = 0x0040;
constexpr std::uint32_t kBiosDataStart = 0x400;

// Keyboard.
constexpr std::uint16_t kShiftFlags = 0x17;      // shift and lock states
constexpr std::uint16_t kHeldFlags = 0x18;       // left Ctrl/Alt and lock keys held
constexpr std::uint16_t kKeyBufferHead = 0x1A;   // next word to take
constexpr std::uint16_t kKeyBufferTail = 0x1C;   // next free word
constexpr std::uint16_t kKeyBufferStart = 0x1E;  // the 16-word ring ...
constexpr std::uint16_t kKeyBufferEnd = 0x3E;    // ... up to here
constexpr std::uint16_t kExtendedFlags = 0x96;   // right Ctrl/Alt, last code was E0h

// Video.
constexpr std::uint16_t kVideoMode = 0x49;
constexpr std::uint16_t kColumns = 0x4A;          // word
constexpr std::uint16_t kPageSize = 0x4C;         // word, bytes
constexpr std::uint16_t kPageStart = 0x4E;        // word, offset of the active page
constexpr std::uint16_t kCursorPositions = 0x50;  // a word per page: column, then row
constexpr std::uint16_t kCursorShape = 0x60;      // word: end line, start line
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kCrtcPort = 0x63;         // word
constexpr std::uint16_t kLastRow = 0x84;          // rows minus one
constexpr std::uint16_t kCharacterHeight = 0x85;  // word, scan lines

// The linear address of a field.
constexpr std::uint32_t at(std::uint16_t offset) { return kBiosDataStart + offset; }

}  // namespace pc::bda
