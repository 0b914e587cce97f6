// The busy-wait primitive: wait_port_bits makes the same reads, at the same
// moments, with the same interrupts and events in between, as the loop
// `while ((in_byte(port) & mask) != wanted) {}` it stands for.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/core/machine.h"
#include "platform/core/trace.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/vga/vga.h"
#include "platform/vga/vga_registers.h"

namespace {

using pc::Ticks;

struct Wait {
  std::uint8_t mask;
  std::uint8_t wanted;
};

// Every kind of wait on Input Status #1 a program makes, and some with both
// bits (each comes in every timing of the cases below).
constexpr Wait kWaits[] = {{0x01, 0x00}, {0x01, 0x01}, {0x08, 0x08}, {0x08, 0x00},
                           {0x09, 0x09}, {0x09, 0x01}, {0x09, 0x00}, {0x01, 0x01}};

// A PC with a held key (typematic interrupts every few frames) and a trace
// with virtual-time stamps, running the same sequence of waits.
struct WaitRun {
  using Step = std::pair<std::uint32_t, Ticks>;  // reads made, time at the end
  std::vector<Step> steps;
  std::vector<std::pair<Ticks, std::string>> bus;

  WaitRun(Ticks port_ns, bool with_reads, const std::function<void(pc::Vga&)>& set_up,
          bool one_by_one, int waits) {
    pc::MachineConfig config;
    config.costs.port_ns = port_ns;
    pc::Machine machine(config);
    set_up(machine.vga());
    machine.trace().set_listener(
        [&](const pc::BusEvent& e) { bus.emplace_back(machine.now(), pc::format_bus_event(e)); },
        with_reads);
    machine.keyboard().key_down(0x1E);  // A, repeating after its delay
    for (int i = 0; i < waits; ++i) {
      const Wait wait = kWaits[i % std::size(kWaits)];
      std::uint32_t reads = 0;
      if (one_by_one) {
        do {
          ++reads;
        } while ((machine.in_byte(0x3DA) & wait.mask) != wait.wanted);
      } else {
        reads = machine.wait_port_bits(0x3DA, wait.mask, wait.wanted);
      }
      steps.push_back({reads, machine.now()});
      machine.out_byte(0x3C8, std::uint8_t(i));  // something on the bus between waits
    }
  }
};

void TextMode(pc::Vga&) {}

void GraphicsMode(pc::Vga& vga) {
  vga.load_misc(0x63);
  vga.load_sequencer(pc::vga::kSeqClocking, 0x01);
  vga.load_crtc(pc::vga::kCrtcHorizontalDisplayEnd, 0x4F);
}

// Displayed lines without horizontal blanking.
void NoHorizontalBlanking(pc::Vga& vga) { vga.load_crtc(pc::vga::kCrtcHorizontalDisplayEnd, 0x63); }

// The retrace inside the displayed lines.
void EarlyRetrace(pc::Vga& vga) {
  vga.load_crtc(pc::vga::kCrtcVerticalRetraceStart, 0x2C);  // line 300
}

TEST(PortWait, SameReadsTimesAndInterruptsAsTheLoop) {
  struct Case {
    const char* name;
    Ticks port_ns;
    void (*set_up)(pc::Vga&);
  };
  // 7000 ns a read steps over a whole horizontal blanking (6.4 us) at times.
  const Case cases[] = {{"text", 500, TextMode},
                        {"graphics", 500, GraphicsMode},
                        {"no blanking", 500, NoHorizontalBlanking},
                        {"early retrace", 500, EarlyRetrace},
                        {"slow port", 7000, TextMode},
                        {"uneven cost", 333, GraphicsMode}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Enough waits for a second and a half: the key's delay and repeats.
    const WaitRun skipped(c.port_ns, false, c.set_up, false, 400);
    const WaitRun looped(c.port_ns, false, c.set_up, true, 400);
    ASSERT_GT(skipped.steps.back().second, pc::kTicksPerSecond);
    EXPECT_EQ(skipped.steps, looped.steps);
    EXPECT_EQ(skipped.bus, looped.bus);
    // The key's interrupts came in the middle of waits (the BIOS handler's EOI).
    int eois = 0;
    for (const auto& [time, line] : skipped.bus) eois += line == "outb 20 20";
    EXPECT_GE(eois, 5);
  }
}

TEST(PortWait, TracedReadsAreTracedOneByOne) {
  const WaitRun skipped(500, true, TextMode, false, 24);
  const WaitRun looped(500, true, TextMode, true, 24);
  EXPECT_EQ(skipped.steps, looped.steps);
  EXPECT_EQ(skipped.bus, looped.bus);
  EXPECT_GT(skipped.bus.size(), 1000u);
}

}  // namespace
