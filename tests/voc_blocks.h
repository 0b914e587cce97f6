// Voice-file blocks for tests: a type byte, the 24-bit length, the body.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> VocBlock(std::uint8_t type,
                                          const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out(4 + body.size());
  out[0] = type;
  out[1] = std::uint8_t(body.size());
  out[2] = std::uint8_t(body.size() >> 8);
  out[3] = std::uint8_t(body.size() >> 16);
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}
