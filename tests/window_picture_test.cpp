// The window's sharp fill as it scales every frame: a scaler kept for one
// size of frame and area gives the dots of the definition, the frame
// enlarged by whole multiples and that blended bilinearly, whether a row's
// blend is made at the frame's width (the whole multiples fill the width)
// or at the area's.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/output/sharp_scale.h"
#include "host/sdl/rows_on_screen.h"

namespace {

pc::Frame noise_frame(int width, int height, std::uint32_t seed) {
  pc::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(std::size_t(width) * std::size_t(height));
  for (std::uint32_t& dot : frame.pixels) {
    seed = seed * 1664525u + 1013904223u;
    dot = seed >> 8;
  }
  return frame;
}

// Where an output dot samples an axis of `size` dots: the centre of the
// dot in them, less half a dot, in 256ths, the last dot alone past it.
struct Sample {
  int dot = 0;
  int weight = 0;  // of the dot after it
};
Sample sample(int i, int size, int out_size) {
  const std::int64_t at =
      (std::int64_t(2 * i + 1) * size * 256) / (2 * std::int64_t(out_size)) - 128;
  if (at < 0) return {0, 0};
  if (at >> 8 >= size - 1) return {size - 1, 0};
  return {int(at >> 8), int(at & 255)};
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int weight) {
  std::uint32_t dot = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    dot |= ((((a >> shift) & 0xFF) * std::uint32_t(256 - weight) +
             ((b >> shift) & 0xFF) * std::uint32_t(weight)) >>
            8)
           << shift;
  }
  return dot;
}

// What sharp means, dot by dot: the frame's dots repeated whole, that
// sampled bilinearly, across and then down, each channel in 256ths.
std::vector<std::uint32_t> definition(const pc::Frame& frame, host::WholeFactors factors,
                                      int out_width, int out_height) {
  host::SharpScale whole{};
  whole.factor_x = factors.x;
  whole.factor_y = factors.y;
  std::vector<std::uint32_t> buffer;
  const std::uint32_t* big =
      host::enlarge_whole(frame.pixels.data(), frame.width, frame.height, whole, buffer);
  const int width = frame.width * factors.x, height = frame.height * factors.y;
  const auto at = [&](int x, int y) {
    return big[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  };
  std::vector<std::uint32_t> out;
  for (int y = 0; y < out_height; ++y) {
    const Sample down = sample(y, height, out_height);
    for (int x = 0; x < out_width; ++x) {
      const Sample across = sample(x, width, out_width);
      const auto row = [&](int r) {
        return mix(at(across.dot, r), at(std::min(across.dot + 1, width - 1), r), across.weight);
      };
      out.push_back(mix(row(down.dot), row(std::min(down.dot + 1, height - 1)), down.weight));
    }
  }
  return out;
}

std::vector<std::uint32_t> filled(host::SmoothScaler& scaler, const pc::Frame& frame, int width,
                                  int height, const std::vector<bool>& rows = {},
                                  std::vector<std::uint32_t> out = {}) {
  out.resize(std::size_t(width) * std::size_t(height), 0xFF000000u);
  scaler.scale(frame, rows, out.data(), std::size_t(width));
  return out;
}

TEST(WindowPicture, TheKeptScalerGivesTheWholeMultiplesBlended) {
  const struct {
    int frame_width, frame_height;
    host::WholeFactors factors;
    int out_width, out_height;
  } cases[] = {
      {640, 400, {2, 2}, 1280, 960},   // the graphics modes in the default window
      {720, 400, {1, 2}, 1280, 960},   // text mode there: every column blends
      {640, 400, {2, 2}, 1440, 1080},  // full screen at 1080p
      {320, 200, {3, 3}, 960, 720},    // whole both ways: nothing blends
      {7, 5, {3, 2}, 21, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + " to " +
                 std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
    const pc::Frame first = noise_frame(c.frame_width, c.frame_height, 11);
    host::SmoothScaler scaler(c.frame_width, c.frame_height, c.factors, c.out_width, c.out_height);
    ASSERT_TRUE(
        scaler.made_for(c.frame_width, c.frame_height, c.factors, c.out_width, c.out_height));
    const std::vector<std::uint32_t> picture = filled(scaler, first, c.out_width, c.out_height);
    EXPECT_EQ(picture, definition(first, c.factors, c.out_width, c.out_height));

    // The next frame with every third row changed, drawn over the first:
    // as if drawn whole, and the frames' slots made anew.
    pc::Frame second = first;
    const pc::Frame other = noise_frame(c.frame_width, c.frame_height, 12);
    std::vector<bool> changed(std::size_t(c.frame_height), false);
    for (std::size_t row = 0; row < changed.size(); row += 3) {
      changed[row] = true;
      std::copy_n(other.pixels.begin() + std::ptrdiff_t(row * std::size_t(c.frame_width)),
                  c.frame_width,
                  second.pixels.begin() + std::ptrdiff_t(row * std::size_t(c.frame_width)));
    }
    host::SmoothScaler fresh(c.frame_width, c.frame_height, c.factors, c.out_width, c.out_height);
    EXPECT_EQ(filled(scaler, second, c.out_width, c.out_height, changed, picture),
              filled(fresh, second, c.out_width, c.out_height));
  }
}

TEST(WindowPicture, AFrameOfAnotherSizeWritesNothing) {
  host::SmoothScaler scaler(640, 400, {2, 2}, 1280, 960);
  EXPECT_FALSE(scaler.made_for(720, 400, {2, 2}, 1280, 960));
  const pc::Frame text = noise_frame(720, 400, 3);
  std::vector<std::uint32_t> out(1280 * 960, 0x123456);
  EXPECT_TRUE(scaler.scale(text, {}, out.data(), 1280).empty());
  EXPECT_EQ(std::count(out.begin(), out.end(), 0x123456u), std::ptrdiff_t(out.size()));
}

}  // namespace

namespace {

// Rows of one colour are kept as that colour, others whole: each way a row
// can go from one frame to the next, with a dot that differs in the first
// block of dots looked at, at the start of the next one and in the last few.
TEST(WindowPicture, TheRowsOnScreenSeeEveryRowThatChanged) {
  constexpr int kWidth = 70;
  const auto mixed = [](std::uint32_t seed) {
    std::vector<std::uint32_t> row(kWidth);
    for (int x = 0; x < kWidth; ++x) row[std::size_t(x)] = seed + std::uint32_t(x);
    return row;
  };
  const auto plain = [](std::uint32_t colour) {
    return std::vector<std::uint32_t>(kWidth, colour);
  };
  const auto with_dot = [](std::vector<std::uint32_t> row, int x, std::uint32_t colour) {
    row[std::size_t(x)] = colour;
    return row;
  };
  const struct {
    const char* what;
    std::vector<std::uint32_t> before, after;
  } rows[] = {
      {"one colour, the same", plain(0), plain(0)},
      {"one colour, another", plain(0), plain(0xFFFFFF)},
      {"one colour, the last dot another", plain(0), with_dot(plain(0), kWidth - 1, 1)},
      {"one colour, a dot of the second block", plain(0x10), with_dot(plain(0x10), 64, 0)},
      {"whole, the same", mixed(5), mixed(5)},
      {"whole, then one colour", mixed(5), plain(5)},
      {"whole, a dot of the first block", mixed(9), with_dot(mixed(9), 3, 0)},
      {"whole, the last dot", mixed(9), with_dot(mixed(9), kWidth - 1, 0)},
  };
  const auto frame_of = [&rows](bool after) {
    pc::Frame frame;
    frame.width = kWidth;
    for (const auto& row : rows) {
      const std::vector<std::uint32_t>& dots = after ? row.after : row.before;
      frame.pixels.insert(frame.pixels.end(), dots.begin(), dots.end());
      ++frame.height;
    }
    return frame;
  };
  const pc::Frame before = frame_of(false), after = frame_of(true);
  host::RowsOnScreen screen;
  EXPECT_FALSE(screen.same_size(before));
  screen.take(before);
  ASSERT_TRUE(screen.same_size(after));
  std::vector<bool> changed;
  EXPECT_TRUE(screen.mark_changed(after, changed));
  ASSERT_EQ(changed.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(changed[i], rows[i].before != rows[i].after) << rows[i].what;
  }
  // What is kept is the frame now on screen: the same again changes
  // nothing, the first frame again the rows that changed.
  EXPECT_FALSE(screen.mark_changed(after, changed));
  EXPECT_EQ(std::count(changed.begin(), changed.end(), true), 0);
  EXPECT_TRUE(screen.mark_changed(before, changed));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(changed[i], rows[i].before != rows[i].after) << "back: " << rows[i].what;
  }
  pc::Frame narrower = before;
  narrower.width = kWidth - 1;
  EXPECT_FALSE(screen.same_size(narrower));
  // A frame without all its dots is not read past its end, nor kept.
  pc::Frame cut = before;
  cut.pixels.resize(kWidth);
  screen.take(cut);
  EXPECT_FALSE(screen.same_size(before));
  EXPECT_FALSE(screen.mark_changed(before, changed));
}

}  // namespace
