// The behaviours of the VGA card where cards differed and a program can
// see it: a machine setting (MachineConfig::vga), one per preset.
#pragma once

#include <cstdint>

namespace pc {

// When the CRT controller takes the start address (0Ch, 0Dh) for a frame.
// IBM's card takes it at the start of the vertical retrace, so a write
// after the retrace has begun shows a frame later; many later cards take
// it when the frame's display begins.
enum class StartAddressLatch : std::uint8_t {
  display_begin,  // line 0
  retrace_start,  // the first line of the vertical retrace before the frame
};

struct VgaCard {
  StartAddressLatch start_address_latch = StartAddressLatch::display_begin;
  bool operator==(const VgaCard&) const = default;
};

}  // namespace pc
