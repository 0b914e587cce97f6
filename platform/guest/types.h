// The values the guest interface passes: a real-mode far pointer and the
// processor's registers as a far call into a driver sees them. Both PCs the
// programs run on, the emulated one and a real one, share them.
#pragma once

#include <cstdint>

namespace pc {

// A real-mode far pointer.
struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  std::uint32_t linear() const { return (std::uint32_t(segment) << 4) + offset; }
  bool operator==(const FarPtr&) const = default;
};

// The processor's general registers, as far as a far call into a driver
// image sees them. They keep their values between calls, as on the CPU.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  std::uint16_t es = 0, ds = 0;
  bool carry = false;
};

}  // namespace pc
