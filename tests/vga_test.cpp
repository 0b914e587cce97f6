// The emulated VGA on its own: timing, the latches, the renderer.
#include "display/vga.h"

#include <gtest/gtest.h>

#include "platform/bios/video_bios.h"
#include "test_pc.h"

using namespace display;

namespace {

// Mode 13h, unchained, one scan line per video row, row r filled with colour r.
void FillRowsWithTheirNumber(TestPc& pc, bool one_line_per_row) {
  SetGraphicsMode();
  EnterUnchainedMode();
  pc::Vga& vga = pc.machine.vga();
  if (one_line_per_row) vga.load_crtc(0x09, vga.crtc(0x09) & 0xE0);
  for (int p = 0; p < 4; ++p) {
    for (int i = 0; i < pc::Vga::kPlaneSize; ++i) vga.plane(p)[i] = std::uint8_t(i / 80);
  }
  for (int c = 0; c < 256; ++c) vga.load_dac(c, std::uint8_t(c & 63), std::uint8_t(c >> 2), 7);
}

std::uint32_t row_colour(int row) { return rgb6(row & 63, (row & 255) >> 2, 7); }

TEST(VgaTiming, BothModesRunAtTheVgaFrameRate) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  EXPECT_EQ(vga.dots_per_line(), 900);
  EXPECT_EQ(vga.displayed_dots(), 720);
  EXPECT_EQ(vga.lines_per_frame(), 449);
  EXPECT_EQ(vga.displayed_lines(), 400);
  EXPECT_NEAR(vga.frames_per_second(), 70.087, 0.001);
  SetGraphicsMode();
  EXPECT_EQ(vga.dots_per_line(), 800);
  EXPECT_EQ(vga.displayed_dots(), 640);
  EXPECT_NEAR(vga.frames_per_second(), 70.086, 0.001);
}

TEST(VgaTiming, InputStatusFollowsTheBeam) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  struct Case {
    int line, dot;
    std::uint8_t status;
  };
  const Case cases[] = {{0, 0, 0x00},     {0, 719, 0x00},  {0, 720, 0x01},  {0, 899, 0x01},
                        {399, 10, 0x00},  {400, 10, 0x01}, {411, 10, 0x01}, {412, 0, 0x09},
                        {413, 899, 0x09}, {414, 0, 0x01},  {448, 899, 0x01}};
  for (const Case& c : cases) {
    pc.run_to_next_frame_at(c.line, c.dot);
    EXPECT_EQ(vga.input_status_1(), c.status) << c.line << ":" << c.dot;
  }
}

TEST(VgaLatches, StartAddressIsTakenWhenTheFrameBegins) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, true);
  pc.machine.vga().set_rendering(true);
  pc.run_to_next_frame_at(200);
  SetStartAddress(80 * 30);  // during the display: this frame still starts at row 0
  pc.run_to_next_frame_at(0);
  EXPECT_EQ(pixel(pc.machine.vga().last_frame(), 0, 0), row_colour(0));
  pc.run_to_next_frame_at(0);
  const pc::Frame after = pc.machine.vga().last_frame();
  EXPECT_EQ(pixel(after, 0, 0), row_colour(30));
  EXPECT_EQ(pixel(after, 0, 10), row_colour(40));
}

TEST(VgaLatches, OffsetIsSampledAtEachRowAdvance) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, true);
  pc::Vga& vga = pc.machine.vga();
  vga.set_rendering(true);
  pc.run_to_next_frame_at(10, 100);
  SetRowOffset(0);  // line 10's end moves on by nothing
  pc.run_to_next_frame_at(0);
  const pc::Frame repeated = vga.last_frame();
  EXPECT_EQ(pixel(repeated, 5, 10), row_colour(10));
  EXPECT_EQ(pixel(repeated, 5, 11), row_colour(10));
  EXPECT_EQ(pixel(repeated, 5, 399), row_colour(10));
  // 240 moves on by 480 bytes, six memory rows, per displayed row.
  pc.run_to_next_frame_at(0, 100);
  SetRowOffset(240);
  pc.run_to_next_frame_at(0);
  const pc::Frame skipping = vga.last_frame();
  EXPECT_EQ(pixel(skipping, 5, 0), row_colour(0));
  EXPECT_EQ(pixel(skipping, 5, 1), row_colour(6));
  EXPECT_EQ(pixel(skipping, 5, 10), row_colour(60));
}

TEST(VgaLatches, LineCompareSplitsBelowItsScanLine) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, true);
  pc::Vga& vga = pc.machine.vga();
  SetStartAddress(80 * 100);
  SetLineCompare(150);
  const pc::Frame frame = pc.next_frame();
  EXPECT_EQ(pixel(frame, 0, 0), row_colour(100));
  EXPECT_EQ(pixel(frame, 0, 150), row_colour(250));  // the equal line is drawn as usual
  EXPECT_EQ(pixel(frame, 0, 151), row_colour(0));
  EXPECT_EQ(pixel(frame, 0, 160), row_colour(9));
  (void)vga;
}

TEST(VgaRenderer, MidLineDacWriteLandsAtItsDot) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, true);
  pc::Vga& vga = pc.machine.vga();
  vga.set_rendering(true);
  pc.run_to_next_frame_at(100, 300);
  SetDacColor(100, 63, 0, 0);
  const int dot = vga.beam().dot;
  pc.run_to_next_frame_at(0);
  const pc::Frame frame = vga.last_frame();
  EXPECT_EQ(pixel(frame, dot - 1, 100), row_colour(100));
  EXPECT_EQ(pixel(frame, dot, 100), rgb6(63, 0, 0));
  EXPECT_EQ(pixel(frame, 639, 100), rgb6(63, 0, 0));
  EXPECT_EQ(pixel(frame, 0, 99), row_colour(99));
}

TEST(VgaRenderer, TextCellFromTheCharacterRom) {
  TestPc pc;
  // 'A' yellow on blue at the top left, a line-drawing character beside it.
  pc.machine.poke(0xB8000, 'A');
  pc.machine.poke(0xB8001, 0x1E);
  pc.machine.poke(0xB8002, 0xC4);
  pc.machine.poke(0xB8003, 0x07);
  const pc::Frame frame = pc.next_frame();
  ASSERT_EQ(frame.width, 720);
  for (int row = 0; row < 16; ++row) {
    const std::uint8_t bits = pc::kCharacterRom['A' * 16 + row];
    for (int column = 0; column < 9; ++column) {
      const bool on = column < 8 && ((bits >> (7 - column)) & 1);
      EXPECT_EQ(pixel(frame, column, row), on ? rgb6(63, 63, 21) : rgb6(0, 0, 42))
          << row << ":" << column;
    }
    // Column 9 of C0h-DFh repeats column 8.
    const std::uint8_t line_bits = pc::kCharacterRom[0xC4 * 16 + row];
    EXPECT_EQ(pixel(frame, 9 + 8, row), (line_bits & 1) ? rgb6(42, 42, 42) : rgb6(0, 0, 0));
  }
}

TEST(VgaRenderer, StartAddress2048ShowsTextPage1) {
  TestPc pc;
  pc.machine.poke(0xB8000 + 4096, 0xDB);  // a full block
  pc.machine.poke(0xB8000 + 4097, 0x4F);
  SetStartAddress(2048);
  pc.next_frame();
  const pc::Frame frame = pc.next_frame();
  EXPECT_EQ(pixel(frame, 3, 3), rgb6(63, 63, 63));
  EXPECT_EQ(pixel(frame, 8, 3), rgb6(63, 63, 63));  // column 9 of a block repeats column 8
  EXPECT_EQ(pixel(frame, 9, 3), rgb6(0, 0, 0));     // the next cell of page 1 is empty
}

TEST(VgaRenderer, RowOffsetZeroRepeatsOneRowInUnchainedMode) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, false);
  SetRowOffset(0);
  const pc::Frame frame = pc.next_frame();
  for (int y : {0, 1, 2, 200, 399}) EXPECT_EQ(pixel(frame, 100, y), row_colour(0)) << y;
}

// A register's named field reads its bits from bit 0 up, replaces them
// alone, and tells a write that changed it and nothing else.
TEST(VgaRegisterFields, ReadReplaceAndTellTheirOwnBits) {
  using pc::vga::BitField;
  struct Case {
    BitField field;
    std::uint8_t value;
    unsigned of;
    unsigned replacement;
    std::uint8_t replaced;
  };
  const Case cases[] = {
      // Mode 13h's maximum scan line 41h: row scan 1, line compare bit 9 set, no double scan.
      {pc::vga::CrtcMaximumScanLine::last_row_scan, 0x41, 1, 0x1F, 0x5F},
      {pc::vga::CrtcMaximumScanLine::line_compare_bit9, 0x41, 1, 0, 0x01},
      {pc::vga::CrtcMaximumScanLine::double_scan, 0x41, 0, 1, 0xC1},
      // Mode 03h's overflow 1Fh: vertical total bit 8 set, bit 9 clear.
      {pc::vga::CrtcOverflow::vertical_total_bit8, 0x1F, 1, 0, 0x1E},
      {pc::vga::CrtcOverflow::vertical_total_bit9, 0x1F, 0, 1, 0x3F},
      {pc::vga::CrtcOverflow::line_compare_bit8, 0x1F, 1, 0, 0x0F},
      // A field's bits above its width are dropped, not carried into the next.
      {pc::vga::GcMisc::memory_map, 0x0E, 3, 0x05, 0x06},
      {pc::vga::MiscOutput::clock_select, 0x67, 1, 0, 0x63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "field at bit " << c.field.low << ", value " << std::hex << int(c.value));
    EXPECT_EQ(c.field.of(c.value), c.of);
    EXPECT_EQ(c.field.is_set(c.value), c.of != 0);
    EXPECT_EQ(c.field.with(c.value, c.replacement), c.replaced);
  }
  // A write that changed the field and another bit is not the field's alone.
  EXPECT_TRUE(pc::vga::CrtcOverflow::line_compare_bit8.only_change(0x1F, 0x0F));
  EXPECT_FALSE(pc::vga::CrtcOverflow::line_compare_bit8.only_change(0x1F, 0x0E));
  EXPECT_FALSE(pc::vga::CrtcOverflow::line_compare_bit8.only_change(0x1F, 0x1F));
}

TEST(VgaBadInput, UnknownPortsAndIndexesAreIgnoredAndNotedOnce) {
  TestPc pc;
  pc.record();
  pc::out_byte(0x123, 1);
  pc::out_byte(0x123, 2);
  pc::out_word(0x3D4, 0x5577);  // no CRTC register 77h
  pc::out_byte(0x3C4, 0x42);
  pc::out_byte(0x3C5, 0x01);
  EXPECT_EQ(pc::in_byte(0x3C5), 0xFF);
  int notes = 0;
  for (const auto& e : pc.events) notes += e.kind == pc::BusEvent::Kind::note;
  EXPECT_EQ(notes, 3);
  // Every address of the 1 MiB space can be touched.
  for (std::uint32_t segment = 0; segment < 0x10000; segment += 0x0FFF) {
    pc::write_word(std::uint16_t(segment), 0xFFFF, 0x1234);
    (void)pc::read_word(std::uint16_t(segment), 0xFFFF);
  }
}

// What the card tells an observer: each access to its ports with the
// register it reached and the value before and after, a word to an index
// port as one access of the data register, a DAC entry at its third byte.
TEST(VgaReports, EachAccessComesWithItsRegisterAndItsValueBeforeAndAfter) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  pc.record();  // the port trace alongside, as --trace has it
  std::vector<pc::VgaAccess> seen;
  pc.machine.trace().set_observer([&](const pc::BusEvent& e) {
    if (e.kind == pc::BusEvent::Kind::vga) seen.push_back(e.vga);
  });
  using File = pc::VgaAccess::File;
  const std::uint8_t attribute_index = pc::in_byte(0x3C0);
  const std::uint8_t retrace_end = vga.crtc(0x11);
  const std::uint8_t overflow = vga.crtc(0x07);
  const std::array<std::uint8_t, 3> dac7 = vga.dac(7);
  pc::out_word(0x3D4, 0x3013);  // Offset 28h to 30h
  pc::out_byte(0x3C8, 7);
  pc::out_byte(0x3C9, 1);
  pc::out_byte(0x3C9, 2);
  pc::out_byte(0x3C9, 0x43);  // six bits of it
  const std::uint8_t status = pc::in_byte(0x3DA);
  pc::out_byte(0x3C0, 0x30);
  pc::out_byte(0x3C0, 0x0C);
  pc::out_byte(0x3D4, 0x11);
  pc::out_byte(0x3D5, retrace_end | 0x80);  // protects 00h-07h
  pc::out_word(0x3D4, 0x5500);
  pc::out_word(0x3D4, 0x1F07);  // only the line compare bit goes in
  pc::out_word(0x3D4, 0x5577);  // no such register
  pc::out_byte(0x3DA, 1);       // a port that takes no writes
  pc::out_byte(0x3B4, 1);       // the other base's CRTC index

  struct Expected {
    File file;
    bool read;
    std::uint16_t port;
    int index;
    std::uint32_t old_value, new_value;
  };
  const std::uint32_t old_dac7 = std::uint32_t(dac7[0] << 16 | dac7[1] << 8 | dac7[2]);
  const Expected expected[] = {
      {File::attribute_index, true, 0x3C0, 0, attribute_index, attribute_index},
      {File::crtc, false, 0x3D4, 0x13, 0x28, 0x30},
      {File::dac_write_index, false, 0x3C8, 0, 0, 7},
      {File::dac_data, false, 0x3C9, 7, 1, 1},
      {File::dac_data, false, 0x3C9, 7, 2, 2},
      {File::dac_entry, false, 0x3C9, 7, old_dac7, 0x010203},
      {File::input_status_1, true, 0x3DA, 0, status, status},
      {File::attribute_index, false, 0x3C0, 0, attribute_index, 0x30},
      {File::attribute, false, 0x3C0, 0x10, 0x0C, 0x0C},
      {File::crtc_index, false, 0x3D4, 0, 0x13, 0x11},  // as the word above left it
      {File::crtc, false, 0x3D5, 0x11, retrace_end, retrace_end | 0x80u},
      {File::crtc, false, 0x3D4, 0x00, vga.crtc(0), vga.crtc(0)},
      {File::crtc, false, 0x3D4, 0x07, overflow, (overflow & ~0x10u) | 0x10u},
      {File::crtc, false, 0x3D4, 0x77, 0x55, 0x55},
      {File::none, false, 0x3DA, 0, 1, 1},
      {File::none, false, 0x3B4, 0, 1, 1},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Expected& e = expected[i];
    const pc::VgaAccess& a = seen[i];
    EXPECT_EQ(a.file, e.file) << i;
    EXPECT_EQ(a.read, e.read) << i;
    EXPECT_EQ(a.port, e.port) << i;
    EXPECT_EQ(a.index, e.index) << i;
    EXPECT_EQ(a.old_value, e.old_value) << i;
    EXPECT_EQ(a.new_value, e.new_value) << i;
  }
  EXPECT_EQ(vga.crtc(0x13), 0x30);
  EXPECT_EQ(vga.dac(7), (std::array<std::uint8_t, 3>{1, 2, 3}));
  // The port trace is what it was: the card's reports go to the observer alone.
  for (const pc::BusEvent& e : pc.events) EXPECT_NE(e.kind, pc::BusEvent::Kind::vga);
}

// An observer takes the card's reports for its ports and the bus's events for
// the others: the ports the card reports are the ones the bus hands it.
TEST(VgaReports, TheCardReportsExactlyThePortsItAnswers) {
  TestPc pc;
  int reports = 0;
  pc.machine.trace().set_observer(
      [&](const pc::BusEvent& e) { reports += e.kind == pc::BusEvent::Kind::vga; });
  for (std::uint16_t port = 0x3A0; port < 0x3F0; ++port) {
    reports = 0;
    pc::in_byte(port);
    EXPECT_EQ(reports, pc::vga::is_vga_port(port) ? 1 : 0) << std::hex << port;
  }
}

}  // namespace

namespace {

// Each frame that ends with a picture, by number, into `drawn`.
void CountDrawnFrames(pc::Vga& vga, std::vector<std::uint64_t>& drawn) {
  vga.set_display_end_listener([&drawn](std::uint64_t frame, const pc::Frame* picture) {
    if (picture) drawn.push_back(frame);
  });
}

}  // namespace

// The window at the DOS prompt: a frame is drawn again only when the blink
// turns or something the picture is made of was written.
TEST(VgaSkipUnchanged, DrawsOnlyAtBlinkTurnsAndAfterWrites) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  std::vector<std::uint64_t> drawn;
  CountDrawnFrames(vga, drawn);
  vga.set_rendering(true);
  vga.set_skip_unchanged(true);
  while (vga.beam().frame < 40) pc.machine.advance(100'000);
  // Frame 0 began before the skipping; the cursor's blink turns every 8 frames.
  EXPECT_EQ(drawn, (std::vector<std::uint64_t>{0, 1, 8, 16, 24, 32}));
  drawn.clear();
  pc.run_to_next_frame_at(100);
  pc::write_byte(0xB800, 0, 'K');  // a character on screen, mid-frame
  const std::uint64_t written = vga.beam().frame;
  while (vga.beam().frame < 47) pc.machine.advance(100'000);
  // Frame 40 turned the blink; 41 was written to after it began.
  EXPECT_EQ(drawn, (std::vector<std::uint64_t>{40, written + 1}));
  EXPECT_EQ(vga.last_frame().number, written + 1);
}

// A frame that began drawn and is then stopped ends without a picture, and
// the next one is drawn even when unchanged frames are skipped: the stopped
// one was never finished, so nothing was drawn to compare with.
TEST(VgaSkipUnchanged, AFrameStoppedWhileDrawnIsNotTheOneToCompareWith) {
  TestPc pc;
  pc::Vga& vga = pc.machine.vga();
  std::vector<std::uint64_t> drawn;
  CountDrawnFrames(vga, drawn);
  vga.set_rendering(true);
  pc.run_to_next_frame_at(100);
  if (((vga.beam().frame + 1) & 7) == 0) pc.run_to_next_frame_at(100);  // the blink stays
  const std::uint64_t stopped = vga.beam().frame;
  drawn.clear();
  vga.stop_drawing_this_frame();
  vga.set_skip_unchanged(true);
  while (vga.beam().frame < stopped + 2) pc.machine.advance(100'000);
  EXPECT_EQ(drawn, (std::vector<std::uint64_t>{stopped + 1}));
}

// The DAC loaded while frames are passed undrawn shows in the next drawn one.
TEST(VgaRenderer, PaletteLoadedWhileNothingIsDrawnShowsInTheNextFrame) {
  TestPc pc;
  FillRowsWithTheirNumber(pc, true);
  pc.run_to_next_frame_at(100);
  SetDacColor(7, 63, 0, 21);
  const pc::Frame frame = pc.next_frame();
  EXPECT_EQ(pixel(frame, 0, 7), rgb6(63, 0, 21));
  EXPECT_EQ(pixel(frame, 0, 8), row_colour(8));
}

// Each write mode, the rotation, the logical functions, set/reset and the
// bit mask, on offset 0 of all four planes; the latches come from offset 1,
// which holds 11h, 22h, 33h and 44h.
TEST(VgaMemory, WritesGoThroughTheGraphicsControllersSettings) {
  struct Case {
    const char* name;
    std::uint8_t write_mode, rotate_function, enable_set_reset, set_reset, bit_mask, value;
    std::array<std::uint8_t, 4> planes;
  };
  const Case cases[] = {
      {"the byte as it is", 0, 0x00, 0x00, 0x00, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"bit mask", 0, 0x00, 0x00, 0x00, 0x0F, 0xA5, {0x15, 0x25, 0x35, 0x45}},
      {"set/reset", 0, 0x00, 0x05, 0x01, 0xFF, 0xA5, {0xFF, 0xA5, 0x00, 0xA5}},
      {"rotated by 4", 0, 0x04, 0x00, 0x00, 0xFF, 0xA5, {0x5A, 0x5A, 0x5A, 0x5A}},
      {"AND", 0, 0x08, 0x00, 0x00, 0xFF, 0x0F, {0x01, 0x02, 0x03, 0x04}},
      {"OR", 0, 0x10, 0x00, 0x00, 0xFF, 0x80, {0x91, 0xA2, 0xB3, 0xC4}},
      {"XOR", 0, 0x18, 0x00, 0x00, 0xFF, 0xFF, {0xEE, 0xDD, 0xCC, 0xBB}},
      {"write mode 1: the latches", 1, 0x00, 0x00, 0x00, 0xFF, 0x00, {0x11, 0x22, 0x33, 0x44}},
      {"write mode 2: a colour", 2, 0x00, 0x00, 0x00, 0xFF, 0x05, {0xFF, 0x00, 0xFF, 0x00}},
      {"write mode 3: set/reset through the byte",
       3,
       0x00,
       0x00,
       0x03,
       0xFF,
       0xF0,
       {0xF1, 0xF2, 0x03, 0x04}},
      {"the byte as it is again", 0, 0x00, 0x00, 0x00, 0xFF, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
  };
  TestPc pc;
  SetGraphicsMode();
  EnterUnchainedMode();
  SetMapMask(0x0F);
  pc::Vga& vga = pc.machine.vga();
  const auto graphics = [](std::uint8_t index, std::uint8_t value) {
    pc::out_word(0x3CE, std::uint16_t(value << 8 | index));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int p = 0; p < 4; ++p) {
      vga.plane(p)[0] = 0;
      vga.plane(p)[1] = std::uint8_t(0x11 * (p + 1));
    }
    graphics(0x00, c.set_reset);
    graphics(0x01, c.enable_set_reset);
    graphics(0x03, c.rotate_function);
    graphics(0x05, std::uint8_t((vga.graphics(0x05) & 0xFC) | c.write_mode));
    graphics(0x08, c.bit_mask);
    pc::read_byte(0xA000, 1);  // loads the latches
    pc::write_byte(0xA000, 0, c.value);
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(vga.plane(p)[0], c.planes[std::size_t(p)]) << "plane " << p;
  }
}
