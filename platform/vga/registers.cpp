// The register files behind the ports: index and data ports, the DAC's
// three-step access, the attribute controller's flip-flop, and the decoding
// of what the hot paths need into plain fields when a register is written.
#include <cstdio>

#include "platform/core/trace.h"
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;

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

std::uint16_t Vga::line_compare() const {
  return std::uint16_t(crtc_[kCrtcLineCompare] |
                       (crtc_[kCrtcOverflow] & kOverflowLineCompare8) << 4 |
                       (crtc_[kCrtcMaxScanLine] & kMaxScanLineCompare9) << 3);
}

void Vga::load_misc(std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  misc_ = value;
  timing_may_have_changed();
}

void Vga::load_sequencer(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  seq_[index] = value;
  if (index == kSeqClocking) timing_may_have_changed();
  decode_memory_window();
}

void Vga::load_crtc(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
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
  gc_[index] = value;
  decode_memory_window();
}

void Vga::load_attribute(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  attr_[index] = value;
}

void Vga::load_dac(int entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  ++picture_changes_;
  catch_up();
  dac_[entry & 0xFF] = {std::uint8_t(red & 0x3F), std::uint8_t(green & 0x3F),
                        std::uint8_t(blue & 0x3F)};
  update_dac_rgb(entry & 0xFF);
}

void Vga::write_crtc(std::uint8_t index, std::uint8_t value) {
  if (index >= kCrtcCount) {
    note_ignored(machine_, "crtc index %02x ignored", index);
    return;
  }
  // 11h bit 7 protects registers 00h-07h, all but the line compare bit of 07h.
  if ((crtc_[kCrtcVerticalRetraceEnd] & kRetraceEndProtect) && index <= kCrtcOverflow) {
    if (index != kCrtcOverflow) return;
    value = std::uint8_t((crtc_[kCrtcOverflow] & ~kOverflowLineCompare8) |
                         (value & kOverflowLineCompare8));
  }
  load_crtc(index, value);
}

void Vga::write_sequencer(std::uint8_t index, std::uint8_t value) {
  if (index >= kSequencerCount) {
    note_ignored(machine_, "sequencer index %02x ignored", index);
    return;
  }
  load_sequencer(index, value);
}

void Vga::write_graphics(std::uint8_t index, std::uint8_t value) {
  if (index >= kGraphicsCount) {
    note_ignored(machine_, "graphics index %02x ignored", index);
    return;
  }
  load_graphics(index, value);
}

void Vga::write_attribute_port(std::uint8_t value) {
  if (!attr_flip_flop_data_) {
    catch_up();
    attr_index_ = value & 0x3F;
  } else {
    const int index = attr_index_ & kAttrIndexMask;
    if (index < kAttributeCount) {
      load_attribute(index, value);
    } else {
      machine_.trace().note_once("attribute index above 14h ignored");
    }
  }
  attr_flip_flop_data_ = !attr_flip_flop_data_;
}

std::uint8_t Vga::read_port(std::uint16_t port) {
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + kInputStatus1Offset) {  // the busy-wait loops' port comes first
    attr_flip_flop_data_ = false;
    return input_status_1();
  }
  if (port == crtc + kCrtcIndexOffset) return crtc_index_;
  if (port == crtc + kCrtcDataOffset) return crtc_index_ < kCrtcCount ? crtc_[crtc_index_] : 0xFF;
  switch (port) {
    case kAttributePort:
      return attr_index_;
    case kAttributeReadPort:
      return (attr_index_ & kAttrIndexMask) < kAttributeCount ? attr_[attr_index_ & kAttrIndexMask]
                                                              : 0xFF;
    case kMiscWritePort:
      return kInputStatus0SwitchSense;  // input status #0
    case kSequencerIndexPort:
      return seq_index_;
    case kSequencerDataPort:
      return seq_index_ < kSequencerCount ? seq_[seq_index_] : 0xFF;
    case kPelMaskPort:
      return pel_mask_;
    case kDacReadIndexPort:
      return dac_reading_ ? 0x03 : 0x00;
    case kDacWriteIndexPort:
      return dac_write_index_;
    case kDacDataPort: {
      const std::uint8_t value = dac_[dac_read_index_][std::size_t(dac_read_step_)];
      if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case kMiscReadPort:
      return misc_;
    case kGraphicsIndexPort:
      return gc_index_;
    case kGraphicsDataPort:
      return gc_index_ < kGraphicsCount ? gc_[gc_index_] : 0xFF;
    default:
      break;
  }
  note_ignored(machine_, "read of port %x ignored", port);
  return 0xFF;
}

void Vga::write_port(std::uint16_t port, std::uint8_t value) {
  ++picture_changes_;
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + kCrtcIndexOffset) {
    crtc_index_ = value;
    return;
  }
  if (port == crtc + kCrtcDataOffset) {
    write_crtc(crtc_index_, value);
    return;
  }
  switch (port) {
    case kAttributePort:
      write_attribute_port(value);
      return;
    case kMiscWritePort:
      load_misc(value);
      return;
    case kSequencerIndexPort:
      seq_index_ = value;
      return;
    case kSequencerDataPort:
      write_sequencer(seq_index_, value);
      return;
    case kPelMaskPort:
      catch_up();
      pel_mask_ = value;
      return;
    case kDacReadIndexPort:
      dac_read_index_ = value;
      dac_read_step_ = 0;
      dac_reading_ = true;
      return;
    case kDacWriteIndexPort:
      dac_write_index_ = value;
      dac_write_step_ = 0;
      dac_reading_ = false;
      return;
    case kDacDataPort:
      dac_pending_[std::size_t(dac_write_step_)] = value & 0x3F;
      if (++dac_write_step_ == 3) {
        dac_write_step_ = 0;
        load_dac(dac_write_index_, dac_pending_[0], dac_pending_[1], dac_pending_[2]);
        ++dac_write_index_;
      }
      return;
    case kGraphicsIndexPort:
      gc_index_ = value;
      return;
    case kGraphicsDataPort:
      write_graphics(gc_index_, value);
      return;
    default:
      break;
  }
  note_ignored(machine_, "write to port %x ignored", port);
}

void Vga::write_port_word(std::uint16_t port, std::uint16_t value) {
  // An index port written as a word takes the index and its data in one step.
  write_port(port, std::uint8_t(value));
  write_port(std::uint16_t(port + 1), std::uint8_t(value >> 8));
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
