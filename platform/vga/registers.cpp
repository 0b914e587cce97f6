// The register files behind the ports: index and data ports, the DAC's
// three-step access, the attribute controller's flip-flop, and the decoding
// of what the hot paths need into plain fields when a register is written.
// Each access is reported to the trace's observer as it is decoded, before
// it takes effect.
#include <cstdio>

#include "platform/core/trace.h"
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

namespace {

// A note for the trace about an access the card ignores; kept out of the
// port handlers, which busy-wait loops enter millions of times.
[[gnu::noinline, gnu::cold]] void note_ignored(Machine& machine, const char* format,
                                               unsigned value) {
  char note[48];
  std::snprintf(note, sizeof note, format, value);
  machine.trace().note_once(note);
}

}  // namespace

void Vga::load_misc(std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (misc_ != value) ++render_version_;
  misc_ = value;
  crtc_base_ = (misc_ & kMiscColourPorts) ? kColourBase : kMonoBase;
  timing_may_have_changed();
}

void Vga::load_sequencer(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (seq_[index] != value) ++render_version_;
  seq_[index] = value;
  if (index == kSeqClocking) timing_may_have_changed();
  decode_memory_window();
}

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

void Vga::load_graphics(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (gc_[index] != value) ++render_version_;
  gc_[index] = value;
  decode_memory_window();
}

void Vga::load_attribute(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (attr_[index] != value) ++render_version_;
  attr_[index] = value;
}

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

void Vga::write_crtc(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kCrtcCount) {
    note_ignored(machine_, "crtc index %02x ignored", index);
    report(File::crtc, false, port, index, value, value);
    return;
  }
  // 11h bit 7 protects registers 00h-07h, all but the line compare bit of 07h.
  if ((crtc_[kCrtcVerticalRetraceEnd] & kRetraceEndProtect) && index <= kCrtcOverflow) {
    if (index != kCrtcOverflow) {
      report(File::crtc, false, port, index, crtc_[index], crtc_[index]);
      return;
    }
    value = std::uint8_t((crtc_[kCrtcOverflow] & ~kOverflowLineCompare8) |
                         (value & kOverflowLineCompare8));
  }
  report(File::crtc, false, port, index, crtc_[index], value);
  load_crtc(index, value);
}

void Vga::write_sequencer(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kSequencerCount) {
    note_ignored(machine_, "sequencer index %02x ignored", index);
    report(File::sequencer, false, port, index, value, value);
    return;
  }
  report(File::sequencer, false, port, index, seq_[index], value);
  load_sequencer(index, value);
}

void Vga::write_graphics(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kGraphicsCount) {
    note_ignored(machine_, "graphics index %02x ignored", index);
    report(File::graphics, false, port, index, value, value);
    return;
  }
  report(File::graphics, false, port, index, gc_[index], value);
  load_graphics(index, value);
}

void Vga::write_attribute_port(std::uint8_t value) {
  if (!attr_flip_flop_data_) {
    report(File::attribute_index, false, kAttributePort, 0, attr_index_, value & 0x3F);
    catch_up();
    if (attr_index_ != (value & 0x3F)) ++render_version_;
    attr_index_ = value & 0x3F;
  } else {
    const int index = attr_index_ & kAttrIndexMask;
    if (index < kAttributeCount) {
      report(File::attribute, false, kAttributePort, index, attr_[index], value);
      load_attribute(index, value);
    } else {
      machine_.trace().note_once("attribute index above 14h ignored");
      report(File::attribute, false, kAttributePort, index, value, value);
    }
  }
  attr_flip_flop_data_ = !attr_flip_flop_data_;
}

// 3C9h, a byte of an entry at a time: the third written loads the entry,
// and reads move on by one colour each.
void Vga::send_report(VgaAccess::File file, bool read, std::uint16_t port, int index,
                      std::uint32_t old_value, std::uint32_t new_value) {
  machine_.trace().vga_access({file, read, port, std::uint8_t(index), old_value, new_value});
}

void Vga::write_dac_data(std::uint8_t value) {
  dac_pending_[std::size_t(dac_write_step_)] = value & 0x3F;
  if (++dac_write_step_ == 3) {
    load_pending_dac_entry();
    return;
  }
  report(File::dac_data, false, kDacDataPort, dac_write_index_, value & 0x3F, value & 0x3F);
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

std::uint8_t Vga::read_dac_data() {
  const std::uint8_t value = dac_[dac_read_index_][std::size_t(dac_read_step_)];
  report(File::dac_data, true, kDacDataPort, dac_read_index_, value, value);
  if (++dac_read_step_ == 3) {
    dac_read_step_ = 0;
    ++dac_read_index_;
  }
  return value;
}

std::uint8_t Vga::read_port(std::uint16_t port) {
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + kInputStatus1Offset) {  // the busy-wait loops' port comes first
    attr_flip_flop_data_ = false;
    const std::uint8_t status = input_status_1();
    report(File::input_status_1, true, port, 0, status, status);
    return status;
  }
  // What most reads give: a register file's index or value.
  const auto answer = [&](File file, int index, std::uint8_t value) {
    report(file, true, port, index, value, value);
    return value;
  };
  if (port == crtc + kCrtcIndexOffset) return answer(File::crtc_index, 0, crtc_index_);
  if (port == crtc + kCrtcDataOffset) {
    return answer(File::crtc, crtc_index_, crtc_index_ < kCrtcCount ? crtc_[crtc_index_] : 0xFF);
  }
  switch (port) {
    case kAttributePort:
      return answer(File::attribute_index, 0, attr_index_);
    case kAttributeReadPort: {
      const int index = attr_index_ & kAttrIndexMask;
      return answer(File::attribute, index, index < kAttributeCount ? attr_[index] : 0xFF);
    }
    case kMiscWritePort:
      return answer(File::input_status_0, 0, kInputStatus0SwitchSense);
    case kSequencerIndexPort:
      return answer(File::sequencer_index, 0, seq_index_);
    case kSequencerDataPort:
      return answer(File::sequencer, seq_index_,
                    seq_index_ < kSequencerCount ? seq_[seq_index_] : 0xFF);
    case kPelMaskPort:
      return answer(File::pel_mask, 0, pel_mask_);
    case kDacReadIndexPort:
      return answer(File::dac_read_index, 0, dac_reading_ ? 0x03 : 0x00);
    case kDacWriteIndexPort:
      return answer(File::dac_write_index, 0, dac_write_index_);
    case kDacDataPort:
      return read_dac_data();
    case kMiscReadPort:
      return answer(File::misc, 0, misc_);
    case kGraphicsIndexPort:
      return answer(File::graphics_index, 0, gc_index_);
    case kGraphicsDataPort:
      return answer(File::graphics, gc_index_, gc_index_ < kGraphicsCount ? gc_[gc_index_] : 0xFF);
    default:
      break;
  }
  note_ignored(machine_, "read of port %x ignored", port);
  return answer(File::none, 0, 0xFF);
}

// Each port hands the write on to one routine and does nothing after it:
// the raster effects come here millions of times a second, and a dispatch
// that only jumps costs them least (the routines are kept out of it, or the
// registers they need would be saved on every write).
void Vga::write_port(std::uint16_t port, std::uint8_t value) {
  ++picture_changes_;
  if (port == kDacDataPort) {  // three of every four writes of a palette effect
    write_dac_data(value);
    return;
  }
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + kCrtcIndexOffset) {
    write_index(File::crtc_index, crtc_index_, port, value);
    return;
  }
  if (port == crtc + kCrtcDataOffset) {
    write_crtc(crtc_index_, value, port);
    return;
  }
  switch (port) {
    case kAttributePort:
      write_attribute_port(value);
      return;
    case kMiscWritePort:
      write_misc(value);
      return;
    case kSequencerIndexPort:
      write_index(File::sequencer_index, seq_index_, port, value);
      return;
    case kSequencerDataPort:
      write_sequencer(seq_index_, value, port);
      return;
    case kPelMaskPort:
      write_pel_mask(value);
      return;
    case kDacReadIndexPort:
    case kDacWriteIndexPort:
      write_dac_index(port, value);
      return;
    case kGraphicsIndexPort:
      write_index(File::graphics_index, gc_index_, port, value);
      return;
    case kGraphicsDataPort:
      write_graphics(gc_index_, value, port);
      return;
    default:
      write_ignored(port, value);
      return;
  }
}

// An index register takes the value as it is.
[[gnu::noinline]] void Vga::write_index(File file, std::uint8_t& index, std::uint16_t port,
                                        std::uint8_t value) {
  report(file, false, port, 0, index, value);
  index = value;
}

[[gnu::noinline]] void Vga::write_misc(std::uint8_t value) {
  report(File::misc, false, kMiscWritePort, 0, misc_, value);
  load_misc(value);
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

[[gnu::noinline]] void Vga::write_ignored(std::uint16_t port, std::uint8_t value) {
  note_ignored(machine_, "write to port %x ignored", port);
  report(File::none, false, port, 0, value, value);
}

void Vga::write_port_word(std::uint16_t port, std::uint16_t value) {
  // An index port written as a word takes the index and its data in one
  // step: one write of the data register it selects.
  const std::uint8_t index = std::uint8_t(value), data = std::uint8_t(value >> 8);
  if (port == crtc_base() + kCrtcIndexOffset) {
    ++picture_changes_;
    crtc_index_ = index;
    write_crtc(index, data, port);
  } else if (port == kSequencerIndexPort) {
    ++picture_changes_;
    seq_index_ = index;
    write_sequencer(index, data, port);
  } else if (port == kGraphicsIndexPort) {
    ++picture_changes_;
    gc_index_ = index;
    write_graphics(index, data, port);
  } else {
    write_port(port, index);
    write_port(std::uint16_t(port + 1), data);
  }
}

void Vga::decode_memory_window() {
  static constexpr std::uint32_t kWindowBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kWindowSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const int map = (gc_[kGcMisc] >> kGcMiscMemoryMapShift) & 3;
  window_.base = kWindowBase[map];
  window_.size = kWindowSize[map];
  window_.chain_4 = seq_[kSeqMemoryMode] & kSeqMemoryChain4;
  window_.odd_even_write = !(seq_[kSeqMemoryMode] & kSeqMemoryOddEvenOff);
  window_.odd_even_read = gc_[kGcMode] & kGcModeOddEven;
  window_.map_mask = seq_[kSeqMapMask] & kSeqMapMaskPlanes;
  window_.read_plane = gc_[kGcReadMapSelect] & kGcReadMapMask;
  window_.read_compare = gc_[kGcMode] & kGcModeReadCompare;
  window_.write_mode = gc_[kGcMode] & kGcModeWriteModeMask;
  window_.rotate = gc_[kGcDataRotate] & kGcRotateCountMask;
  window_.function = (gc_[kGcDataRotate] >> kGcFunctionShift) & 3;
  window_.plain_write = window_.write_mode == 0 && window_.rotate == 0 && window_.function == 0 &&
                        (gc_[kGcEnableSetReset] & 0x0F) == 0 && gc_[kGcBitMask] == 0xFF;
}

void Vga::decode_address_map() {
  if (crtc_[kCrtcUnderline] & kUnderlineDoubleWord) {
    address_map_ = {2, 0, false};
  } else if (crtc_[kCrtcModeControl] & kModeControlByteMode) {
    address_map_ = {0, 0, false};
  } else {  // word mode, MA15 or MA13 into bit 0
    address_map_ = {1, (crtc_[kCrtcModeControl] & kModeControlAddressWrap) ? 15 : 13, true};
  }
}

}  // namespace pc
