// The CPU's memory window: where it lies and how it reaches the planes, as
// the sequencer and the graphics controller say; reads through the latches
// (read modes 0 and 1), writes through the four write modes, the logical
// function, the bit mask and the map mask, with chain 4 and odd/even
// addressing.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;

void Vga::decode_memory_window() {
  static constexpr std::uint32_t kWindowBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kWindowSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const unsigned map = GcMisc::memory_map.of(gc_[kGcMisc]);
  window_.base = kWindowBase[map];
  window_.size = kWindowSize[map];
  const std::uint8_t memory_mode = seq_[kSeqMemoryMode];
  window_.chain_4 = SequencerMemoryMode::chain_4.is_set(memory_mode);
  window_.odd_even_write = !SequencerMemoryMode::odd_even_off.is_set(memory_mode);
  const std::uint8_t mode = gc_[kGcMode];
  window_.odd_even_read = GcMode::odd_even.is_set(mode);
  window_.map_mask = std::uint8_t(SequencerMapMask::planes.of(seq_[kSeqMapMask]));
  window_.read_plane = int(GcReadMapSelect::plane.of(gc_[kGcReadMapSelect]));
  window_.read_compare = GcMode::read_compare.is_set(mode);
  window_.write_mode = int(GcMode::write_mode.of(mode));
  window_.rotate = int(GcDataRotate::count.of(gc_[kGcDataRotate]));
  window_.function = int(GcDataRotate::function.of(gc_[kGcDataRotate]));
  window_.plain_write = window_.write_mode == 0 && window_.rotate == 0 && window_.function == 0 &&
                        GcEnableSetReset::planes.of(gc_[kGcEnableSetReset]) == 0 &&
                        gc_[kGcBitMask] == 0xFF;
}

std::uint8_t Vga::read_memory(std::uint32_t linear) {
  if (linear < window_.base || linear >= window_.base + window_.size) return 0xFF;
  const std::uint32_t offset = linear - window_.base;
  std::uint32_t address = offset & 0xFFFF;
  int plane = window_.read_plane;
  if (window_.chain_4) {
    plane = int(offset & 3);
    address = offset & 0xFFFC;
  } else if (window_.odd_even_read) {
    plane = int((plane & 2) | (offset & 1));
    address = offset & 0xFFFE;
  }
  for (int p = 0; p < 4; ++p) latches_[std::size_t(p)] = planes_[std::size_t(p)][address];
  if (window_.read_compare) {  // read mode 1: colour compare
    std::uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
      if (!plane_bit(p).is_set(gc_[kGcColourDontCare])) continue;
      const std::uint8_t want = plane_bit(p).is_set(gc_[kGcColourCompare]) ? 0xFF : 0x00;
      result &= std::uint8_t(~(latches_[std::size_t(p)] ^ want));
    }
    return result;
  }
  return latches_[std::size_t(plane)];
}

void Vga::write_memory(std::uint32_t linear, std::uint8_t value) {
  if (linear < window_.base || linear >= window_.base + window_.size) return;
  ++picture_changes_;
  if (rendering_this_frame_) catch_up();
  const std::uint32_t offset = linear - window_.base;
  std::uint32_t address = offset & 0xFFFF;
  std::uint8_t planes = window_.map_mask;
  if (window_.chain_4) {  // the two low address bits pick the plane
    planes &= std::uint8_t(1u << (offset & 3));
    address = offset & 0xFFFC;
  } else if (window_.odd_even_write) {  // even to planes 0 and 2, odd to 1 and 3
    planes &= (offset & 1) ? 0x0A : 0x05;
    address = offset & 0xFFFE;
  }
  mark_written(address, planes);
  if (window_.plain_write) {
    for (int p = 0; p < 4; ++p) {
      if (planes & (1 << p)) planes_[std::size_t(p)][address] = value;
    }
    return;
  }
  write_through_logic(address, planes, value);
}

// The write modes, the logical function and the bit mask, with the latches.
void Vga::write_through_logic(std::uint32_t address, std::uint8_t planes, std::uint8_t value) {
  const int write_mode = window_.write_mode;
  const int rotate = window_.rotate;
  const int function = window_.function;
  const std::uint8_t rotated = std::uint8_t((value >> rotate) | (value << (8 - rotate)));
  for (int p = 0; p < 4; ++p) {
    if (!(planes & (1 << p))) continue;
    const std::size_t plane = std::size_t(p);
    // The set/reset value's bit for the plane, as a byte.
    const auto set_reset = [&] {
      return std::uint8_t(plane_bit(p).is_set(gc_[kGcSetReset]) ? 0xFF : 0x00);
    };
    std::uint8_t data;
    std::uint8_t mask = gc_[kGcBitMask];
    switch (write_mode) {
      case 1:
        planes_[plane][address] = latches_[plane];
        continue;
      case 2:
        data = plane_bit(p).is_set(value) ? 0xFF : 0x00;  // the byte's bit p, the plane's colour
        break;
      case 3:
        data = set_reset();
        mask &= rotated;
        break;
      default:
        data = plane_bit(p).is_set(gc_[kGcEnableSetReset]) ? set_reset() : rotated;
        break;
    }
    switch (function) {
      case 1:
        data &= latches_[plane];
        break;
      case 2:
        data |= latches_[plane];
        break;
      case 3:
        data ^= latches_[plane];
        break;
      default:
        break;
    }
    planes_[plane][address] = std::uint8_t((data & mask) | (latches_[plane] & std::uint8_t(~mask)));
  }
}

}  // namespace pc
