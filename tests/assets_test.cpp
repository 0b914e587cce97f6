// The generated data files: their layouts as the programs read them, the
// limits the programs rely on, and that making them twice gives the same bytes.
#include "assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using assets::Bytes;

std::string read_source(const std::string& name) {
  std::ifstream in(assets::default_text_dir() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FreeType rendering is the slow part; make the font once.
const Bytes& font() {
  static const Bytes bytes = assets::make_font(assets::default_font_path());
  return bytes;
}

int u16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
int u24(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16; }

// Lines of a DOS text, split at CR LF; fails the test on a lone CR or LF.
std::vector<std::string> dos_lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at " << i;
      lines.push_back(line);
      line.clear();
      ++i;
    } else {
      EXPECT_NE(text[i], '\n') << "LF without CR at " << i;
      EXPECT_NE(text[i], 0x1A) << "end-of-file mark at " << i;
      line += static_cast<char>(text[i]);
    }
  }
  EXPECT_TRUE(line.empty()) << "the last line has no CR LF";
  return lines;
}

TEST(AssetPalette, HasSixBitEntriesWithBlackBackground) {
  const Bytes pal = assets::make_palette();
  ASSERT_EQ(pal.size(), 768u);
  EXPECT_TRUE(std::all_of(pal.begin(), pal.end(), [](std::uint8_t v) { return v <= 63; }));
  EXPECT_EQ(pal[0] + pal[1] + pal[2], 0);
  // The font's body is a red; its rim and shadow are not the background.
  const int body = assets::kFontBody * 3;
  EXPECT_GT(pal[body], 0);
  EXPECT_EQ(pal[body + 1] + pal[body + 2], 0);
  EXPECT_GT(pal[assets::kFontHighlight * 3], 48);
  EXPECT_GT(pal[assets::kFontShadow * 3 + 2], 0);
}

TEST(AssetLogo, HeaderAndPixelsFitTheSpriteFormat) {
  const Bytes logo = assets::make_logo(assets::default_font_path());
  const int width = u16(logo, 0) + 1;
  const int height = u16(logo, 2) + 1;
  EXPECT_EQ(width, 320);
  EXPECT_GE(height, 140);
  EXPECT_LE(height, 160);
  ASSERT_EQ(logo.size(), 4u + static_cast<std::size_t>(width) * height);
  EXPECT_LE(logo.size(), 65535u);

  // Every pixel is the background or a colour of the logo's ramps, and a
  // fair part of the picture is drawn.
  const auto in = [](assets::Ramp r, int v) { return v >= r.first && v < r.first + r.count; };
  int lit = 0;
  for (std::size_t i = 4; i < logo.size(); ++i) {
    const int v = logo[i];
    if (v == 0) continue;
    ++lit;
    ASSERT_TRUE(in(assets::kSkyRamp, v) || in(assets::kGoldRamp, v) || in(assets::kVioletRamp, v) ||
                in(assets::kGreyRamp, v))
        << "colour " << v << " at pixel " << i - 4;
  }
  EXPECT_GT(lit, width * height / 4);
  // The corners are background.
  EXPECT_EQ(logo[4], 0);
  EXPECT_EQ(logo[4 + width - 1], 0);
  EXPECT_EQ(logo.back(), 0);
}

TEST(AssetFont, RecordsParseExactlyToTheEnd) {
  std::size_t end = 0;
  const std::vector<assets::GlyphInfo> glyphs = assets::parse_font(font(), &end);
  EXPECT_EQ(end, font().size());
  for (int code = 0; code < 256; ++code) {
    const assets::GlyphInfo& g = glyphs[code];
    if (!g.present) {
      EXPECT_EQ(g.width, 1) << code;  // written as four zero bytes
      EXPECT_EQ(g.height, 1) << code;
      continue;
    }
    EXPECT_EQ(g.height, 32) << code;
    EXPECT_LE(g.width, 32) << code;
    EXPECT_GE(g.width, 4) << code;
    // Widths in whole steps of 4 keep every pen position on the renderer's grid.
    EXPECT_EQ(g.width % 4, 0) << code;
  }
}

TEST(AssetFont, HasTheScrollersCharactersInTheFontColours) {
  const std::vector<assets::GlyphInfo> glyphs = assets::parse_font(font());
  const std::string needed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?'-:()/&+=\"*#";
  for (char c : needed) {
    const assets::GlyphInfo& g = glyphs[static_cast<unsigned char>(c)];
    ASSERT_TRUE(g.present) << c;
    const auto first = font().begin() + static_cast<std::ptrdiff_t>(g.data_offset);
    const auto last = first + g.width * g.height;
    EXPECT_GT(std::count(first, last, assets::kFontBody), 0) << c;
    EXPECT_TRUE(std::all_of(first, last, [](std::uint8_t v) {
      return v == 0 || v == assets::kFontBody || v == assets::kFontHighlight ||
             v == assets::kFontShadow;
    })) << c;
  }
  // The blanks: the space and the full-cell blank that ends a line.
  struct Blank {
    int code, width;
  };
  for (const Blank b : {Blank{' ', assets::kSpaceWidth}, Blank{assets::kLineEndBlank, 32}}) {
    const assets::GlyphInfo& g = glyphs[b.code];
    ASSERT_TRUE(g.present) << b.code;
    EXPECT_EQ(g.width, b.width);
    const auto first = font().begin() + static_cast<std::ptrdiff_t>(g.data_offset);
    EXPECT_TRUE(
        std::all_of(first, first + g.width * g.height, [](std::uint8_t v) { return v == 0; }));
  }
}

TEST(AssetDemoText, LinesFitTheScroller) {
  const Bytes text = assets::make_demo_txt(read_source("demo_txt.txt"), font());
  const std::vector<assets::GlyphInfo> glyphs = assets::parse_font(font());
  const std::vector<std::string> lines = dos_lines(text);
  EXPECT_GE(lines.size(), 40u);
  EXPECT_LE(lines.size(), 99u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 24u) << line;
    if (line.empty()) continue;
    // Closed by the full-cell blank, whose cell still lies in the row.
    EXPECT_EQ(static_cast<std::uint8_t>(line.back()), assets::kLineEndBlank) << line;
    int width = 0;
    for (char c : line) {
      const assets::GlyphInfo& g = glyphs[static_cast<unsigned char>(c)];
      EXPECT_TRUE(g.present) << line;
      width += g.width;
    }
    EXPECT_LE(width, 320) << line;
  }
}

TEST(AssetDemoText, RefusesALineTooWideForTheScreen) {
  EXPECT_THROW(assets::make_demo_txt("WWWWWWWWWWWWWWWWWWWW\n", font()), std::runtime_error);
}

TEST(AssetInfoFile, IsDosTextOfEightyColumnsThatScrolls) {
  const Bytes nfo = assets::make_nfo(read_source("kestravo_nfo.txt"));
  ASSERT_GE(nfo.size(), 2u);
  EXPECT_EQ(nfo[nfo.size() - 2], '\r');
  EXPECT_EQ(nfo.back(), '\n');
  const std::vector<std::string> lines = dos_lines(nfo);
  EXPECT_GT(lines.size(), 25u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  // The title art is block characters.
  EXPECT_NE(std::find(nfo.begin(), nfo.end(), 0xDB), nfo.end());
}

TEST(AssetCp437, EncodesTheCharactersWeUse) {
  struct Case {
    const char* utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"Az 5!", "Az 5!"},           {"░▒▓█", "\xB0\xB1\xB2\xDB"},           {"▀▄", "\xDF\xDC"},
      {"═║╔╗", "\xCD\xBA\xC9\xBB"}, {"─│┌┐└┘", "\xC4\xB3\xDA\xBF\xC0\xD9"}, {"é∙·", "\x82\xF9\xFA"},
      {"\u00A0", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(assets::encode_cp437(c.utf8), c.cp437) << c.utf8;
  for (const char* bad : {"\xE2\x82\xAC", "\t", "\xC3"})  // euro sign, tab, cut UTF-8
    EXPECT_THROW(assets::encode_cp437(bad), std::runtime_error) << bad;
}

TEST(AssetVoc, HeaderAndBlocksLoopOneSoundForEver) {
  const Bytes voc = assets::make_voc();
  ASSERT_LT(voc.size(), 65536u);
  ASSERT_GT(voc.size(), 26u + 6 + 6 + 4 + 1);
  EXPECT_EQ(std::string(voc.begin(), voc.begin() + 20), std::string("Creative Voice File\x1A"));
  EXPECT_EQ(u16(voc, 20), 0x001A);
  EXPECT_EQ(u16(voc, 22), 0x010A);
  EXPECT_EQ(u16(voc, 24), 0x1129);

  // Repeat for ever, the sound, end of repeat, end of data.
  EXPECT_EQ(voc[26], 6);
  EXPECT_EQ(u24(voc, 27), 2);
  EXPECT_EQ(u16(voc, 30), 0xFFFF);
  ASSERT_EQ(voc[32], 1);
  const std::size_t length = static_cast<std::size_t>(u24(voc, 33));
  EXPECT_EQ(voc[36], assets::kVocTimeConstant);
  EXPECT_EQ(voc[37], 0);  // 8-bit unsigned
  const std::size_t after = 36 + length;
  ASSERT_EQ(voc.size(), after + 5);
  EXPECT_EQ(voc[after], 7);
  EXPECT_EQ(u24(voc, after + 1), 0);
  EXPECT_EQ(voc[after + 4], 0);

  // Six to eight seconds of sound, never at the limits, and no jump where
  // the loop's end meets its start.
  const std::vector<int> samples(voc.begin() + 38,
                                 voc.begin() + static_cast<std::ptrdiff_t>(after));
  const double seconds = double(samples.size()) / assets::kSampleRate;
  EXPECT_GE(seconds, 6.0);
  EXPECT_LE(seconds, 8.0);
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  EXPECT_GT(*low, 0);
  EXPECT_LT(*high, 255);
  EXPECT_GT(*high - *low, 160);  // loud enough to be heard
  EXPECT_LE(std::abs(samples.back() - samples.front()), 24);
}

// CT-VOICE.DRV is the real-mode driver's code, entered at its first byte: a
// short jump over the header to the code right behind it.
TEST(AssetDriverImage, IsCodeBehindAJumpOverTheHeader) {
  const Bytes image = assets::make_driver_image(assets::default_driver_code_path());
  ASSERT_GT(image.size(), 40u);
  EXPECT_LE(image.size(), 65535u);
  EXPECT_EQ(image[0], 0xEB);  // jmp short
  EXPECT_EQ(2 + image[1], 40);
  EXPECT_EQ(std::string(image.begin() + 2, image.begin() + 10), "KVOICDRV");
  EXPECT_EQ(image[10], 1);
  EXPECT_EQ(image[11], 0);
  const std::string description = "KESTRAVO voice driver image";
  EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 12 + description.size()), description);
  EXPECT_EQ(image[12 + description.size()], 0);
  // The far-call entry: the caller's flags kept (pushf), interrupts masked (cli).
  EXPECT_EQ(image[40], 0x9C);
  EXPECT_EQ(image[41], 0xFA);
}

TEST(AssetDriverImage, RefusesCodeWithoutItsHeader) {
  const Bytes code = assets::make_driver_image(assets::default_driver_code_path());
  EXPECT_EQ(assets::driver_image_from_code(code), code);
  const struct {
    const char* what;
    std::size_t at;  // the byte changed
  } cases[] = {
      {"no jump", 0},        {"a jump elsewhere", 1}, {"signature", 5}, {"major version", 10},
      {"minor version", 11}, {"description", 20},     {"its NUL", 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = code;
    changed[c.at] ^= 0x01;
    EXPECT_THROW(assets::driver_image_from_code(changed), std::runtime_error);
  }
  EXPECT_THROW(assets::driver_image_from_code(Bytes(code.begin(), code.begin() + 39)),
               std::runtime_error);
  Bytes too_large = code;
  too_large.resize(65536);
  EXPECT_THROW(assets::driver_image_from_code(too_large), std::runtime_error);
  too_large.resize(65535);
  EXPECT_EQ(assets::driver_image_from_code(too_large).size(), 65535u);
}

TEST(AssetGenerator, MakesTheSameBytesEveryTime) {
  const std::string font_path = assets::default_font_path();
  const std::string nfo = read_source("kestravo_nfo.txt");
  const std::string demo = read_source("demo_txt.txt");
  const std::function<Bytes()> makers[] = {
      assets::make_palette,
      [&] { return assets::make_logo(font_path); },
      [&] { return assets::make_font(font_path); },
      [&] { return assets::make_demo_txt(demo, font()); },
      [&] { return assets::make_nfo(nfo); },
      assets::make_voc,
      [] { return assets::make_driver_image(assets::default_driver_code_path()); },
  };
  for (const auto& make : makers) EXPECT_EQ(make(), make());
}

}  // namespace
