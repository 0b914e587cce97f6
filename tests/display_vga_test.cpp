// The VGA primitives against the port trace and the picture they make.
#include <gtest/gtest.h>

#include "display/vga.h"
#include "platform/vga/vga.h"
#include "test_pc.h"

using namespace display;

namespace {

using Lines = std::vector<std::string>;

TEST(VgaPrimitives, EachOperationMakesExactlyItsAccesses) {
  struct Case {
    const char* name;
    void (*operation)();
    Lines expected;
  };
  const Case cases[] = {
      {"SetStartAddress(16000)",
       [] { SetStartAddress(16000); },
       {"outw 3d4 3e0c", "outw 3d4 800d"}},
      {"SetRowOffset(240)", [] { SetRowOffset(240); }, {"outw 3d4 f013"}},
      {"SetMapMask(0F8h)", [] { SetMapMask(0xF8); }, {"outb 3c4 02", "outb 3c5 f8"}},
      {"SetDacColor",
       [] { SetDacColor(151, 1, 2, 0x43); },
       {"outb 3c8 97", "outb 3c9 01", "outb 3c9 02", "outb 3c9 43"}},
      {"BlankScreen", [] { BlankScreen(); }, {"outb 3c4 01", "inb 3c5 00", "outb 3c5 20"}},
      {"UnblankScreen", [] { UnblankScreen(); }, {"outb 3c4 01", "inb 3c5 00", "outb 3c5 00"}},
      {"SetLineCompare(400)",
       [] { SetLineCompare(400); },
       {"outw 3d4 9018", "outb 3d4 07", "inb 3d5 1f", "outw 3d4 1f07", "outb 3d4 09", "inb 3d5 4f",
        "outw 3d4 0f09"}},
      {"SetLineCompare(0)",
       [] { SetLineCompare(0); },
       {"outw 3d4 0018", "outb 3d4 07", "inb 3d5 1f", "outw 3d4 0f07", "outb 3d4 09", "inb 3d5 4f",
        "outw 3d4 0f09"}},
  };
  for (const Case& c : cases) {
    TestPc pc;  // mode 03h, as at power-on
    pc.record(true);
    c.operation();
    EXPECT_EQ(pc.lines(), c.expected) << c.name;
  }
}

TEST(VgaPrimitives, EnterUnchainedModeChangesOnlyItsBits) {
  TestPc pc;
  SetGraphicsMode();
  pc.record(true);
  EnterUnchainedMode();
  const Lines expected = {"outb 3ce 05", "inb 3cf 40",  "outb 3cf 40", "outb 3ce 06",
                          "inb 3cf 05",  "outb 3cf 05", "outb 3c4 04", "inb 3c5 0e",
                          "outb 3c5 06", "outb 3d4 14", "inb 3d5 40",  "outb 3d5 00",
                          "outb 3d4 17", "inb 3d5 a3",  "outb 3d5 e3"};
  EXPECT_EQ(pc.lines(), expected);
}

TEST(VgaPrimitives, LineCompareKeepsTheOtherBitsAndUnmasksInterrupts) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  vga.load_crtc(0x09, 0xAF);  // other bits set, bit 6 set
  DisableInterrupts();
  SetLineCompare(400);
  EXPECT_TRUE(pc.machine.interrupts_enabled());
  EXPECT_EQ(vga.crtc(0x18), 0x90);
  EXPECT_EQ(vga.crtc(0x07), 0x1F);
  EXPECT_EQ(vga.crtc(0x09), 0xAF & ~0x40);
  EXPECT_EQ(vga.line_compare(), 400);
  SetLineCompare(0x3FF);
  EXPECT_EQ(vga.line_compare(), 0x3FF);
  EXPECT_EQ(vga.crtc(0x09), 0xEF);
  SetLineCompare(0);
  EXPECT_EQ(vga.line_compare(), 0);
  EXPECT_EQ(vga.crtc(0x07), 0x0F);
  EXPECT_EQ(vga.crtc(0x09), 0xAF);
}

TEST(VgaPrimitives, GetDacColorReturnsWhatSetDacColorWrote) {
  TestPc pc;
  for (int entry : {0, 1, 151, 255}) {
    SetDacColor(std::uint8_t(entry), 63, std::uint8_t(entry & 63), 0);
    std::uint8_t r, g, b;
    GetDacColor(std::uint8_t(entry), r, g, b);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, entry & 63);
    EXPECT_EQ(b, 0);
  }
  SetDacColor(7, 0xFF, 0x40, 0x7F);  // the DAC keeps six bits
  std::uint8_t r, g, b;
  GetDacColor(7, r, g, b);
  EXPECT_EQ(r, 63);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 63);
}

TEST(VgaPrimitives, BlankingIsABitNotACount) {
  TestPc pc;
  BlankScreen();
  BlankScreen();
  EXPECT_TRUE(pc.machine.vga().sequencer(1) & 0x20);
  const pc::Frame blank = pc.next_frame();
  for (int i = 0; i < blank.width * blank.height; ++i) ASSERT_EQ(blank.pixels[i], 0u);
  UnblankScreen();
  EXPECT_FALSE(pc.machine.vga().sequencer(1) & 0x20);
  const pc::Frame shown = pc.next_frame();
  // The DOS prompt's first character is grey on black.
  bool lit = false;
  for (int x = 0; x < 9; ++x) {
    for (int y = 0; y < 16; ++y) lit = lit || pixel(shown, x, y) == rgb6(42, 42, 42);
  }
  EXPECT_TRUE(lit);
}

TEST(VgaPrimitives, ClearVideoMemoryClearsThePlanesTheMapMaskEnables) {
  TestPc pc;
  SetGraphicsMode();
  EnterUnchainedMode();
  pc::Vga& vga = pc.machine.vga();
  for (int p = 0; p < 4; ++p) {
    for (int i = 0; i < pc::Vga::kPlaneSize; i += 997) vga.plane(p)[i] = 0x5A;
    vga.plane(p)[65535] = 0x5A;
  }
  SetMapMask(0x08);
  ClearVideoMemory();
  for (int p = 0; p < 3; ++p) EXPECT_EQ(vga.plane(p)[65535], 0x5A) << p;
  for (int i = 0; i < pc::Vga::kPlaneSize; ++i) ASSERT_EQ(vga.plane(3)[i], 0) << i;
  SetMapMask(0x0F);
  ClearVideoMemory();
  for (int p = 0; p < 4; ++p) {
    for (int i = 0; i < pc::Vga::kPlaneSize; ++i) ASSERT_EQ(vga.plane(p)[i], 0) << p << ":" << i;
  }
}

TEST(VgaPrimitives, WaitHorizontalBlankCountsScanLines) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  // From the visible part of a line: returns at the end of that same line.
  pc.run_to_next_frame_at(100, 300);
  WaitHorizontalBlank();
  pc::BeamPosition at = vga.beam();
  EXPECT_EQ(at.line, 100);
  EXPECT_GE(at.dot, vga.displayed_dots());
  EXPECT_LT(at.dot, vga.displayed_dots() + 20);
  // Right after the vertical retrace the n-th call ends displayed line n.
  for (int n : {1, 2, 274, 400}) {
    while (!(pc::in_byte(0x3DA) & 8)) {
    }
    while (pc::in_byte(0x3DA) & 8) {
    }
    for (int i = 0; i < n; ++i) WaitHorizontalBlank();
    at = vga.beam();
    EXPECT_EQ(at.line, n - 1) << n;
    EXPECT_GE(at.dot, vga.displayed_dots()) << n;
  }
  // 401 calls run through the vertical blanking into the next frame's first line.
  while (!(pc::in_byte(0x3DA) & 8)) {
  }
  while (pc::in_byte(0x3DA) & 8) {
  }
  WaitHorizontalBlank();
  const std::uint64_t frame = vga.beam().frame;
  for (int i = 1; i < 401; ++i) WaitHorizontalBlank();
  EXPECT_EQ(vga.beam().frame, frame + 1);
  EXPECT_EQ(vga.beam().line, 0);
}

}  // namespace
