// Creative voice files as this project writes and reads them: the 26-byte
// header of version 1.10, then blocks of a type byte, a 24-bit length and
// the body. The generator, the machine's decoder and the tests share these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace formats {

constexpr std::size_t kVocHeaderSize = 26;
constexpr std::size_t kVocBlockHeaderSize = 4;

enum VocBlockType : std::uint8_t {
  kVocEnd = 0,
  kVocSoundData = 1,
  kVocContinuation = 2,
  kVocSilence = 3,
  kVocMarker = 4,
  kVocText = 5,
  kVocRepeat = 6,
  kVocEndRepeat = 7,
  kVocExtended = 8,
  kVocNewSoundData = 9,
};

// The header: the signature, the offset of the first block, version 1.10
// and its check word.
inline std::vector<std::uint8_t> voc_header() {
  constexpr std::string_view kSignature = "Creative Voice File\x1A";
  constexpr unsigned kVersion = 0x010A;
  constexpr unsigned kCheck = (~kVersion + 0x1234) & 0xFFFF;
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  for (unsigned word : {unsigned(kVocHeaderSize), kVersion, kCheck}) {
    out.push_back(std::uint8_t(word));
    out.push_back(std::uint8_t(word >> 8));
  }
  return out;
}

// One block: its type, the 24-bit length of the body, the body.
inline std::vector<std::uint8_t> voc_block(std::uint8_t type,
                                           const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out(kVocBlockHeaderSize + body.size());
  out[0] = type;
  out[1] = std::uint8_t(body.size());
  out[2] = std::uint8_t(body.size() >> 8);
  out[3] = std::uint8_t(body.size() >> 16);
  std::copy(body.begin(), body.end(), out.begin() + kVocBlockHeaderSize);
  return out;
}

}  // namespace formats
