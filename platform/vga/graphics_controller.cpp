// The graphics controller (3CEh/3CFh): the write and read logic of the CPU's
// memory window, the memory map, and text or graphics.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

void Vga::load_graphics(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (gc_[index] != value) ++render_version_;
  gc_[index] = value;
  decode_memory_window();
}

void Vga::write_graphics(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kGraphicsCount) {
    note_ignored("graphics index %02x ignored", index);
    report(File::graphics, false, port, index, value, value);
    return;
  }
  report(File::graphics, false, port, index, gc_[index], value);
  load_graphics(index, value);
}

}  // namespace pc
