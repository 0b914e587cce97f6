// Palette files into the DAC, and the two fades with their arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "display/keyboard.h"
#include "display/vga.h"
#include "intro/palette.h"
#include "intro/sequence.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "test_pc.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

void ReadyForFrames() {
  Exiting = 0;
  KeyTable[kScanRightShift] = 0;
  pc::rtl::set_fatal_cleanup(nullptr);
}

std::vector<std::string> WritesTo(const TestPc& pc, const std::string& port) {
  std::vector<std::string> found;
  for (const std::string& line : pc.lines()) {
    if (line.starts_with("outb " + port)) found.push_back(line);
  }
  return found;
}

TEST(IntroPalette, LoadPaletteFileTakesExactly768Bytes) {
  struct Case {
    int file_bytes;  // -1: no file
    int exit_code;   // -1: loaded
  };
  const Case cases[] = {{768, -1}, {1000, -1}, {767, 100}, {-1, 2}};
  for (const Case& c : cases) {
    TestFolder folder;
    std::string bytes;
    for (int i = 0; i < c.file_bytes; ++i) bytes += char(i < 768 ? (i * 5 + i / 3) % 64 : 0x2A);
    if (c.file_bytes >= 0) folder.write_file("STANDARD.PAL", bytes);
    TestPc pc(folder.config());
    ReadyForFrames();
    pc.record();
    const int exit_code = exit_code_of([] { LoadPaletteFile("STANDARD"); });
    EXPECT_EQ(exit_code, c.exit_code) << c.file_bytes;
    if (c.exit_code >= 0) {
      EXPECT_TRUE(pc.machine.dos().standard_output().starts_with(
          "Runtime error " + std::string(c.exit_code == 100 ? "100" : "002") + " at "));
      EXPECT_TRUE(WritesTo(pc, "3c8").empty());
      continue;
    }
    for (int entry = 0; entry < 256; ++entry) {
      for (int component = 0; component < 3; ++component) {
        EXPECT_EQ(pc.machine.vga().dac(entry)[component], bytes[entry * 3 + component]) << entry;
      }
    }
    // Blanked while the 256 entries are written in index order.
    const auto sequencer = WritesTo(pc, "3c5");
    EXPECT_EQ(sequencer, (std::vector<std::string>{"outb 3c5 20", "outb 3c5 00"}));
    const auto indexes = WritesTo(pc, "3c8");
    ASSERT_EQ(indexes.size(), 256u);
    EXPECT_EQ(indexes.front(), "outb 3c8 00");
    EXPECT_EQ(indexes.back(), "outb 3c8 ff");
    const auto lines = pc.lines();
    const auto position = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(position("outb 3c5 20"), position("outb 3c8 00"));
    EXPECT_GT(position("outb 3c5 00"), position("outb 3c8 ff"));
  }
}

// A fade-out and a fade-in bring each component back one step dimmer: level
// 63 of 64 is the brightest either fade shows.
TEST(IntroPalette, FadesLeaveEachComponentOneStepDimmer) {
  TestPc pc;
  ReadyForFrames();
  SetDacColor(0, 42, 63, 21);
  SetDacColor(1, 0, 1, 2);
  SetDacColor(2, 0x40 | 42, 0xFF, 0x80);  // the DAC keeps the low six bits
  pc.record();
  FadeOut();
  EXPECT_EQ(WorkingPalette.Entry[0][0], 42);
  EXPECT_EQ(WorkingPalette.Entry[2][0], 42);
  EXPECT_EQ(WorkingPalette.Entry[2][1], 63);
  EXPECT_EQ(WorkingPalette.Entry[2][2], 0);
  for (int entry = 0; entry < 256; ++entry) {
    EXPECT_EQ(pc.machine.vga().dac(entry), (std::array<std::uint8_t, 3>{0, 0, 0})) << entry;
  }
  FadeIn();
  const std::array<std::uint8_t, 3> expected[] = {{41, 62, 20}, {0, 0, 1}, {41, 62, 0}};
  for (int entry = 0; entry < 3; ++entry) EXPECT_EQ(pc.machine.vga().dac(entry), expected[entry]);

  // 64 frames each way, each writing the 256 entries in index order right
  // after its retrace; the first frame out and the last frame in are level 63.
  std::vector<const pc::BusEvent*> index_writes, entry0_red;
  for (std::size_t i = 0; i < pc.events.size(); ++i) {
    const pc::BusEvent& e = pc.events[i];
    if (e.port != 0x3C8) continue;
    index_writes.push_back(&e);
    if (e.value == 0) entry0_red.push_back(&pc.events[i + 1]);
  }
  ASSERT_EQ(index_writes.size(), 128u * 256u);
  for (std::size_t frame = 0; frame < 128; ++frame) {
    const pc::BusEvent* first = index_writes[frame * 256];
    EXPECT_EQ(first->line, 414) << frame;  // the first line after the retrace
    EXPECT_EQ(first->frame, index_writes[0]->frame + frame);
    for (std::size_t entry = 0; entry < 256; ++entry) {
      EXPECT_EQ(index_writes[frame * 256 + entry]->value, entry);
      EXPECT_EQ(index_writes[frame * 256 + entry]->frame, first->frame);
    }
  }
  EXPECT_EQ(entry0_red[0]->value, 41);
  EXPECT_EQ(entry0_red[63]->value, 0);
  EXPECT_EQ(entry0_red[64]->value, 0);
  EXPECT_EQ(entry0_red[127]->value, 41);
}

}  // namespace
