// The window's three ways of filling its area with the 4:3 picture: where
// the picture goes, and what the sharp and smooth scalers make of the dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/output/sharp_scale.h"

namespace {

using host::Filter;

TEST(PictureScale, SharpAndSmoothFillTheLargestFourByThreeIntegerOnlyWholeMultiples) {
  const struct {
    Filter filter;
    int out_width, out_height;
    host::PictureArea expected;
  } cases[] = {
      // Full screen at 1080p.
      {Filter::sharp, 1920, 1080, {240, 0, 1440, 1080}},
      {Filter::smooth, 1920, 1080, {240, 0, 1440, 1080}},
      {Filter::integer, 1920, 1080, {320, 60, 1280, 960}},
      // A browser's area on a 1080p screen, and smaller laptop screens.
      {Filter::sharp, 1920, 970, {313, 0, 1293, 970}},
      {Filter::integer, 1920, 970, {320, 5, 1280, 960}},
      {Filter::sharp, 1366, 657, {245, 0, 876, 657}},
      // A phone upright: the width is the limit.
      {Filter::sharp, 390, 844, {0, 276, 390, 292}},
      // Smaller than one whole 640x480: integer takes the largest 4:3 too.
      {Filter::integer, 390, 844, {0, 276, 390, 292}},
      {Filter::integer, 1280, 960, {0, 0, 1280, 960}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.filter)) + " in " + std::to_string(c.out_width) + "x" +
                 std::to_string(c.out_height));
    const host::PictureArea got = host::picture_area(c.filter, c.out_width, c.out_height);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
  EXPECT_EQ(host::filter_by_name("integer"), Filter::integer);
  EXPECT_FALSE(host::filter_by_name("nearest"));
}

TEST(PictureScale, SharpTakesTheLargestWholeMultipleThatFits) {
  const struct {
    int frame_width, frame_height, picture_width, picture_height, x, y;
  } cases[] = {
      {640, 400, 1440, 1080, 2, 2}, {720, 400, 1440, 1080, 2, 2}, {720, 400, 1280, 960, 1, 2},
      {640, 400, 800, 600, 1, 1},   {640, 400, 390, 292, 1, 1},   {640, 400, 2880, 2160, 4, 5},
  };
  for (const auto& c : cases) {
    const host::WholeFactors got =
        host::sharp_factors(c.frame_width, c.frame_height, c.picture_width, c.picture_height);
    EXPECT_EQ(got.x, c.x) << c.frame_width << " in " << c.picture_width;
    EXPECT_EQ(got.y, c.y) << c.frame_height << " in " << c.picture_height;
  }
}

pc::Frame frame_of(int width, int height, std::vector<std::uint32_t> pixels) {
  pc::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(pixels);
  return frame;
}

std::vector<std::uint32_t> scaled(const pc::Frame& frame, host::WholeFactors factors, int out_width,
                                  int out_height, const std::vector<bool>& rows = {}) {
  std::vector<std::uint32_t> out(std::size_t(out_width) * std::size_t(out_height), 0xFF000000u);
  host::scale_smoothly(frame, rows, factors, out.data(), out_width, out_height,
                       std::size_t(out_width));
  return out;
}

TEST(PictureScale, AtAWholeMultipleTheSmoothScalerIsNearestNeighbour) {
  const pc::Frame frame = frame_of(3, 2, {0x102030, 0xFFFFFF, 0, 0xFF0000, 0x00FF00, 0x0000FF});
  std::vector<std::uint32_t> nearest(6 * 4, 0);
  host::scale_nearest(frame, {}, nearest.data(), 6, 4, 6);
  EXPECT_EQ(scaled(frame, {2, 2}, 6, 4), nearest);
}

// One row of 640 dots, black and white by turns, across 1440 pixels: sharp
// shows every dot in its own colour and blends only across the edges
// between dots, two pixels at most (one enlarged dot's width); smooth blurs
// nearly every pixel.
TEST(PictureScale, SharpBlendsOnlyAcrossTheEdgesOfTheDots) {
  std::vector<std::uint32_t> dots(640);
  for (std::size_t i = 0; i < dots.size(); ++i) dots[i] = i % 2 ? 0xFFFFFF : 0;
  const pc::Frame frame = frame_of(640, 1, dots);
  struct Seen {
    int blended = 0;      // pixels neither black nor white
    int longest_run = 0;  // of blended pixels side by side
    std::set<int> shown;  // dots with a pixel of their own colour
  };
  const auto look = [&frame, &dots](host::WholeFactors factors) {
    const std::vector<std::uint32_t> row = scaled(frame, factors, 1440, 1);
    Seen seen;
    int run = 0;
    for (int x = 0; x < 1440; ++x) {
      const std::uint32_t pixel = row[std::size_t(x)];
      const int under = x * 640 / 1440;
      if (pixel == 0 || pixel == 0xFFFFFF) {
        if (pixel == dots[std::size_t(under)]) seen.shown.insert(under);
        run = 0;
        continue;
      }
      ++seen.blended;
      seen.longest_run = std::max(seen.longest_run, ++run);
      // A grey: the same in every channel, nothing carried from one to the next.
      EXPECT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
      EXPECT_EQ(pixel & 0xFF, pixel >> 16);
    }
    return seen;
  };
  const Seen sharp = look(host::sharp_factors(640, 1, 1440, 1));
  EXPECT_EQ(sharp.shown.size(), 640u);
  EXPECT_LE(sharp.longest_run, 2);
  const Seen smooth = look({1, 1});
  EXPECT_GT(smooth.blended, 1400);
  EXPECT_LT(sharp.blended, 1440 * 6 / 10);
}

TEST(PictureScale, ColoursBlendChannelByChannel) {
  const pc::Frame frame = frame_of(2, 1, {0xFF0000, 0x0000FF});
  const std::vector<std::uint32_t> row = scaled(frame, {1, 1}, 4, 1);
  // The two middle pixels mix red and blue; green stays 0 and the top byte too.
  for (const std::uint32_t pixel : row) EXPECT_EQ(pixel & 0xFF00FF00u, 0u) << std::hex << pixel;
  EXPECT_EQ(row[0], 0xFF0000u);
  EXPECT_EQ(row[3], 0x0000FFu);
  EXPECT_GT(row[1] >> 16, row[1] & 0xFF);
  EXPECT_LT(row[2] >> 16, row[2] & 0xFF);
}

// Every channel is mixed exactly, across and down, whatever the colours:
// two dots (or rows) enlarged to eight sample at 0, 0, 32, 96, 160 and 224
// 256ths of the second, then the second alone.
TEST(PictureScale, EveryChannelIsMixedExactlyAcrossAndDown) {
  constexpr int kWeights[8] = {0, 0, 32, 96, 160, 224, 256, 256};
  const auto mixed = [](std::uint32_t a, std::uint32_t b, int weight) {
    std::uint32_t dot = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t mix = (((a >> shift) & 0xFF) * std::uint32_t(256 - weight) +
                                 ((b >> shift) & 0xFF) * std::uint32_t(weight)) >>
                                8;
      dot |= mix << shift;
    }
    return dot;
  };
  std::uint32_t seed = 7;
  const auto colour = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int run = 0; run < 50; ++run) {
    const std::uint32_t left = colour(), right = colour();
    const std::vector<std::uint32_t> across = scaled(frame_of(2, 1, {left, right}), {1, 1}, 8, 1);
    std::vector<std::uint32_t> top(8), bottom(8);
    for (int x = 0; x < 8; ++x) {
      top[std::size_t(x)] = colour();
      bottom[std::size_t(x)] = colour();
    }
    std::vector<std::uint32_t> rows = top;
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    const std::vector<std::uint32_t> down = scaled(frame_of(8, 2, rows), {1, 1}, 8, 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(across[std::size_t(i)], mixed(left, right, kWeights[i])) << "dot " << i;
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(down[std::size_t(i * 8 + x)],
                  mixed(top[std::size_t(x)], bottom[std::size_t(x)], kWeights[i]))
            << "row " << i << " dot " << x;
      }
    }
  }
}

// The window draws only the frame rows that changed: every output row that
// takes a dot of a changed row is drawn again, and the picture is as if
// drawn whole.
TEST(PictureScale, DrawingOnlyTheChangedRowsGivesThePictureDrawnWhole) {
  std::vector<std::uint32_t> before(8 * 5);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = std::uint32_t(i * 0x050301);
  std::vector<std::uint32_t> after = before;
  for (int x = 0; x < 8; ++x) after[2 * 8 + std::size_t(x)] = 0xFFFFFF;  // row 2 changed
  const std::vector<bool> changed = {false, false, true, false, false};
  for (const host::WholeFactors factors : {host::WholeFactors{1, 1}, host::WholeFactors{2, 2}}) {
    SCOPED_TRACE(factors.y);
    const int out_width = 19, out_height = 13;
    std::vector<std::uint32_t> out = scaled(frame_of(8, 5, before), factors, out_width, out_height);
    const pc::Frame changed_frame = frame_of(8, 5, after);
    const std::vector<host::RowRun> runs = host::scale_smoothly(
        changed_frame, changed, factors, out.data(), out_width, out_height, out_width);
    EXPECT_EQ(out, scaled(changed_frame, factors, out_width, out_height));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LT(runs[0].count, out_height / 2);
  }
}

}  // namespace
