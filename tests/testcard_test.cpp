// The test card's pictures, shot headless at a frame inside each phase:
// text frames 0-139, then mode 13h with the bars alone in frames 141-280,
// the split in 281-420 and the Offset stretch in 421-560.
#include "testcard/testcard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "host/output/png_writer.h"
#include "host/run/runner.h"
#include "platform/bios/video_bios.h"

using namespace testcard;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBlue = 0x0000AA;
constexpr std::uint32_t kBrightWhite = 0xFFFFFF;
constexpr std::uint32_t kYellow = 0xFFFF55;
constexpr std::uint32_t kLightRed = 0xFF5555;

class TestcardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: CTest runs the tests of this suite side by side.
    directory_ = fs::path(testing::TempDir()) / ("testcard_test_" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    host::RunOptions options;
    options.headless = true;
    for (const auto& [name, frame] : kShots) {
      options.shots.push_back({frame, (directory_ / (name + ".png")).string()});
    }
    result_ = host::run_headless(options, {"testcard", RunTestcard});
  }
  static void TearDownTestSuite() { fs::remove_all(directory_); }

  static pc::Frame shot(const std::string& name) {
    pc::Frame frame;
    std::string error;
    EXPECT_TRUE(host::read_png((directory_ / (name + ".png")).string(), frame, error)) << error;
    return frame;
  }

  static std::uint32_t dot(const pc::Frame& frame, int x, int y) {
    return frame.pixels.at(std::size_t(y) * frame.width + x);
  }

  // The colours in a text cell, 9 dots by 16 lines.
  static std::map<std::uint32_t, int> cell_colours(const pc::Frame& frame, int column, int row) {
    std::map<std::uint32_t, int> colours;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 9; ++x) ++colours[dot(frame, 9 * column + x, 16 * row + y)];
    }
    return colours;
  }

  // How many scan lines in a row around `line` show the same colour at `x`.
  static int run_length(const pc::Frame& frame, int x, int line) {
    const std::uint32_t colour = dot(frame, x, line);
    int first = line, last = line;
    while (first > 0 && dot(frame, x, first - 1) == colour) --first;
    while (last + 1 < frame.height && dot(frame, x, last + 1) == colour) ++last;
    return last - first + 1;
  }

  static inline const std::map<std::string, std::uint64_t> kShots = {{"text_blink_on", 70},
                                                                     {"text_blink_off", 80},
                                                                     {"bars", 210},
                                                                     {"split", 350},
                                                                     {"stretch", 490}};
  static inline fs::path directory_;
  static inline host::RunResult result_;
};

TEST_F(TestcardTest, EndsInTextModeWithExitCodeZero) {
  EXPECT_TRUE(result_.program_ended);
  EXPECT_EQ(result_.exit_status, 0);
  EXPECT_GT(result_.frames, 560u);
}

TEST_F(TestcardTest, CharacterChartDrawsTheRomGlyphsInTheirAttribute) {
  const pc::Frame text = shot("text_blink_on");
  ASSERT_EQ(text.width, 720);
  // Code c sits at column 3 + 2 (c mod 16), row 3 + c div 16, bright white on blue.
  for (const int code : {0x41, 0x03, 0xC4, 0xDB, 0xB3}) {
    const int column = 3 + 2 * (code % 16), row = 3 + code / 16;
    for (int y = 0; y < 16; ++y) {
      const std::uint8_t bits = pc::kCharacterRom[code * 16 + y];
      for (int x = 0; x < 8; ++x) {
        const bool on = bits & (0x80 >> x);
        EXPECT_EQ(dot(text, 9 * column + x, 16 * row + y), on ? kBrightWhite : kBlue)
            << std::hex << code << " " << x << "," << y;
      }
      // Line-drawing characters C0h-DFh continue into the ninth column.
      const bool ninth = code >= 0xC0 && code <= 0xDF && (bits & 1);
      EXPECT_EQ(dot(text, 9 * column + 8, 16 * row + y), ninth ? kBrightWhite : kBlue)
          << std::hex << code << " " << y;
    }
  }
}

TEST_F(TestcardTest, AttributeChartShowsColoursAndBlink) {
  const pc::Frame on = shot("text_blink_on");
  const pc::Frame off = shot("text_blink_off");
  // Attribute a at column 40 + 2 (a mod 16), row 3 + a div 16, showing its number.
  const auto column_of = [](int attribute) { return 40 + 2 * (attribute % 16); };
  const auto row_of = [](int attribute) { return 3 + attribute / 16; };
  for (const pc::Frame* frame : {&on, &off}) {
    const auto steady = cell_colours(*frame, column_of(0x1E), row_of(0x1E));
    EXPECT_EQ(steady.size(), 2u);
    EXPECT_GT(steady.count(kYellow), 0u);
    EXPECT_GT(steady.count(kBlue), 0u);
  }
  // 9Ch: light red on blue, blinking; the background stays.
  const auto shown = cell_colours(on, column_of(0x9C), row_of(0x9C));
  EXPECT_GT(shown.count(kLightRed), 0u);
  const auto hidden = cell_colours(off, column_of(0x9C), row_of(0x9C));
  EXPECT_EQ(hidden, (std::map<std::uint32_t, int>{{kBlue, 9 * 16}}));
}

TEST_F(TestcardTest, DacBarsChangeOnEveryScanLineInTheBlanking) {
  const pc::Frame bars = shot("bars");
  ASSERT_EQ(bars.width, 640);
  // Dots 4 and 636 are background (colour 0) on every line but the white frame rows.
  int lines_checked = 0;
  for (int line = 2; line < 398; ++line) {
    if (line >= 118 && line <= 121) continue;  // the frames between panel and grid
    EXPECT_EQ(dot(bars, 4, line), dot(bars, 636, line)) << line;  // one colour per line
    EXPECT_NE(dot(bars, 4, line), dot(bars, 4, line - 1)) << line;
    ++lines_checked;
  }
  EXPECT_EQ(lines_checked, 392);
  // The next frame's bars have rolled on.
  EXPECT_NE(dot(bars, 4, 200), dot(shot("split"), 4, 200));
}

TEST_F(TestcardTest, SplitShowsTheColourGridAboveThePanel) {
  const pc::Frame bars = shot("bars");
  const pc::Frame split = shot("split");
  // Without the split the panel (memory rows 0-59) is at the top and the grid
  // (rows 60-199) below; with it the grid comes first from its own start
  // address, down to line 279, and the panel from address 0 below.
  for (int x = 20; x < 620; x += 40) {
    EXPECT_EQ(dot(split, x, 0), kBrightWhite);
    EXPECT_EQ(dot(split, x, 279), kBrightWhite) << x;  // the grid's bottom edge
    EXPECT_EQ(dot(split, x, 280), kBrightWhite) << x;  // the panel's top edge
    EXPECT_EQ(dot(split, x, 399), kBrightWhite);
  }
  for (int line = 0; line < 120; ++line) {
    for (int x = 16; x < 624; x += 24) {
      // Grey ramp and hue stripes; the background lines change colour with the bars.
      if (dot(bars, 4, line) == dot(bars, x, line)) continue;
      EXPECT_EQ(dot(split, x, 280 + line), dot(bars, x, line)) << x << "," << line;
    }
  }
  for (int line = 120; line < 400; line += 7) {
    const int x = 100;  // inside the grid's second column of colours
    if (dot(bars, 4, line) == dot(bars, x, line)) continue;
    EXPECT_EQ(dot(split, x, line - 120), dot(bars, x, line)) << line;
  }
}

TEST_F(TestcardTest, OffsetStretchShowsEachRowOfTheBandTwiceAsOften) {
  const pc::Frame bars = shot("bars");
  const pc::Frame stretch = shot("stretch");
  // Colour 33's swatch: 7 memory rows (82-88) at x 48-62, dot 100. Shown
  // twice each normally, four times inside the band of scan lines 140-299.
  EXPECT_EQ(run_length(bars, 100, 2 * 85), 14);
  EXPECT_EQ(run_length(stretch, 100, 140 + 4 * (85 - 70)), 28);
  EXPECT_EQ(dot(stretch, 100, 140 + 4 * (85 - 70)), dot(bars, 100, 2 * 85));
  // Above the band nothing moved; below it the rows continue at the old pace
  // from row 110 on.
  for (int line = 0; line < 140; line += 5) {
    if (dot(bars, 4, line) == dot(bars, 100, line)) continue;
    EXPECT_EQ(dot(stretch, 100, line), dot(bars, 100, line)) << line;
  }
  for (int line = 300; line < 400; line += 5) {
    const int row = 110 + (line - 300) / 2;
    if (dot(bars, 4, 2 * row) == dot(bars, 100, 2 * row)) continue;
    EXPECT_EQ(dot(stretch, 100, line), dot(bars, 100, 2 * row)) << line;
  }
}

}  // namespace
