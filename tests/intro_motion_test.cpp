// The logo's motion: the start addresses of the slides, the heights of the
// squashes as the beam shows them, the wipe's bands and what it clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "display/keyboard.h"
#include "display/vga.h"
#include "intro/logo_motion.h"
#include "intro/sequence.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/dos/runtime.h"
#include "test_pc.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

using Values = std::vector<int>;

// A PC in mode 13h, unchained, with the intro's frame pacer ready.
struct MotionPc : TestPc {
  MotionPc() {
    Exiting = 0;
    KeyTable[kScanRightShift] = 0;
    pc::rtl::set_fatal_cleanup(nullptr);
    SetGraphicsMode();
    EnterUnchainedMode();
  }
  // Displayed lines counted from power-on, as WaitHorizontalBlank counts them:
  // the vertical blanking between two frames counts as nothing.
  long displayed_line(const pc::BusEvent& e) {
    return long(e.frame) * machine.vga().displayed_lines() + e.line;
  }
  // The CRT controller writes of one register, in their order.
  std::vector<const pc::BusEvent*> words_written_to(std::uint8_t index) const {
    std::vector<const pc::BusEvent*> found;
    for (const auto& e : events) {
      if (e.kind == pc::BusEvent::Kind::out_word && e.port == 0x3D4 && (e.value & 0xFF) == index) {
        found.push_back(&e);
      }
    }
    return found;
  }
  std::vector<const pc::BusEvent*> words_written(std::uint16_t value) const {
    std::vector<const pc::BusEvent*> found;
    for (const pc::BusEvent* e : words_written_to(std::uint8_t(value))) {
      if (e->value == value) found.push_back(e);
    }
    return found;
  }
};

constexpr std::uint16_t kRowOffset0 = 0x0013;
constexpr std::uint16_t kRowOffset40 = 0x2813;

Values Ramp(int first, int last, int by) {
  Values values;
  for (int v = first; by > 0 ? v <= last : v >= last; v += by) values.push_back(v);
  return values;
}

Values Joined(std::initializer_list<Values> parts) {
  Values all;
  for (const Values& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(IntroMotion, EaseTableIsTheRoundedQuarterSine) {
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(EaseTable[i], std::lround(199 * std::sin(i * std::numbers::pi / 64))) << i;
  }
  const int listed[][2] = {{0, 0}, {1, 10}, {2, 20}, {3, 29}, {30, 198}, {31, 199}};
  for (const auto& [i, value] : listed) EXPECT_EQ(EaseTable[i], value) << i;
}

TEST(IntroMotion, LogoSlideWritesOneStartAddressPerFrame) {
  struct Case {
    bool rising;
    std::uint8_t shift;
    Values first, last;
  };
  const Case cases[] = {
      {false, 0, {15920, 15840, 15760, 15600}, {1600, 800, 0}},
      {true, 1, {0, 400, 800, 1120}, {7840, 7920, 7920}},
      {true, 3, {0, 80, 160, 240, 320, 480}, {1920, 1920, 1920, 1920, 1920}},
  };
  for (const Case& c : cases) {
    MotionPc pc;
    pc.record();
    LogoSlide(c.rising, c.shift);
    Values addresses;
    std::vector<std::uint64_t> frames;
    for (std::size_t i = 0; i + 1 < pc.events.size(); ++i) {
      const pc::BusEvent& high = pc.events[i];
      const pc::BusEvent& low = pc.events[i + 1];
      if (high.port == 0x3D4 && (high.value & 0xFF) == 0x0C && (low.value & 0xFF) == 0x0D) {
        addresses.push_back((high.value & 0xFF00) | low.value >> 8);
        frames.push_back(high.frame);
      }
    }
    ASSERT_EQ(addresses.size(), 32u);
    EXPECT_EQ(Values(addresses.begin(), addresses.begin() + c.first.size()), c.first);
    EXPECT_EQ(Values(addresses.end() - c.last.size(), addresses.end()), c.last);
    // The first is written before the first wait, each other one after the next retrace.
    for (std::size_t n = 2; n < 32; ++n) EXPECT_EQ(frames[n], frames[n - 1] + 1) << n;
  }
}

// Frame by frame: the squashed band is shown on height display rows below a
// repeated row of 2 x (190 - height) + 1 scan lines, and ends near line 389.
TEST(IntroMotion, LogoStretchFramesAndHeights) {
  struct Case {
    std::uint8_t speed, minimum;
    Values heights;
    std::size_t frames;
  };
  const Case cases[] = {
      {4, 60, Joined({Ramp(182, 62, -8), {60}, Ramp(64, 188, 4), {190}}), 50},
      {3, 100, Joined({Ramp(184, 100, -6), {100}, Ramp(103, 190, 3)}), 46},
      {2, 140, Joined({Ramp(186, 142, -4), {140}, Ramp(142, 188, 2), {190}}), 38},
      {1, 180, Joined({Ramp(188, 180, -2), {180}, Ramp(181, 190, 1)}), 16},
  };
  for (const Case& c : cases) {
    MotionPc pc;
    pc.record();
    LogoStretch(c.speed, c.minimum);
    Values heights, band_ends;
    const pc::BusEvent* repeat_begins = nullptr;
    for (const pc::BusEvent* e : pc.words_written_to(0x13)) {
      if (e->value == kRowOffset0 && !repeat_begins) {
        EXPECT_EQ(e->line, 7);
        repeat_begins = e;
        band_ends.push_back(0);
      } else if (e->value == kRowOffset40 && repeat_begins) {
        heights.push_back(190 - (e->line - repeat_begins->line - 1) / 2);
        repeat_begins = nullptr;
      }
      band_ends.back() = e->line;
    }
    EXPECT_EQ(heights.size(), c.frames) << int(c.speed);
    EXPECT_EQ(heights, c.heights) << int(c.speed);
    // The squashed band ends at nearly the same scan line whatever its height.
    for (int line : band_ends) {
      EXPECT_GE(line, 388);
      EXPECT_LE(line, 390);
    }
    EXPECT_EQ(pc.machine.vga().crtc(0x13), 40);
    EXPECT_TRUE(pc.machine.interrupts_enabled());
  }
}

TEST(IntroMotion, LogoStretchAtFullHeightAdvancesOneRowPerDisplayRow) {
  MotionPc pc;
  pc.record();
  LogoStretch(0, 60);  // speed 0: one frame at height 190
  EXPECT_EQ(pc.words_written(kRowOffset0).size(), 1u);
  // Step 10, one for each of the 190 display rows, and step 12.
  const auto offsets = pc.words_written(kRowOffset40);
  ASSERT_EQ(offsets.size(), 192u);
  EXPECT_EQ(offsets.front()->line, 8);
  EXPECT_EQ(offsets.back()->line, 388);
  EXPECT_EQ(pc.words_written_to(0x13).size(), 193u);  // no advance but 40
}

TEST(IntroMotion, LogoStretchEndsAfterOneFrameWhileAKeyIsWaiting) {
  const std::uint8_t calls[][2] = {{4, 60}, {3, 100}, {2, 140}, {1, 180}};
  for (const auto& [speed, minimum] : calls) {
    MotionPc pc;
    pc.machine.keyboard_bios().type_ahead("x");
    pc.record();
    LogoStretch(speed, minimum);
    EXPECT_EQ(pc.words_written(kRowOffset0).size(), 1u) << int(speed);
    EXPECT_TRUE(pc.machine.keyboard_bios().key_waiting());
  }
}

TEST(IntroMotion, ArgumentsOutOfRangeAreRangeErrors) {
  struct Case {
    const char* what;
    std::function<void()> effect;
    std::size_t frames_begun;  // row offset 0 written before the error
  };
  const Case cases[] = {
      {"speed 128, before the first frame", [] { LogoStretch(128, 60); }, 0},
      // Held at 191: a negative count of repeated lines.
      {"minimum 191", [] { LogoStretch(1, 191); }, 1},
      // Height 20: some display rows would have to skip more than 6 video rows.
      {"minimum 20", [] { LogoStretch(127, 20); }, 1},
      // Height 0 would never finish the band: the advance overflows first.
      {"minimum 0", [] { LogoStretch(127, 0); }, 1},
      {"slide shift 8", [] { LogoSlide(true, 8); }, 0},
  };
  for (const Case& c : cases) {
    MotionPc pc;
    pc.record();
    EXPECT_EQ(exit_code_of(c.effect), 201) << c.what;
    EXPECT_EQ(pc.words_written(kRowOffset0).size(), c.frames_begun) << c.what;
  }
}

TEST(IntroMotion, LogoWipeRepeatsAGrowingBandThenClearsTheLowerRows) {
  MotionPc pc;
  for (int p = 0; p < 4; ++p) std::fill_n(pc.machine.vga().plane(p), 65536, 0xFF);
  pc.record();
  LogoWipe();
  const auto begins = pc.words_written(kRowOffset0);
  const auto ends = pc.words_written(kRowOffset40);
  ASSERT_EQ(begins.size(), 64u);
  ASSERT_EQ(ends.size(), 64u);
  for (std::size_t k = 0; k < 64; ++k) {
    EXPECT_EQ(begins[k]->line, 273) << k;
    EXPECT_EQ(pc.displayed_line(*ends[k]) - pc.displayed_line(*begins[k]), long(2 * k + 1)) << k;
  }
  // The last band runs through the vertical blanking into the next frame.
  EXPECT_EQ(ends.back()->frame, begins.back()->frame + 1);
  EXPECT_EQ(ends.back()->line, 0);

  EXPECT_EQ(pc.machine.vga().sequencer(2), 0x0F);
  for (int p = 0; p < 4; ++p) {
    const std::uint8_t* plane = pc.machine.vga().plane(p);
    EXPECT_EQ(plane[10879], 0xFF) << p;
    EXPECT_EQ(std::count(plane + 10880, plane + 21120, 0), 10240) << p;
    EXPECT_EQ(plane[21120], 0xFF) << p;
  }
}

}  // namespace
