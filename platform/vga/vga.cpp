// The card as a whole: its power-on state and the front end's hooks.
#include "platform/vga/vga.h"

namespace pc {

Vga::Vga(Machine& machine)
    : machine_(machine), trace_active_(machine.trace().active_flag()), card_(machine.config().vga) {
  timing_.start_address_dots = start_address_taken_at(timing_);
  for (int i = 0; i < 256; ++i) update_dac_rgb(i);
  decode_memory_window();
  decode_address_map();
  // Frame 0 begins at power-on, before a front end can ask for pictures: it
  // is drawn, so that it can be shown and saved like any other.
  rendering_wanted_ = machine.config().draw_first_frame;
  begin_frame(0);
  rendering_wanted_ = false;
}

void Vga::set_frame_listener(std::function<void(const Frame&)> listener) {
  frame_listener_ = std::move(listener);
}

void Vga::set_frame_begin_listener(std::function<void(std::uint64_t)> listener) {
  frame_begin_listener_ = std::move(listener);
}

void Vga::set_display_end_listener(std::function<void(std::uint64_t, const Frame*)> listener) {
  display_end_listener_ = std::move(listener);
}

const Frame& Vga::frame_in_progress() {
  catch_up();
  return frame_;
}

}  // namespace pc
