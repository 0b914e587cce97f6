// The renderer's spans: a frame drawn in pieces cut at any dot (each access
// that can change the picture catches the beam up to where it is) is the
// frame drawn in whole lines, and both are what the registers say, dot by dot.
#include <gtest/gtest.h>

#include <random>

#include "platform/vga/vga_registers.h"
#include "test_pc.h"

namespace {

using namespace pc::vga;

struct GraphicsSetup {
  const char* name;
  bool colour_256;
  bool nine_dots;
  int address_shift;  // 0 byte, 1 word (MA13 into bit 0), 2 double-word mode
  std::uint8_t pel_mask = 0xFF;
};

// The registers of a graphics mode with one scan line per row, the rows 2 x
// Offset apart, planes and DAC filled with noise.
void SetUpGraphics(pc::Vga& vga, const GraphicsSetup& setup, std::mt19937& random) {
  vga.load_misc(setup.nine_dots ? 0x67 : 0x63);
  vga.load_sequencer(kSeqClocking, setup.nine_dots ? 0x00 : 0x01);
  vga.load_graphics(kGcMisc, 0x05);
  vga.load_attribute(kAttrModeControl, setup.colour_256 ? 0x41 : 0x01);
  vga.load_attribute(kAttrColourPlaneEnable, 0x0B);
  for (int i = 0; i < 16; ++i) vga.load_attribute(i, std::uint8_t(random() & 0x3F));
  vga.load_crtc(kCrtcMaxScanLine, 0x40);  // one scan line a row, line compare bit 9 set
  vga.load_crtc(kCrtcOffset, 37);
  vga.load_crtc(kCrtcStartHigh, 0x12);
  vga.load_crtc(kCrtcStartLow, 0x34);
  vga.load_crtc(kCrtcUnderline, setup.address_shift == 2 ? 0x40 : 0x00);
  vga.load_crtc(kCrtcModeControl, setup.address_shift == 0 ? 0xE3 : 0x83);  // word: MA13
  vga.write_port(0x3C6, setup.pel_mask);
  for (int i = 0; i < 256; ++i) {
    vga.load_dac(i, std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()));
  }
  for (int p = 0; p < 4; ++p) {
    for (int a = 0; a < pc::Vga::kPlaneSize; ++a) vga.plane(p)[a] = std::uint8_t(random());
  }
}

// What the registers say the dot at (x, y) shows.
std::uint32_t ExpectedDot(const pc::Vga& vga, const GraphicsSetup& setup, int x, int y) {
  const int char_dots = setup.nine_dots ? 9 : 8;
  const int column = std::min(x % char_dots, 7);  // a ninth dot repeats the eighth
  const std::uint32_t ma = (vga.start_address() + std::uint32_t(y) * 2 * vga.crtc(kCrtcOffset) +
                            std::uint32_t(x / char_dots)) &
                           0xFFFF;
  std::uint32_t address = ma << setup.address_shift;
  if (setup.address_shift == 1) address |= (ma >> 13) & 1;
  address &= 0xFFFF;
  const auto rgb = [&](int entry) {
    const auto c = vga.dac(entry);
    return rgb6(c[0], c[1], c[2]);
  };
  if (setup.colour_256) return rgb(vga.plane(column / 2)[address] & setup.pel_mask);
  int colour = 0;
  for (int p = 0; p < 4; ++p) colour |= ((vga.plane(p)[address] >> (7 - column)) & 1) << p;
  return rgb(vga.attribute(colour & vga.attribute(kAttrColourPlaneEnable)) & 0x3F);
}

// The next frame, drawn whole lines at a time or caught up at random moments.
pc::Frame NextFrame(TestPc& pc, std::mt19937* cuts) {
  pc::Vga& vga = pc.machine.vga();
  vga.set_rendering(true);
  const std::uint64_t first = vga.beam().frame + 1;
  while (vga.last_frame().number < first) {
    pc.machine.advance(cuts ? pc::Ticks((*cuts)() % 3000) : 100'000);
    if (cuts) vga.frame_in_progress();
  }
  return vga.last_frame();
}

bool SamePicture(const pc::Frame& a, const pc::Frame& b) {
  if (a.width != b.width || a.height != b.height) return false;
  return std::equal(a.pixels.begin(), a.pixels.begin() + a.width * a.height, b.pixels.begin());
}

TEST(VgaSpans, GraphicsDotsCutAnywhereAreTheRegistersDots) {
  const GraphicsSetup setups[] = {
      {"256 colours, byte mode", true, false, 0},
      {"256 colours, word mode", true, false, 1},
      {"256 colours, double word", true, false, 2},
      {"256 colours, 9 dots", true, true, 0},
      {"16 colours, byte mode", false, false, 0},
      {"16 colours, 9 dots", false, true, 1},
      {"256 colours, double word, PEL mask 3Ch", true, false, 2, 0x3C},
      {"256 colours, word mode, PEL mask 0Fh", true, false, 1, 0x0F},
  };
  for (const GraphicsSetup& setup : setups) {
    SCOPED_TRACE(setup.name);
    TestPc pc;
    std::mt19937 random(7);
    SetUpGraphics(pc.machine.vga(), setup, random);
    NextFrame(pc, nullptr);
    const pc::Frame whole = NextFrame(pc, nullptr);
    const pc::Frame cut = NextFrame(pc, &random);
    ASSERT_EQ(whole.width, setup.nine_dots ? 720 : 640);
    EXPECT_TRUE(SamePicture(whole, cut));
    int wrong = 0;
    for (int y = 0; y < whole.height; ++y) {
      for (int x = 0; x < whole.width; ++x) {
        if (pixel(whole, x, y) != ExpectedDot(pc.machine.vga(), setup, x, y) && ++wrong <= 3) {
          ADD_FAILURE() << "dot " << x << "," << y;
        }
      }
    }
  }
}

TEST(VgaSpans, TextCutAnywhereIsTextInWholeLines) {
  for (const bool nine_dots : {true, false}) {
    SCOPED_TRACE(nine_dots ? "9 dots" : "8 dots");
    TestPc pc;
    pc::Vga& vga = pc.machine.vga();
    std::mt19937 random(11);
    if (!nine_dots) {
      vga.load_misc(0x63);
      vga.load_sequencer(kSeqClocking, 0x01);
    }
    vga.load_crtc(kCrtcCursorStart, 0x20);  // no cursor and no blink: the same in every frame
    vga.load_attribute(kAttrModeControl, 0x04);
    for (int a = 0; a < 4000; ++a) {
      vga.plane(0)[a] = std::uint8_t(random());
      vga.plane(1)[a] = std::uint8_t(random());
    }
    NextFrame(pc, nullptr);
    const pc::Frame whole = NextFrame(pc, nullptr);
    const pc::Frame cut = NextFrame(pc, &random);
    EXPECT_TRUE(SamePicture(whole, cut));
  }
}

// With two scan lines a row, the second line repeats the first unless the
// picture changed between them: a change made once the first is drawn shows
// from the second on, whether in the DAC, the PEL mask or the row's memory.
TEST(VgaSpans, ARowsSecondScanLineShowsAChangeAfterItsFirst) {
  const GraphicsSetup setup = {"256 colours, byte mode", true, false, 0};
  struct Change {
    const char* name;
    void (*make)(pc::Vga& vga);
  };
  const Change changes[] = {
      {"PEL mask", [](pc::Vga& vga) { vga.write_port(0x3C6, 0x0F); }},
      {"every DAC entry",
       [](pc::Vga& vga) {
         vga.write_port(0x3C8, 0);
         for (int i = 0; i < 3 * 256; ++i) vga.write_port(0x3C9, std::uint8_t(i * 5));
       }},
      {"the row's memory",
       [](pc::Vga& vga) {
         for (int p = 0; p < 4; ++p) {
           for (int a = 0; a < pc::Vga::kPlaneSize; ++a) vga.plane(p)[a] ^= 0x5A;
         }
       }},
  };
  constexpr int kFirstLine = 100;  // of the pair changed between
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TestPc pc;
    pc::Vga& vga = pc.machine.vga();
    std::mt19937 random(3);
    SetUpGraphics(vga, setup, random);
    vga.load_crtc(kCrtcMaxScanLine, 0x41);  // two scan lines a row
    NextFrame(pc, nullptr);
    vga.set_rendering(true);
    const std::uint64_t frame = vga.beam().frame + 1;
    const auto in_blank_after_first = [&] {
      const pc::BeamPosition beam = vga.beam();
      return beam.frame > frame ||
             (beam.frame == frame && beam.line == kFirstLine && beam.dot >= 640) ||
             (beam.frame == frame && beam.line > kFirstLine);
    };
    while (!in_blank_after_first()) pc.machine.advance(200);
    ASSERT_EQ(vga.beam().frame, frame);
    ASSERT_EQ(vga.beam().line, kFirstLine);
    vga.frame_in_progress();  // the pair's first line drawn
    std::vector<std::uint32_t> before(640);
    for (int x = 0; x < 640; ++x)
      before[std::size_t(x)] = ExpectedDot(vga, setup, x, kFirstLine / 2);
    change.make(vga);
    while (vga.last_frame().number < frame) pc.machine.advance(100'000);
    const pc::Frame& drawn = vga.last_frame();
    ASSERT_EQ(drawn.number, frame);
    GraphicsSetup after = setup;
    after.pel_mask = vga.pel_mask();
    int wrong = 0;
    for (int x = 0; x < 640; ++x) {
      if (pixel(drawn, x, kFirstLine) != before[std::size_t(x)] && ++wrong <= 3) {
        ADD_FAILURE() << "first line, dot " << x;
      }
      for (const int y : {kFirstLine + 1, kFirstLine + 2, kFirstLine + 3}) {
        if (pixel(drawn, x, y) != ExpectedDot(vga, after, x, y / 2) && ++wrong <= 3) {
          ADD_FAILURE() << "line " << y << ", dot " << x;
        }
      }
    }
  }
}

}  // namespace
