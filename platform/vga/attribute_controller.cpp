// The attribute controller (3C0h, read at 3C1h): the palette, the mode
// control and colour select, behind one port whose flip-flop takes an index
// and then its data.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

void Vga::load_attribute(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (attr_[index] != value) ++render_version_;
  attr_[index] = value;
}

void Vga::write_attribute_port(std::uint8_t value) {
  if (!attr_flip_flop_data_) {
    const std::uint8_t written = std::uint8_t(AttributeIndex::written.of(value));
    report(File::attribute_index, false, kAttributePort, 0, attr_index_, written);
    catch_up();
    if (attr_index_ != written) ++render_version_;
    attr_index_ = written;
  } else {
    const int index = int(AttributeIndex::index.of(attr_index_));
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

}  // namespace pc
