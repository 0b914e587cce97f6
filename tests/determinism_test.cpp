// Virtual time only: the same input gives the same bus trace, frames and sound.
#include <gtest/gtest.h>

#include "display/keyboard.h"
#include "guest_run.h"
#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "platform/sound/sound_card.h"

using namespace display;
using namespace intro;
using namespace infoview;

namespace {

struct Record {
  std::vector<std::string> trace;
  std::vector<std::uint64_t> frames;
  std::uint64_t sound = 1469598103934665603ull;
  int exit_code = 0;
  bool operator==(const Record&) const = default;
};

Record RunRecorded(void (*program)(), std::uint8_t key, std::uint64_t key_frame) {
  Record record;
  GuestRun run;
  pc::Machine& m = run.pc.machine;
  m.trace().set_listener(
      [&](const pc::BusEvent& e) {
        record.trace.push_back(std::to_string(e.time) + " " + pc::format_bus_event(e));
      },
      false);
  run.draw_every_frame();
  m.vga().set_frame_listener([&](const pc::Frame& frame) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < frame.width * frame.height; ++i) {
      hash = (hash ^ frame.pixels[std::size_t(i)]) * 1099511628211ull;
    }
    record.frames.push_back(hash);
  });
  m.sound_card().set_output_listener([&](const std::int16_t* samples, std::size_t count, int) {
    for (std::size_t i = 0; i < count; ++i) {
      record.sound = (record.sound ^ std::uint16_t(samples[i])) * 1099511628211ull;
    }
  });
  run.press(key_frame, key);
  record.exit_code = run.run(program);
  return record;
}

TEST(Determinism, TheSameInputGivesTheSameRun) {
  struct Case {
    void (*program)();
    std::uint8_t key;
  };
  for (const Case& c : {Case{IntroProgram, kScanRightShift}, Case{InfoviewProgram, kScanEscape}}) {
    const Record first = RunRecorded(c.program, c.key, 150);
    const Record second = RunRecorded(c.program, c.key, 150);
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_GT(first.trace.size(), 1000u);
    EXPECT_GT(first.frames.size(), 200u);
    EXPECT_TRUE(first == second);
  }
}

}  // namespace
