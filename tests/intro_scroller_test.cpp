// The rolling scroller: its tables, one frame's register writes against the
// beam, the window's walk round the video ring, the text it reads and the
// keys that end it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "display/keyboard.h"
#include "display/vga.h"
#include "intro/font.h"
#include "intro/scroller.h"
#include "platform/dos/runtime.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/vga/vga.h"
#include "test_pc.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

using Lines = std::vector<std::string>;

// Fixture for tests that draw on a simulated PC. The text, glyph and scroll variables the tests
// set are globals that outlive the machine, so each test must set those it depends on. folder_ is
// declared before pc_, so it is destroyed after the machine configured from it.
class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override { boot(); }
  void TearDown() override { pc_.reset(); }

  // A fresh PC with the display as the sequence leaves it for the scroller.
  void boot() {
    // The old machine goes first, then the global glyph slots are emptied, so that no slot filled
    // under an earlier PC is carried into the new one.
    pc_.reset();
    pc::rtl::set_fatal_cleanup(nullptr);
    for (pc::rtl::HeapBlock& slot : GlyphTable) slot = {};
    pc_ = std::make_unique<TestPc>(folder_.config());
    SetGraphicsMode();
    EnterUnchainedMode();
    ClearVideoMemory();
  }

  TestFolder folder_;
  std::unique_ptr<TestPc> pc_;
};

TEST(ScrollerTables, CylinderAndRowSteps) {
  BuildCylinderTables();
  // Each pair holds a first index and the values expected from there on. Entry 0 is row 0 and
  // entry 179 is row 320, with a flat stretch at 160 in the middle.
  const std::vector<std::pair<int, std::vector<int>>> cylinder = {
      {0, {0, 21, 30, 37, 42, 47, 52, 56, 60, 63}},
      {84, {160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160}},
      {170, {257, 260, 264, 268, 273, 278, 283, 290, 299, 320}},
  };
  for (const auto& [first, values] : cylinder) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(CylinderTable[first + i], values[i]) << first + i;
    }
  }
  // These match the differences between neighbouring cylinder entries, held to 1 to 6 rows.
  // Entries 0 and 1 differ by 21, yet the step is 6, stored as 6 x 40 = 240. Seven rows would give
  // 280, too much for the 8-bit row offset register.
  const std::vector<int> first_steps = {6, 6, 6, 5, 5, 5, 4, 4, 3, 4, 3, 3, 3, 3, 2};
  const std::vector<int> last_steps = {4, 4, 5, 5, 5, 6, 6, 6};
  for (std::size_t i = 0; i < first_steps.size(); ++i) {
    EXPECT_EQ(RowStepTable[1 + i], 40 * first_steps[i]) << 1 + i;
  }
  for (std::size_t i = 0; i < last_steps.size(); ++i) {
    EXPECT_EQ(RowStepTable[172 + i], 40 * last_steps[i]) << 172 + i;
  }
  // Equal neighbours through the middle still step one row.
  for (int j = 85; j <= 95; ++j) EXPECT_EQ(RowStepTable[j], 40) << j;
  // The limits at both ends change the total, so the sum is checked by itself: 321 rows over the
  // 179 steps.
  int rows = 0;
  for (int j = 1; j <= 179; ++j) rows += RowStepTable[j] / 40;
  EXPECT_EQ(rows, 321);
}

TEST(ScrollerTables, ShadeRisesToTheMiddleAndFallsBack) {
  // The samples mirror around 89.5: pairs 1 and 178 both give 14, pairs 2 and 177 both give 15.
  // Pair 179 has its mirror at 0, which is not sampled. The peak of 58 fits the DAC's six bits.
  const std::pair<int, int> cases[] = {{1, 14},  {2, 15},   {3, 15},   {4, 16},
                                       {88, 58}, {89, 58},  {90, 58},  {91, 58},
                                       {92, 57}, {177, 15}, {178, 14}, {179, 14}};
  for (const auto& [pair, shade] : cases) EXPECT_EQ(Shade(std::uint16_t(pair)), shade) << pair;
}

// The format must take exactly one int, and its result must fit 31 characters, or snprintf cuts it
// short.
std::string hex(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST_F(ScrollerTest, OneFrameWritesTheRegistersInStepWithTheBeam) {
  // A font whose only glyph is 'X', 4 x 32, each byte its own index + 1.
  std::string font;
  for (int code = 0; code < 256; ++code) {
    // Every character has a 4-byte header, zero when it has no glyph. For X the two little-endian
    // words are 3 and 31, one less than the width and height, and 4 x 32 = 128 data bytes follow.
    font += code == 'X' ? std::string("\x03\x00\x1f\x00", 4) : std::string(4, '\0');
    if (code == 'X') {
      for (int n = 0; n < 128; ++n) font += char(n + 1);
    }
  }
  folder_.write_file("TEST.MCF", font);
  LoadFont("TEST");
  BuildCylinderTables();
  TextLineCount = 2;
  TextLines[0].clear();
  TextLines[1] = "X";
  ScrollRow = 33;  // line 1, glyph row 1
  pc::Vga& vga = pc_->machine.vga();
  // boot() has already cleared video memory, so without this marker the later check for zero would
  // pass even if the row were never cleared.
  for (int plane = 0; plane < 4; ++plane) vga.plane(plane)[33 * 80] = 0xEE;

  pc_->record();
  ScrollFrame();

  // Seven writes set up the frame: row offset 40, colour 0 black, then the start address in two
  // halves.
  Lines expected = {"outw 3d4 2813", "outb 3c8 00",   "outb 3c9 00",  "outb 3c9 00",
                    "outb 3c9 00",   "outw 3d4 0a0c", "outw 3d4 500d"};  // 33 x 80 = 0A50h
  for (int j = 1; j <= 179; ++j) {
    // Nine writes per pair. The row offset is the high byte of the word and 13h its register
    // index, so a step of 240 prints as f013. Colour 97h then gets the shade as red, and colour 0
    // gets the same shade as blue.
    const Lines pair = {hex("outw 3d4 %02x13", RowStepTable[j]),
                        "outb 3c8 97",
                        hex("outb 3c9 %02x", Shade(std::uint16_t(j))),
                        "outb 3c9 00",
                        "outb 3c9 00",
                        "outb 3c8 00",
                        "outb 3c9 00",
                        "outb 3c9 00",
                        hex("outb 3c9 %02x", Shade(std::uint16_t(j)))};
    expected.insert(expected.end(), pair.begin(), pair.end());
  }
  // After the last pair colour 0 goes black and row offset 0 repeats one row for the rest of the
  // display. Only then is video memory changed: all four planes at once for the clear, then one
  // plane at a time for the glyph.
  const Lines end = {"outb 3c8 00",   "outb 3c9 00", "outb 3c9 00", "outb 3c9 00",
                     "outw 3d4 0013", "outb 3c4 02", "outb 3c5 0f",  // ClearRow
                     "outb 3c4 02",   "outb 3c5 01", "outb 3c4 02", "outb 3c5 02",
                     "outb 3c4 02",   "outb 3c5 04", "outb 3c4 02", "outb 3c5 08"};
  expected.insert(expected.end(), end.begin(), end.end());
  ASSERT_EQ(pc_->lines(), expected);

  // Where the beam was: the frame's set-up in the vertical blanking; the red
  // of pair j at the start of scan line 2j - 2; the blue and the next pair's
  // offset in the horizontal blanking after scan line 2j - 1.
  const std::vector<pc::BusEvent>& events = pc_->events;
  const std::uint64_t frame = events[0].frame + 1;
  // Eight events, one more than the set-up: the first pair's row offset must also be written
  // before the display begins.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(events[i].frame, frame - 1);
    EXPECT_GE(events[i].line, vga.displayed_lines()) << i;
  }
  for (int j = 1; j <= 179; ++j) {
    const pc::BusEvent& red = events[7 + 9 * (j - 1) + 1];
    const pc::BusEvent& blue = events[7 + 9 * (j - 1) + 5];
    const pc::BusEvent& next_offset = events[7 + 9 * j];
    EXPECT_EQ(red.frame, frame);
    EXPECT_EQ(red.line, 2 * j - 2) << j;
    EXPECT_LT(red.dot, 80) << j;
    EXPECT_EQ(blue.line, 2 * j - 1) << j;
    EXPECT_GE(blue.dot, vga.displayed_dots()) << j;
    EXPECT_EQ(next_offset.line, 2 * j - 1) << j;
  }

  // Row 33 cleared; glyph row 1 (bytes 4..7) drawn at video row 33 + 640.
  for (int plane = 0; plane < 4; ++plane) {
    // A plane holds 80 bytes per row. Glyph row 1 has the values 5 to 8, one per plane, which
    // gives 5 + plane.
    EXPECT_EQ(vga.plane(plane)[33 * 80], 0);
    EXPECT_EQ(vga.plane(plane)[673 * 80], 5 + plane);
  }
  EXPECT_EQ(ScrollRow, 34);
  EXPECT_TRUE(pc_->machine.interrupts_enabled());
}

TEST_F(ScrollerTest, TheWindowWalksRoundTheRingAndTheCounterWraps) {
  BuildCylinderTables();
  // Two separate wraps are covered. The address wraps at 65536 bytes, in the middle of row 819,
  // while the row counter wraps at 32 rows per text line: 99 x 32 = 3168, so 3167 is followed by
  // 0.
  const struct {
    std::uint16_t lines, row, start_address, next_row;
  } cases[] = {
      {99, 0, 0, 1},
      {99, 1, 80, 2},
      {99, 819, 65520, 820},
      {99, 820, 64, 821},  // 65600 wraps at 65536
      {99, 3167, std::uint16_t(3167 * 80), 0},
      {1, 31, 31 * 80, 0},
      {0, 0, 0, 0},  // no text: the window stays at row 0
  };
  for (const auto& c : cases) {
    TextLineCount = c.lines;
    ScrollRow = c.row;
    ScrollFrame();
    EXPECT_EQ(pc_->machine.vga().start_address(), c.start_address) << c.row;
    EXPECT_EQ(ScrollRow, c.next_row) << c.row;
  }
}

TEST_F(ScrollerTest, ReadsAtMost99LinesOfAtMost24Characters) {
  std::string text = std::string(30, 'a') + "\r\n\r\n";
  for (int n = 2; n < 150; ++n) text += "LINE " + std::to_string(n) + "\r\n";
  folder_.write_file("DEMO.TXT", text);
  // The entry just past the limit is filled beforehand to show that reading empties it.
  TextLines[99] = "left over";
  ReadTextLines("DEMO.TXT");
  EXPECT_EQ(TextLineCount, 99);
  EXPECT_EQ(TextLines[0], std::string(24, 'a'));
  EXPECT_EQ(TextLines[1], "");
  EXPECT_EQ(TextLines[2], "LINE 2");
  EXPECT_EQ(TextLines[98], "LINE 98");
  EXPECT_EQ(TextLines[99], "");
  // The cycle is 99 x 32 = 3168 frames.
  BuildCylinderTables();
  ScrollRow = 3167;
  ScrollFrame();
  EXPECT_EQ(ScrollRow, 0);
}

TEST_F(ScrollerTest, EscapeOrSpaceEndsTheScrollerAtTheEndOfTheFrame) {
  const struct {
    const char* what;
    const char* text;
    std::uint8_t key;
    int press_in_frame;  // 0: down before the scroller starts
    int frames;
    // ScrollRow is a global that boot() leaves alone, so these values also require RunScroller to
    // start from row 0.
    std::uint16_t row_after;
  } cases[] = {
      {"Escape in the first frame", "ONE\r\nTWO\r\n", kScanEscape, 1, 1, 1},
      {"Space in the second frame", "ONE\r\nTWO\r\n", kScanSpace, 2, 2, 2},
      {"Space held from the start", "ONE\r\nTWO\r\n", kScanSpace, 0, 1, 1},
      {"no lines, Space in the third frame", "\x1a", kScanSpace, 3, 3, 0},
  };
  for (const auto& c : cases) {
    boot();
    folder_.write_file("DEMO.TXT", c.text);
    InstallKeyboardHandler();
    pc::Machine& machine = pc_->machine;
    std::vector<std::uint64_t> frame_starts;
    int reds = 0;
    bool pressed = false;
    if (c.press_in_frame == 0) {
      machine.keyboard().key_down(c.key);
      pressed = true;
    }
    // Presses the key when the beam reaches the middle of the cylinder.
    machine.trace().set_listener(
        [&](const pc::BusEvent& e) {
          const std::string line = pc::format_bus_event(e);
          // The high half of the start address is written once a frame, so it serves as the frame
          // counter.
          const bool start_address =
              e.kind == pc::BusEvent::Kind::out_word && e.port == 0x3D4 && (e.value & 0xFF) == 0x0C;
          if (start_address) frame_starts.push_back(e.frame);
          // Throwing from the listener is the way out of RunScroller if the key is never noticed;
          // otherwise the test would hang.
          if (frame_starts.size() > 10) throw pc::PowerOff{124};  // it ran away
          if (line != "outb 3c8 97") return;
          ++reds;
          if (!pressed && int(frame_starts.size()) == c.press_in_frame && e.line == 180) {
            machine.keyboard().key_down(c.key);
            pressed = true;
          }
        },
        false);
    try {
      RunScroller("DEMO.TXT");
    } catch (const pc::PowerOff&) {
      ADD_FAILURE() << c.what << ": still scrolling after 10 frames";
    }
    // The listener refers to locals of this loop pass, so it must be removed before they go, also
    // after a PowerOff.
    machine.trace().clear_listener();
    RestoreKeyboardHandler();

    EXPECT_EQ(int(frame_starts.size()), c.frames) << c.what;
    EXPECT_EQ(reds, 179 * c.frames) << c.what;  // the last frame ran to its end
    for (std::size_t i = 1; i < frame_starts.size(); ++i) {
      EXPECT_EQ(frame_starts[i], frame_starts[i - 1] + 1) << c.what << ": one frame a refresh";
    }
    EXPECT_EQ(ScrollRow, c.row_after) << c.what;
    EXPECT_EQ(machine.vga().crtc(0x09), 0x40) << c.what;  // 41h AND E0h
    // The row offset of 0 from the end of the last frame is still in place when the scroller
    // returns.
    EXPECT_EQ(machine.vga().crtc(0x13), 0) << c.what;
  }
}

}  // namespace
