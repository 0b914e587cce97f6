// The DAC (3C7h-3C9h) and the PEL mask (3C6h): 256 entries of three 6-bit
// colours, loaded a byte at a time through a read and a write index.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

void Vga::load_dac(int entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  ++picture_changes_;
  catch_up();
  const std::array<std::uint8_t, 3> rgb = {std::uint8_t(red & 0x3F), std::uint8_t(green & 0x3F),
                                           std::uint8_t(blue & 0x3F)};
  if (dac_[entry & 0xFF] != rgb) ++render_version_;
  dac_[entry & 0xFF] = rgb;
  if (rendering_this_frame_) {
    update_dac_rgb(entry & 0xFF);
  } else {
    dac_rgb_stale_ = true;
  }
}

void Vga::load_pending_dac_entry() {
  dac_write_step_ = 0;
  const auto packed = [](const std::array<std::uint8_t, 3>& rgb) {
    return std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
  };
  report(File::dac_entry, false, kDacDataPort, dac_write_index_, packed(dac_[dac_write_index_]),
         packed(dac_pending_));
  load_dac(dac_write_index_, dac_pending_[0], dac_pending_[1], dac_pending_[2]);
  ++dac_write_index_;
}

[[gnu::noinline]] void Vga::write_pel_mask(std::uint8_t value) {
  report(File::pel_mask, false, kPelMaskPort, 0, pel_mask_, value);
  catch_up();
  if (pel_mask_ != value) ++render_version_;
  pel_mask_ = value;
}

// Either index starts a new entry, for reading or for writing.
[[gnu::noinline]] void Vga::write_dac_index(std::uint16_t port, std::uint8_t value) {
  if (port == kDacReadIndexPort) {
    write_index(File::dac_read_index, dac_read_index_, port, value);
    dac_read_step_ = 0;
    dac_reading_ = true;
  } else {
    write_index(File::dac_write_index, dac_write_index_, port, value);
    dac_write_step_ = 0;
    dac_reading_ = false;
  }
}

}  // namespace pc
