// The scalers: the window's three ways of filling its area with the 4:3
// picture (where the picture goes, what the sharp and smooth scalers make
// of the dots, the nearest dot without a graphics card) and the video's
// sharp scale into YUV, each output dot the mean of the enlarged dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(PictureScale, SharpScaleRepeatsWholeDotsThenFitsFourByThree) {
  struct Case {
    int source_width, source_height, out_width, out_height;
    host::SharpScale expected;
  };
  const Case cases[] = {
      {640, 400, 1280, 960, {0, 0, 1280, 960, 2, 2}},
      {720, 400, 1280, 960, {0, 0, 1280, 960, 1, 2}},
      {640, 400, 800, 600, {0, 0, 800, 600, 1, 1}},
      {320, 200, 1280, 960, {0, 0, 1280, 960, 4, 4}},
      {640, 400, 1920, 1080, {240, 0, 1440, 1080, 2, 2}},
      {640, 400, 1280, 1280, {0, 160, 1280, 960, 2, 2}},
      {640, 400, 802, 600, {0, 0, 800, 600, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source_width) + " to " + std::to_string(c.out_width) + "x" +
                 std::to_string(c.out_height));
    const host::SharpScale got =
        host::sharp_scale(c.source_width, c.source_height, c.out_width, c.out_height);
    EXPECT_EQ(got.picture_x, c.expected.picture_x);
    EXPECT_EQ(got.picture_y, c.expected.picture_y);
    EXPECT_EQ(got.picture_width, c.expected.picture_width);
    EXPECT_EQ(got.picture_height, c.expected.picture_height);
    EXPECT_EQ(got.factor_x, c.expected.factor_x);
    EXPECT_EQ(got.factor_y, c.expected.factor_y);
  }
}

// The video's scaling against its definition in floating point: each dot
// repeated whole, each output dot the mean of the enlarged dots under its
// area, then BT.709 in limited range; the colour planes the means of 2x2
// output dots. Rounded shares make it at most one step off; the bars around
// the picture are left as they were.
TEST(PictureScale, YuvScaleIsTheAreaMeanOfTheEnlargedDots) {
  struct Case {
    int source_width, source_height, out_width, out_height;
  };
  const Case cases[] = {
      {640, 400, 1280, 960},  {720, 400, 1280, 960}, {640, 400, 320, 240},
      {640, 400, 1920, 1080}, {720, 400, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source_width) + " to " + std::to_string(c.out_width) + "x" +
                 std::to_string(c.out_height));
    // Sharp edges everywhere: each dot a colour of its own.
    std::vector<std::uint32_t> pixels(std::size_t(c.source_width) * std::size_t(c.source_height));
    std::uint32_t seed = 7;
    for (std::uint32_t& pixel : pixels) pixel = (seed = seed * 1664525u + 1013904223u) >> 8;
    std::vector<std::uint8_t> planes[3];
    const int strides[3] = {c.out_width + 3, c.out_width / 2 + 5, c.out_width / 2 + 1};
    const int heights[3] = {c.out_height, c.out_height / 2, c.out_height / 2};
    for (int p = 0; p < 3; ++p) planes[p].assign(std::size_t(strides[p]) * heights[p], 1);
    const host::SharpYuvScaler scaler(c.source_width, c.source_height, c.out_width, c.out_height);
    const host::SharpScale& g = scaler.geometry();
    // In bands, as the converters make it.
    const host::YuvPlanes out{{planes[0].data(), planes[1].data(), planes[2].data()},
                              {strides[0], strides[1], strides[2]}};
    host::SharpYuvScaler::Scratch scratch;
    const int band_end[] = {g.picture_height / 3 & ~1, g.picture_height / 2 & ~1, g.picture_height};
    for (int band = 0; band < 3; ++band)
      scaler.scale(pixels.data(), out, band == 0 ? 0 : band_end[band - 1], band_end[band], scratch);

    // The mean red, green and blue under output dot (x, y) of the picture.
    const double enlarged_w = double(c.source_width) * g.factor_x;
    const double enlarged_h = double(c.source_height) * g.factor_y;
    const auto mean = [&](int x, int y, double rgb[3]) {
      const double x0 = x * enlarged_w / g.picture_width,
                   x1 = (x + 1) * enlarged_w / g.picture_width;
      const double y0 = y * enlarged_h / g.picture_height,
                   y1 = (y + 1) * enlarged_h / g.picture_height;
      rgb[0] = rgb[1] = rgb[2] = 0;
      for (int ey = int(y0); ey < y1; ++ey) {
        const double h = std::min<double>(ey + 1, y1) - std::max<double>(ey, y0);
        for (int ex = int(x0); ex < x1; ++ex) {
          const double w = std::min<double>(ex + 1, x1) - std::max<double>(ex, x0);
          const std::uint32_t dot =
              pixels[std::size_t(ey / g.factor_y) * c.source_width + std::size_t(ex / g.factor_x)];
          for (int k = 0; k < 3; ++k) rgb[k] += w * h * (dot >> (16 - 8 * k) & 0xFF);
        }
      }
      const double area = (x1 - x0) * (y1 - y0);
      for (int k = 0; k < 3; ++k) rgb[k] /= area;
    };
    int worst[3] = {0, 0, 0};
    for (int y = 0; y < g.picture_height; y += 2) {
      for (int x = 0; x < g.picture_width; x += 2) {
        double block[3] = {0, 0, 0};
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            double rgb[3];
            mean(x + dx, y + dy, rgb);
            const double luma =
                16 + 219 / 255.0 * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]);
            const int got =
                planes[0][std::size_t(g.picture_y + y + dy) * strides[0] + g.picture_x + x + dx];
            worst[0] = std::max(worst[0], int(std::abs(got - luma) + 0.5));
            for (int k = 0; k < 3; ++k) block[k] += rgb[k] / 4;
          }
        }
        const double luma = 0.2126 * block[0] + 0.7152 * block[1] + 0.0722 * block[2];
        const double blue = 128 + 224 / 255.0 * (block[2] - luma) / 1.8556;
        const double red = 128 + 224 / 255.0 * (block[0] - luma) / 1.5748;
        const std::size_t at_y = std::size_t(g.picture_y + y) / 2,
                          at_x = std::size_t(g.picture_x + x) / 2;
        worst[1] =
            std::max(worst[1], int(std::abs(planes[1][at_y * strides[1] + at_x] - blue) + 0.5));
        worst[2] =
            std::max(worst[2], int(std::abs(planes[2][at_y * strides[2] + at_x] - red) + 0.5));
      }
    }
    EXPECT_LE(worst[0], 1);
    EXPECT_LE(worst[1], 1);
    EXPECT_LE(worst[2], 1);
    // Outside the picture nothing was written.
    for (int p = 0; p < 3; ++p) {
      const int shift = p == 0 ? 0 : 1;
      for (int y = 0; y < heights[p]; ++y) {
        for (int x = 0; x < strides[p]; ++x) {
          const bool inside =
              y >= g.picture_y >> shift && y < (g.picture_y + g.picture_height) >> shift &&
              x >= g.picture_x >> shift && x < (g.picture_x + g.picture_width) >> shift;
          if (!inside) {
            ASSERT_EQ(planes[p][std::size_t(y) * strides[p] + x], 1) << p << " " << x << "," << y;
          }
        }
      }
    }
  }
}

// The window's own scaling without a graphics card: each output dot is the
// dot under its centre, and only the rows asked for are written.
TEST(PictureScale, NearestScaleTakesTheDotUnderEachCentreAndOnlyTheRowsAsked) {
  pc::Frame frame;
  frame.width = 3;
  frame.height = 2;
  frame.pixels = {1, 2, 3, 4, 5, 6, 0xDEAD};  // more dots than the frame's, as the VGA keeps them
  struct Case {
    int out_width, out_height;
    std::vector<bool> rows;
    std::vector<std::uint32_t> expected;  // out_width + 1 dots a row: the last is never written
    std::vector<std::pair<int, int>> runs;
  };
  constexpr std::uint32_t k = 0xFF;  // not written
  const Case cases[] = {
      {6,
       4,
       {},
       {1, 1, 2, 2, 3, 3, k, 1, 1, 2, 2, 3, 3, k, 4, 4, 5, 5, 6, 6, k, 4, 4, 5, 5, 6, 6, k},
       {{0, 4}}},
      {4, 3, {}, {1, 2, 2, 3, k, 4, 5, 5, 6, k, 4, 5, 5, 6, k}, {{0, 3}}},
      {6,
       4,
       {false, true},
       {k, k, k, k, k, k, k, k, k, k, k, k, k, k, 4, 4, 5, 5, 6, 6, k, 4, 4, 5, 5, 6, 6, k},
       {{2, 2}}},
      {2, 1, {false, true}, {4, 6, k}, {{0, 1}}},
      {2, 1, {true, false}, {k, k, k}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
    const std::size_t stride = std::size_t(c.out_width) + 1;
    std::vector<std::uint32_t> out(stride * std::size_t(c.out_height), k);
    const std::vector<host::RowRun> runs =
        host::scale_nearest(frame, c.rows, out.data(), c.out_width, c.out_height, stride);
    EXPECT_EQ(out, c.expected);
    std::vector<std::pair<int, int>> got;
    for (const host::RowRun& run : runs) got.emplace_back(run.first, run.count);
    EXPECT_EQ(got, c.runs);
  }
}

}  // namespace
