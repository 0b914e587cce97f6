// The sequencer (3C4h/3C5h): clocking, map mask, character maps and memory
// mode. The clocking reaches the timing, the rest the CPU's memory window.
#include "platform/vga/vga.h"

namespace pc {

using namespace vga;
using File = VgaAccess::File;

void Vga::load_sequencer(int index, std::uint8_t value) {
  ++picture_changes_;
  catch_up();
  if (seq_[index] != value) ++render_version_;
  seq_[index] = value;
  if (index == kSeqClocking) timing_may_have_changed();
  decode_memory_window();
}

void Vga::write_sequencer(std::uint8_t index, std::uint8_t value, std::uint16_t port) {
  if (index >= kSequencerCount) {
    note_ignored("sequencer index %02x ignored", index);
    report(File::sequencer, false, port, index, value, value);
    return;
  }
  report(File::sequencer, false, port, index, seq_[index], value);
  load_sequencer(index, value);
}

}  // namespace pc
