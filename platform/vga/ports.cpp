// The card's ports: which register file each access reaches, the index
// ports, the reports to the trace's observer, and the general registers
// (misc output, Input Status #0; Input Status #1 is the timing's). Each
// access is reported as it is decoded, before it takes effect.
#include <cstdio>
#include <iterator>

#include "platform/core/trace.h"
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

const char* vga::file_name(File file, bool read) {
  switch (file) {
    case File::misc:
      return "Misc output";
    case File::sequencer:
      return "Sequencer";
    case File::crtc:
      return "CRTC";
    case File::graphics:
      return "Graphics";
    case File::attribute:
      return "Attribute";
    case File::dac_entry:
      return "DAC entry";
    case File::dac_data:
      return "DAC data";
    case File::pel_mask:
      return "PEL mask";
    case File::sequencer_index:
      return "Sequencer index";
    case File::crtc_index:
      return "CRTC index";
    case File::graphics_index:
      return "Graphics index";
    case File::attribute_index:
      return "Attribute index";
    case File::dac_write_index:
      return "DAC write index";
    case File::dac_read_index:
      return read ? "DAC state" : "DAC read index";
    case File::input_status_0:
      return "Input status 0";
    case File::input_status_1:
      return "Input status 1";
    case File::none:
      break;
  }
  return nullptr;
}

bool vga::has_indexed_registers(File file) {
  return file == File::sequencer || file == File::crtc || file == File::graphics ||
         file == File::attribute;
}

const char* vga::register_name(File file, int index) {
  const auto in = [index](const auto& names) {
    return index >= 0 && std::size_t(index) < std::size(names) ? names[index] : nullptr;
  };
  switch (file) {
    case File::sequencer:
      return in(kSequencerNames);
    case File::crtc:
      return in(kCrtcNames);
    case File::graphics:
      return in(kGraphicsNames);
    case File::attribute:
      return in(kAttributeNames);
    default:
      return nullptr;
  }
}

void Vga::note_ignored(const char* format, unsigned value) {
  char note[48];
  std::snprintf(note, sizeof note, format, value);
  machine_.trace().note_once(note);
}

void Vga::send_report(VgaAccess::File file, bool read, std::uint16_t port, int index,
                      std::uint32_t old_value, std::uint32_t new_value) {
  machine_.trace().vga_access({file, read, port, std::uint8_t(index), old_value, new_value});
}

void Vga::load_misc(std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (misc_ != value) ++render_version_;
  misc_ = value;
  crtc_base_ = MiscOutput::colour_ports.is_set(misc_) ? kColourBase : kMonoBase;
  timing_may_have_changed();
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
      const int index = int(AttributeIndex::index.of(attr_index_));
      return answer(File::attribute, index, index < kAttributeCount ? attr_[index] : 0xFF);
    }
    case kMiscWritePort:
      return answer(File::input_status_0, 0, InputStatus0::switch_sense.mask());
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
  note_ignored("read of port %x ignored", port);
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

[[gnu::noinline]] void Vga::write_ignored(std::uint16_t port, std::uint8_t value) {
  note_ignored("write to port %x ignored", port);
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

}  // namespace pc
