// A PC for tests: a machine made current, a record of its bus, and helpers
// that move the beam to where a test needs it.
#pragma once

#include <vector>

#include "platform/core/machine.h"
#include "platform/core/trace.h"
#include "platform/guest/realmode.h"
#include "platform/vga/vga.h"

struct TestPc {
  explicit TestPc(const pc::MachineConfig& config = {}) : machine(config) {
    pc::set_current_machine(&machine);
  }
  ~TestPc() { pc::set_current_machine(nullptr); }

  // Records port accesses (and reads, when asked) from now on.
  void record(bool with_reads = false) {
    events.clear();
    machine.trace().set_listener([this](const pc::BusEvent& e) { events.push_back(e); },
                                 with_reads);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(pc::format_bus_event(e));
    return out;
  }

  // Lets time pass without a bus access until the beam is at (line, dot) of
  // a frame that has not begun yet.
  void run_to_next_frame_at(int line, int dot = 0) {
    pc::Vga& vga = machine.vga();
    const std::uint64_t frame = vga.beam().frame + 1;
    while (vga.beam().frame < frame) machine.advance(1000);
    while (vga.beam().line < line) machine.advance(100);
    while (vga.beam().dot < dot) machine.advance(10);
  }

  // Turns rendering on and returns the next frame drawn completely with it.
  pc::Frame next_frame() {
    pc::Vga& vga = machine.vga();
    vga.set_rendering(true);
    const std::uint64_t first = vga.beam().frame + 1;
    while (vga.last_frame().number < first || vga.last_frame().width == 0) machine.advance(100'000);
    return vga.last_frame();
  }

  pc::Machine machine;
  std::vector<pc::BusEvent> events;
};

inline std::uint32_t pixel(const pc::Frame& frame, int x, int y) {
  return frame.pixels[std::size_t(y) * frame.width + x];
}

// A 6-bit DAC colour as the renderer shows it.
inline std::uint32_t rgb6(int r, int g, int b) {
  auto w = [](int v) { return std::uint32_t((v << 2) | (v >> 4)); };
  return w(r) << 16 | w(g) << 8 | w(b);
}
