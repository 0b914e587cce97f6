// The CRT controller (3B4h/3B5h or 3D4h/3D5h): timing, the cursor, the start
// address, the Offset, the line compare and the display's addressing. 11h
// protects 00h-07h.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

void Vga::load_crtc(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  // The start address, the Offset, the maximum scan line and the line
  // compare reach the picture only through the row counters, which each
  // line's source holds as they are.
  const bool through_row_counters = index == kCrtcStartHigh || index == kCrtcStartLow ||
                                    index == kCrtcOffset || index == kCrtcMaxScanLine ||
                                    index == kCrtcLineCompare;
  if (crtc_[index] != value && !through_row_counters) ++render_version_;
  crtc_[index] = value;
  if (index <= kCrtcOverflow ||
      (index >= kCrtcVerticalRetraceStart && index <= kCrtcVerticalDisplayEnd)) {
    timing_may_have_changed();
  }
  if (index == kCrtcUnderline || index == kCrtcModeControl) decode_address_map();
}

void Vga::write_crtc(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kCrtcCount) {
    note_ignored("crtc index %02x ignored", index);
    report(File::crtc, false, port, index, value, value);
    return;
  }
  // While protected, 00h-07h keep their values, but for 07h's line compare bit.
  if (CrtcVerticalRetraceEnd::protect.is_set(crtc_[kCrtcVerticalRetraceEnd]) &&
      index <= kCrtcOverflow) {
    if (index != kCrtcOverflow) {
      report(File::crtc, false, port, index, crtc_[index], crtc_[index]);
      return;
    }
    const BitField line_compare_bit8 = CrtcOverflow::line_compare_bit8;
    value = line_compare_bit8.with(crtc_[kCrtcOverflow], line_compare_bit8.of(value));
  }
  report(File::crtc, false, port, index, crtc_[index], value);
  load_crtc(index, value);
}

void Vga::decode_address_map() {
  const std::uint8_t mode_control = crtc_[kCrtcModeControl];
  if (CrtcUnderline::double_word.is_set(crtc_[kCrtcUnderline])) {
    address_map_ = {2, 0, false};
  } else if (CrtcModeControl::byte_mode.is_set(mode_control)) {
    address_map_ = {0, 0, false};
  } else {  // word mode, MA15 or MA13 into bit 0
    address_map_ = {1, CrtcModeControl::address_wrap.is_set(mode_control) ? 15 : 13, true};
  }
}

}  // namespace pc
