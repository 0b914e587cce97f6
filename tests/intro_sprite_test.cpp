// The logo sprite: loaded whole, drawn one plane at a time into unchained memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "display/vga.h"
#include "intro/sprite.h"
#include "platform/dos/runtime.h"
#include "test_pc.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

// A PC in mode 13h, unchained, its DOS current directory a fresh folder.
struct SpritePc {
  SpritePc() : pc(folder.config()) {
    pc::rtl::set_fatal_cleanup(nullptr);
    SetGraphicsMode();
    EnterUnchainedMode();
  }
  std::uint8_t plane_byte(int plane, int offset) { return pc.machine.vga().plane(plane)[offset]; }

  TestFolder folder;
  TestPc pc;
};

// A sprite image in a new block: the header, then Pixel(row, column), and
// only the first `bytes` bytes of it when asked.
pc::rtl::HeapBlock Sprite(int last_column, int last_row,
                          const std::function<std::uint8_t(int, int)>& pixel,
                          std::uint32_t bytes = 0) {
  std::string image = {char(last_column), char(last_column >> 8), char(last_row),
                       char(last_row >> 8)};
  for (int row = 0; row <= last_row; ++row) {
    for (int column = 0; column <= last_column; ++column) image += char(pixel(row, column));
  }
  if (bytes) image.resize(bytes);
  const pc::rtl::HeapBlock block = pc::rtl::get_memory(std::uint32_t(image.size()));
  std::copy(image.begin(), image.end(), block.data);
  return block;
}

TEST(IntroSprite, LoadSpriteTakesFilesUpTo65535Bytes) {
  struct Case {
    std::uint32_t bytes;
    int exit_code;  // -1: loaded
  };
  for (const Case& c : {Case{65535, -1}, Case{65536, 201}, Case{4, -1}}) {
    SpritePc sprite;
    std::string file(c.bytes, '\0');
    for (std::uint32_t i = 0; i < c.bytes; ++i) file[i] = char(i * 7);
    sprite.folder.write_file("KESTLOGO.SPR", file);
    pc::rtl::HeapBlock block;
    EXPECT_EQ(exit_code_of([&] { LoadSprite("KESTLOGO", block); }), c.exit_code) << c.bytes;
    if (c.exit_code > 0) continue;
    ASSERT_EQ(block.size, c.bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data), block.size), file);
  }
}

TEST(IntroSprite, MissingFileIsTheDosError) {
  SpritePc sprite;
  pc::rtl::HeapBlock block;
  EXPECT_EQ(exit_code_of([&] { LoadSprite("KESTLOGO", block); }), 2);
}

// 320 x 100 at x 0, y 18: row r at bytes 1440 + 80r .. 1519 + 80r of every
// plane, plane p holding pixels p, p + 4, ..., p + 316 of the row.
TEST(IntroSprite, DrawSpriteSpreadsEachRowOverThePlanes) {
  SpritePc sprite;
  const auto pixel = [](int row, int column) { return std::uint8_t(row * 3 + column); };
  DrawSprite(0, 18, Sprite(319, 99, pixel));
  for (int p = 0; p < 4; ++p) {
    for (int row = 0; row < 100; ++row) {
      for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(sprite.plane_byte(p, 1440 + 80 * row + i), pixel(row, 4 * i + p))
            << "plane " << p << " row " << row << " byte " << i;
      }
    }
    EXPECT_EQ(sprite.plane_byte(p, 1439), 0);
    EXPECT_EQ(sprite.plane_byte(p, 1440 + 8000), 0);
  }
  // Only plane 3 is left enabled, and the display window has not moved.
  EXPECT_EQ(sprite.pc.machine.vga().sequencer(2), 0x08);
  EXPECT_EQ(sprite.pc.machine.vga().start_address(), 0);
}

TEST(IntroSprite, LeftEdgeIsRoundedDownToAMultipleOf4) {
  for (std::uint16_t x : {4, 5, 6, 7}) {
    SpritePc sprite;
    DrawSprite(x, 0, Sprite(3, 0, [](int, int column) { return std::uint8_t(0x10 + column); }));
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(sprite.plane_byte(p, 0), 0) << x;
      EXPECT_EQ(sprite.plane_byte(p, 1), 0x10 + p) << x;
      EXPECT_EQ(sprite.plane_byte(p, 2), 0) << x;
    }
  }
}

// A 6-pixel-wide picture whose file ends 6 bytes short of its header's
// promise: each plane row still takes every fourth byte (running into the
// next row, as the width is not a multiple of 4), and every byte past the
// end of the block is drawn as 0.
TEST(IntroSprite, BytesPastTheEndOfTheImageAreDrawnAsZero) {
  SpritePc sprite;
  for (int p = 0; p < 4; ++p) std::fill_n(sprite.pc.machine.vga().plane(p), 65536, 0xFF);
  DrawSprite(0, 0,
             Sprite(
                 5, 2, [](int row, int column) { return 1 + 6 * row + column; }, 16));
  // Image bytes 4.. hold pixels 1..12; row r starts at image byte 4 + 6r.
  const std::uint8_t expected[3][4][2] = {
      {{1, 5}, {2, 6}, {3, 7}, {4, 8}},
      {{7, 11}, {8, 12}, {9, 0}, {10, 0}},
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (int row = 0; row < 3; ++row) {
    for (int p = 0; p < 4; ++p) {
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sprite.plane_byte(p, 80 * row + i), expected[row][p][i])
            << "row " << row << " plane " << p << " byte " << i;
      }
      EXPECT_EQ(sprite.plane_byte(p, 80 * row + 2), 0xFF);
    }
  }
}

// A row whose destination offset leaves 0..65535 is a range error before it
// is drawn; the rows before it stay.
TEST(IntroSprite, DestinationOutsideThePlanesIsARangeError) {
  struct Case {
    std::int16_t y;
    int rows_drawn;
  };
  for (const Case& c : {Case{818, 2}, Case{-1, 0}}) {
    SpritePc sprite;
    const pc::rtl::HeapBlock image = Sprite(3, 2, [](int row, int) { return 1 + row; });
    EXPECT_EQ(exit_code_of([&] { DrawSprite(0, c.y, image); }), 201) << c.y;
    for (int row = 0; row < 3; ++row) {
      const int offset = (c.y + row) * 80;
      if (offset < 0 || offset > 65535) continue;
      EXPECT_EQ(sprite.plane_byte(0, offset), row < c.rows_drawn ? 1 + row : 0) << c.y;
    }
  }
}

}  // namespace
