// The proportional font: the loader's walk over the records and its
// failures, and the renderer's placement of glyph rows in the video ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/vga.h"
#include "intro/font.h"
#include "platform/dos/dos.h"
#include "platform/dos/runtime.h"
#include "platform/vga/vga.h"
#include "test_pc.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A glyph record as the file holds it.
struct Record {
  std::uint16_t last_column = 0;
  std::uint16_t last_row = 0;
  Bytes pixels;
};

void append_record(Bytes& file, const Record& record) {
  for (std::uint16_t field : {record.last_column, record.last_row}) {
    file.push_back(std::uint8_t(field));
    file.push_back(std::uint8_t(field >> 8));
  }
  file.insert(file.end(), record.pixels.begin(), record.pixels.end());
}

// 256 records, all absent except the ones given.
Bytes font_file(const std::vector<std::pair<int, Record>>& glyphs) {
  Bytes file;
  for (int code = 0; code < 256; ++code) {
    Record record;
    for (const auto& [glyph_code, glyph] : glyphs) {
      if (glyph_code == code) record = glyph;
    }
    append_record(file, record);
  }
  return file;
}

// The pixel bytes of a glyph w x h, each non-zero and telling its index.
Bytes numbered_pixels(int count) {
  Bytes pixels(std::size_t(count), 0);
  for (int n = 0; n < count; ++n) pixels[n] = std::uint8_t(n % 250 + 1);
  return pixels;
}

constexpr int kWide = 'W';  // a 10 x 32 glyph in the drawing tests
const Bytes kWidePixels = numbered_pixels(10 * 32);

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::rtl::set_fatal_cleanup(nullptr);
    for (pc::rtl::HeapBlock& slot : GlyphTable) slot = {};
    pc_ = std::make_unique<TestPc>(folder_.config());
  }
  void TearDown() override {
    for (pc::rtl::HeapBlock& slot : GlyphTable) slot = {};
    pc_.reset();
  }

  // Unchained mode 13h with the 10 x 32 glyph loaded and memory filled with
  // EEh, so that every byte the renderer writes shows.
  void prepare_drawing() {
    folder_.write_file("TEST.MCF", font_file({{kWide, {9, 31, kWidePixels}}}));
    LoadFont("TEST");
    SetGraphicsMode();
    EnterUnchainedMode();
    for (int plane = 0; plane < 4; ++plane) {
      std::fill_n(pc_->machine.vga().plane(plane), pc::Vga::kPlaneSize, 0xEE);
    }
  }

  std::uint8_t plane_byte(int plane, int offset) {
    return pc_->machine.vga().plane(plane)[offset & 0xFFFF];
  }
  // Pixel x of video row y of the ring.
  std::uint8_t video_pixel(int x, int y) { return plane_byte(x % 4, y * 80 + x / 4); }

  TestFolder folder_;
  std::unique_ptr<TestPc> pc_;
};

TEST_F(FontTest, AbsentGlyphsTakeOnlyTheirHeader) {
  const struct {
    const char* what;
    std::uint16_t last_column, last_row;
    std::uint32_t record_size;  // 0: absent
  } cases[] = {
      {"all zero", 0, 0, 0},
      {"one pixel wide", 0, 7, 0},
      {"one pixel high", 9, 0, 0},
      {"product 32768, negative", 256, 128, 0},
      {"product 65536, zero", 256, 256, 0},
      {"2 x 3", 1, 2, 10},
      // 98301 mod 65536 = 32765 is present; 4 x 32768 + 4 wraps to a bare header.
      {"product 32765, size wraps to 4", 3, 32767, 4},
  };
  const Bytes follower_pixels = {11, 12, 13, 14};
  for (const auto& c : cases) {
    // The case's header at 'A', the 2 x 2 glyph 'B' right after its record.
    const int pixel_count = c.record_size == 0 ? 0 : int(c.record_size) - 4;
    const Record tested{c.last_column, c.last_row, numbered_pixels(pixel_count)};
    Bytes file = font_file({{'A', tested}, {'B', {1, 1, follower_pixels}}});
    file.insert(file.end(), {0xFF, 0xFF, 0xFF});  // after the 256th record: never read
    folder_.write_file("TEST.MCF", file);
    LoadFont("TEST");

    const pc::rtl::HeapBlock& a = GlyphTable[std::size_t{'A'}];
    EXPECT_EQ(a.size, c.record_size) << c.what;
    if (c.record_size != 0) {
      EXPECT_EQ(pc::rtl::byte_at(a, 0) | pc::rtl::byte_at(a, 1) << 8, c.last_column) << c.what;
      EXPECT_EQ(pc::rtl::byte_at(a, 2) | pc::rtl::byte_at(a, 3) << 8, c.last_row) << c.what;
      for (std::size_t n = 0; n < tested.pixels.size(); ++n) {
        EXPECT_EQ(pc::rtl::byte_at(a, 4 + n), tested.pixels[n]) << c.what << " byte " << n;
      }
    }
    const pc::rtl::HeapBlock& b = GlyphTable[std::size_t{'B'}];
    ASSERT_EQ(b.size, 8u) << c.what;
    for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ(pc::rtl::byte_at(b, 4 + n), follower_pixels[n]);
    for (int code = 0; code < 256; ++code) {
      if (code != 'A' && code != 'B') {
        EXPECT_EQ(GlyphTable[code].size, 0u) << code;
      }
    }
  }
}

TEST_F(FontTest, FailuresEndTheProgramWithTheirNumbers) {
  const Bytes absent(4, 0);
  auto records_then = [&](int absent_records, const Bytes& tail) {
    Bytes file;
    for (int i = 0; i < absent_records; ++i) file.insert(file.end(), absent.begin(), absent.end());
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  };
  const struct {
    const char* what;
    Bytes file;  // empty: no file
    int exit_code;
  } cases[] = {
      {"no file", {}, 2},
      {"last header short", records_then(255, {0, 0, 0}), 100},
      {"last glyph one byte short", records_then(255, {1, 0, 1, 0, 5, 6, 7}), 100},
      {"LastRow 32768", records_then(0, {0, 0, 0x00, 0x80}), 201},
      // 255 x 127 = 32385 is present; 256 x 128 + 4 = 32772 is too large a record.
      {"record of 32772 bytes", records_then(0, {0xFF, 0, 0x7F, 0}), 201},
      // 32766 x 3 = 98298 leaves 32762, present; 32767 x 4 + 4 wraps to 0.
      {"record size wraps to 0", records_then(0, {0xFE, 0x7F, 3, 0}), 201},
  };
  for (const auto& c : cases) {
    fs::remove(folder_.path() / "TEST.MCF");
    if (!c.file.empty()) folder_.write_file("TEST.MCF", c.file);
    const std::size_t output_before = pc_->machine.dos().standard_output().size();
    EXPECT_EQ(exit_code_of([] { LoadFont("TEST"); }), c.exit_code) << c.what;
    char report[32];
    std::snprintf(report, sizeof report, "Runtime error %03d at ", c.exit_code);
    EXPECT_EQ(pc_->machine.dos().standard_output().substr(output_before, 21), report) << c.what;
  }
}

TEST_F(FontTest, TenPixelGlyphWritesAWholeCellAndTheNextCoversItsSpill) {
  prepare_drawing();
  // Row 5 of the glyph is data bytes 50..59; the cell goes on with 60..81.
  DrawTextRow(0, 100, 5, "W");
  for (int x = 0; x < 32; ++x) EXPECT_EQ(video_pixel(x, 105), kWidePixels[50 + x]) << x;
  EXPECT_EQ(video_pixel(32, 105), 0xEE);

  // The second glyph lands at column 8, its pen of 10 rounded down; an absent
  // glyph between them draws nothing and leaves the pen where it was.
  DrawTextRow(0, 200, 5, "W\x01W");
  for (int x = 0; x < 8; ++x) EXPECT_EQ(video_pixel(x, 205), kWidePixels[50 + x]) << x;
  for (int x = 8; x < 40; ++x) EXPECT_EQ(video_pixel(x, 205), kWidePixels[50 + x - 8]) << x;
  EXPECT_EQ(video_pixel(40, 205), 0xEE);
  EXPECT_EQ(pc_->machine.vga().sequencer(2), 0x08);  // the last plane written
}

TEST_F(FontTest, BytesPastTheRecordDrawAsZero) {
  prepare_drawing();
  // Row 31 is data bytes 310..319, the record's last; the rest of the cell is not the glyph's.
  DrawTextRow(0, 0, 31, "W");
  for (int x = 0; x < 10; ++x) EXPECT_EQ(video_pixel(x, 31), kWidePixels[310 + x]) << x;
  for (int x = 10; x < 32; ++x) EXPECT_EQ(video_pixel(x, 31), 0) << x;
  // A row below the glyph's height lies wholly outside it.
  DrawTextRow(0, 0, 40, "W");
  for (int x = 0; x < 32; ++x) EXPECT_EQ(video_pixel(x, 40), 0) << x;
}

TEST_F(FontTest, CellsContinueIntoTheNextRowAndAroundTheRing) {
  prepare_drawing();
  // From x = 300 the cell covers columns 300..319 and 0..11 of the next row.
  DrawTextRow(300, 10, 2, "W");
  for (int x = 300; x < 320; ++x) EXPECT_EQ(video_pixel(x, 12), kWidePixels[20 + x - 300]) << x;
  for (int x = 0; x < 12; ++x) EXPECT_EQ(video_pixel(x, 13), kWidePixels[40 + x]) << x;
  EXPECT_EQ(video_pixel(12, 13), 0xEE);

  // Video row 819 begins at offset 65520; from x = 48 the cell's bytes are
  // 65532..65535 and then 0..3 of each plane.
  DrawTextRow(48, 819, 0, "W");
  for (int plane = 0; plane < 4; ++plane) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(plane_byte(plane, (65532 + i) & 0xFFFF), kWidePixels[plane + 4 * i]) << plane;
    }
    EXPECT_EQ(plane_byte(plane, 65531), 0xEE);
    EXPECT_EQ(plane_byte(plane, 4), 0xEE);
  }
}

TEST_F(FontTest, GlyphRowsBeyondTheDataBoundAreARangeError) {
  prepare_drawing();
  // Row 3000 of a 10-wide glyph: plane 0 reads from 30000, plane 1 from 30001.
  EXPECT_EQ(exit_code_of([] { DrawTextRow(0, 0, 3000, "W"); }), 201);
  EXPECT_EQ(pc_->machine.vga().sequencer(2), 0x02);
}

TEST_F(FontTest, ClearRowZeroesEightyBytesOfEveryPlaneAroundTheRing) {
  prepare_drawing();
  ClearRow(819);  // offsets 65520..65535 and 0..63
  for (int plane = 0; plane < 4; ++plane) {
    for (int offset = 65520; offset < 65536 + 64; ++offset) {
      EXPECT_EQ(plane_byte(plane, offset), 0) << plane << " " << offset;
    }
    EXPECT_EQ(plane_byte(plane, 65519), 0xEE);
    EXPECT_EQ(plane_byte(plane, 64), 0xEE);
  }
  EXPECT_EQ(pc_->machine.vga().sequencer(2), 0x0F);
}

}  // namespace
