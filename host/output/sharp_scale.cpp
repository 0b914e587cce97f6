#include "host/output/sharp_scale.h"

#include <algorithm>

#include "host/run/modules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// The largest 4:3 picture that fits in out_width x out_height.
void largest_4_3(int out_width, int out_height, int& width, int& height) {
  if (std::int64_t(out_width) * 3 >= std::int64_t(out_height) * 4) {
    height = out_height;
    width = int(std::int64_t(out_height) * 4 / 3);
  } else {
    width = out_width;
    height = int(std::int64_t(out_width) * 3 / 4);
  }
}

}  // namespace

SharpScale sharp_scale(int source_width, int source_height, int out_width, int out_height) {
  SharpScale scale{};
  largest_4_3(out_width, out_height, scale.picture_width, scale.picture_height);
  // Even sizes and places, for the half-size colour planes of a video.
  scale.picture_width &= ~1;
  scale.picture_height &= ~1;
  scale.picture_x = ((out_width - scale.picture_width) / 2) & ~1;
  scale.picture_y = ((out_height - scale.picture_height) / 2) & ~1;
  scale.factor_x = std::max(1, scale.picture_width / std::max(1, source_width));
  scale.factor_y = std::max(1, scale.picture_height / std::max(1, source_height));
  return scale;
}

const std::uint32_t* enlarge_whole(const std::uint32_t* pixels, int width, int height,
                                   const SharpScale& scale, std::vector<std::uint32_t>& buffer) {
  if (scale.factor_x == 1 && scale.factor_y == 1) return pixels;
  const int enlarged_width = width * scale.factor_x;
  buffer.resize(std::size_t(enlarged_width) * std::size_t(height * scale.factor_y));
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + std::size_t(y) * std::size_t(width);
    std::uint32_t* out = buffer.data() + std::size_t(y * scale.factor_y) * enlarged_width;
    for (int x = 0; x < width; ++x) std::fill_n(out + x * scale.factor_x, scale.factor_x, row[x]);
    for (int copy = 1; copy < scale.factor_y; ++copy)
      std::copy_n(out, enlarged_width, out + std::size_t(copy) * enlarged_width);
  }
  return buffer.data();
}

namespace {

void mark_whole(SharpAxis& axis, int source, int picture) {
  axis.whole = 0;
  if (axis.per_dot != 1 || picture % source != 0) return;
  const int factor = picture / source;
  for (int o = 0; o < picture; ++o) {
    if (axis.taps[std::size_t(o)].dot != o / factor) return;
  }
  axis.whole = factor;
}

}  // namespace

SharpAxis sharp_axis(int source, int factor, int picture) {
  SharpAxis axis;
  if (source < 1 || factor < 1 || picture < 1) return axis;
  // In units of 1/picture of an enlarged dot, output dot o covers
  // [o * enlarged, (o + 1) * enlarged) and source dot s covers
  // [s * factor * picture, (s + 1) * factor * picture).
  const std::int64_t enlarged = std::int64_t(source) * factor;
  const std::int64_t dot_length = std::int64_t(factor) * picture;
  auto dots = std::vector<std::vector<SharpTap>>(std::size_t(picture));
  for (int o = 0; o < picture; ++o) {
    const std::int64_t start = o * enlarged, end = start + enlarged;
    // Shares rounded from the running total, so that they add up to 256.
    std::int64_t covered = 0;
    int shared = 0;
    for (std::int64_t s = start / dot_length; s * dot_length < end && s < source; ++s) {
      covered += std::min(end, (s + 1) * dot_length) - std::max(start, s * dot_length);
      const int total = int((covered * 256 + enlarged / 2) / enlarged);
      if (total > shared)
        dots[std::size_t(o)].push_back({std::uint16_t(s), std::uint16_t(total - shared)});
      shared = total;
    }
    axis.per_dot = std::max(axis.per_dot, int(dots[std::size_t(o)].size()));
  }
  for (const std::vector<SharpTap>& taps : dots) {
    axis.taps.insert(axis.taps.end(), taps.begin(), taps.end());
    const SharpTap none{taps.empty() ? std::uint16_t(0) : taps.back().dot, 0};
    axis.taps.insert(axis.taps.end(), std::size_t(axis.per_dot) - taps.size(), none);
  }
  mark_whole(axis, source, picture);
  return axis;
}

namespace {

// BT.709 in limited range. Luma: 219/255 of the weighted sum, in 65536ths;
// colour differences: 224/255 of them, in 16384ths (each row adds to 0).
constexpr std::int32_t kLuma[3] = {11966, 40254, 4064};
constexpr std::int32_t kBlueDifference[3] = {-1649, -5547, 7196};
constexpr std::int32_t kRedDifference[3] = {7196, -6536, -660};

// Output dots 2i and 2i+1 of an axis as one, their shares (in 512ths) of a
// source dot added together: the colour planes' half-size axis.
SharpAxis paired(const SharpAxis& axis) {
  SharpAxis pairs;
  const std::size_t per_dot = std::size_t(axis.per_dot);
  const std::size_t count = axis.taps.size() / per_dot / 2;
  std::vector<std::vector<SharpTap>> merged(count);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < 2 * per_dot; ++k) {
      const SharpTap tap = axis.taps[2 * i * per_dot + k];
      if (tap.weight == 0) continue;
      if (!merged[i].empty() && merged[i].back().dot == tap.dot) {
        merged[i].back().weight = std::uint16_t(merged[i].back().weight + tap.weight);
      } else {
        merged[i].push_back(tap);
      }
    }
    pairs.per_dot = std::max(pairs.per_dot, int(merged[i].size()));
  }
  for (const std::vector<SharpTap>& taps : merged) {
    pairs.taps.insert(pairs.taps.end(), taps.begin(), taps.end());
    const SharpTap none{taps.empty() ? std::uint16_t(0) : taps.back().dot, 0};
    pairs.taps.insert(pairs.taps.end(), std::size_t(pairs.per_dot) - taps.size(), none);
  }
  if (!axis.taps.empty()) mark_whole(pairs, axis.taps.back().dot + 1, int(count));
  return pairs;
}

// Scales rows across: out[x] = (the sum of x's taps over in[]) + round >> shift.
template <typename In, typename Out>
inline __attribute__((always_inline)) void scale_across(const In* in, const SharpAxis& axis,
                                                        Out* out, std::size_t count, int shift) {
  const SharpTap* tap = axis.taps.data();
  const std::size_t per_dot = std::size_t(axis.per_dot);
  const std::int64_t round = std::int64_t(1) << (shift - 1);
  // Each source dot in full, repeated whole: no taps to look up.
  const std::int64_t full = axis.taps.empty() ? 0 : axis.taps[0].weight;
  if (axis.whole == 1) {
    for (std::size_t x = 0; x < count; ++x) out[x] = Out((full * in[x] + round) >> shift);
    return;
  }
  if (axis.whole == 2) {
    for (std::size_t x = 0; x < count / 2; ++x)
      out[2 * x] = out[2 * x + 1] = Out((full * in[x] + round) >> shift);
    return;
  }
  if (per_dot == 1) {
    for (std::size_t x = 0; x < count; ++x, ++tap)
      out[x] = Out((std::int64_t(tap->weight) * in[tap->dot] + round) >> shift);
    return;
  }
  if (per_dot == 2) {
    for (std::size_t x = 0; x < count; ++x, tap += 2) {
      out[x] = Out((std::int64_t(tap[0].weight) * in[tap[0].dot] +
                    std::int64_t(tap[1].weight) * in[tap[1].dot] + round) >>
                   shift);
    }
    return;
  }
  for (std::size_t x = 0; x < count; ++x) {
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < per_dot; ++k, ++tap)
      sum += std::int64_t(tap->weight) * in[tap->dot];
    out[x] = Out((sum + round) >> shift);
  }
}

// One output row down from the rows (stride apart, the first source row
// `top`) of its taps, each in 256ths of a step: out[x] = offset + (sum >>
// shift), from low to high.
template <typename In>
inline __attribute__((always_inline)) void scale_down(const In* rows, std::size_t stride,
                                                      std::size_t top, const SharpTap* taps,
                                                      std::size_t per_dot,
                                                      std::vector<std::int32_t>& sum,
                                                      std::uint8_t* out, std::size_t count,
                                                      int shift, int offset, int low, int high) {
  const std::int32_t round = 1 << (shift - 1);
  const SharpTap* used[2] = {};
  std::size_t count_used = 0;
  for (std::size_t k = 0; k < per_dot; ++k) {
    if (taps[k].weight == 0) continue;
    if (count_used < 2) used[count_used] = &taps[k];
    ++count_used;
  }
  if (count_used == 1) {
    // One source row: its values as they are, in 256ths.
    const In* from = rows + (used[0]->dot - top) * stride;
    for (std::size_t x = 0; x < count; ++x)
      out[x] = std::uint8_t(offset + std::clamp((from[x] + 128) >> 8, low, high));
    return;
  }
  if (count_used == 2) {
    const In* a = rows + (used[0]->dot - top) * stride;
    const In* b = rows + (used[1]->dot - top) * stride;
    const std::int32_t wa = used[0]->weight, wb = used[1]->weight;
    for (std::size_t x = 0; x < count; ++x)
      out[x] =
          std::uint8_t(offset + std::clamp((wa * a[x] + wb * b[x] + round) >> shift, low, high));
    return;
  }
  sum.assign(count, round);
  for (std::size_t k = 0; k < per_dot; ++k) {
    const std::int32_t weight = taps[k].weight;
    if (weight == 0) continue;
    const In* from = rows + (taps[k].dot - top) * stride;
    for (std::size_t x = 0; x < count; ++x) sum[x] += weight * from[x];
  }
  for (std::size_t x = 0; x < count; ++x)
    out[x] = std::uint8_t(offset + std::clamp(sum[x] >> shift, low, high));
}

}  // namespace

SharpYuvScaler::SharpYuvScaler(int source_width, int source_height, int out_width, int out_height)
    : source_width_(source_width),
      source_height_(source_height),
      scale_(sharp_scale(source_width, source_height, out_width, out_height)),
      columns_(sharp_axis(source_width, scale_.factor_x, scale_.picture_width)),
      rows_(sharp_axis(source_height, scale_.factor_y, scale_.picture_height)),
      chroma_columns_(paired(columns_)),
      chroma_rows_(paired(rows_)) {}

// The loops are simple enough for the compiler to do eight dots at a time
// where the processor has AVX2 (chosen while the program is loaded, so not
// under the sanitizers, whose run-time is not up yet then).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void SharpYuvScaler::scale(const std::uint32_t* pixels, const YuvPlanes& out, int first_row,
                           int end_row, Scratch& scratch) const {
  first_row = std::max(first_row, 0) & ~1;
  end_row = std::min(end_row, scale_.picture_height) & ~1;
  if (first_row >= end_row || source_width_ < 1 || source_height_ < 1) return;
  const std::size_t width = std::size_t(source_width_);
  const std::size_t out_width = std::size_t(scale_.picture_width);
  const std::size_t chroma_width = out_width / 2;
  const std::size_t per_row = std::size_t(rows_.per_dot);
  const std::size_t per_chroma_row = std::size_t(chroma_rows_.per_dot);
  // The source rows under the band's taps: they come in order.
  const std::size_t top = rows_.taps[std::size_t(first_row) * per_row].dot;
  std::size_t bottom = top;
  for (std::size_t k = 0; k < per_row; ++k)
    bottom = std::max<std::size_t>(bottom, rows_.taps[std::size_t(end_row - 1) * per_row + k].dot);
  const std::size_t rows = bottom - top + 1;
  scratch.luma.resize(width);
  scratch.blue.resize(width);
  scratch.red.resize(width);
  scratch.luma_rows.resize(rows * out_width);
  scratch.blue_rows.resize(rows * chroma_width);
  scratch.red_rows.resize(rows * chroma_width);

  // Across: each source dot's luma (in 65536ths of a step) and colour
  // differences (in 16384ths), then the row at the picture's width, in
  // 256ths of a step (the shares are 256ths for luma, 512ths for colour).
  std::int32_t* luma = scratch.luma.data();
  std::int32_t* blue = scratch.blue.data();
  std::int32_t* red = scratch.red.data();
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint32_t* row = pixels + (top + y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::int32_t r = std::int32_t(row[x] >> 16 & 0xFF);
      const std::int32_t g = std::int32_t(row[x] >> 8 & 0xFF);
      const std::int32_t b = std::int32_t(row[x] & 0xFF);
      luma[x] = kLuma[0] * r + kLuma[1] * g + kLuma[2] * b;
      blue[x] = kBlueDifference[0] * r + kBlueDifference[1] * g + kBlueDifference[2] * b;
      red[x] = kRedDifference[0] * r + kRedDifference[1] * g + kRedDifference[2] * b;
    }
    scale_across(luma, columns_, scratch.luma_rows.data() + y * out_width, out_width, 16);
    scale_across(blue, chroma_columns_, scratch.blue_rows.data() + y * chroma_width, chroma_width,
                 15);
    scale_across(red, chroma_columns_, scratch.red_rows.data() + y * chroma_width, chroma_width,
                 15);
  }

  // Down: each output row from the scaled source rows of its taps (the taps
  // count from the band's first source row).
  for (std::size_t y = std::size_t(first_row); y < std::size_t(end_row); ++y) {
    std::uint8_t* luma_out =
        out.data[0] + std::ptrdiff_t(scale_.picture_y + int(y)) * out.stride[0] + scale_.picture_x;
    scale_down(scratch.luma_rows.data(), out_width, top, &rows_.taps[y * per_row], per_row,
               scratch.sum, luma_out, out_width, 16, 16, 0, 219);
  }
  for (std::size_t y = std::size_t(first_row) / 2; y < std::size_t(end_row) / 2; ++y) {
    const std::ptrdiff_t chroma_y = scale_.picture_y / 2 + std::ptrdiff_t(y);
    const SharpTap* taps = &chroma_rows_.taps[y * per_chroma_row];
    scale_down(scratch.blue_rows.data(), chroma_width, top, taps, per_chroma_row, scratch.sum,
               out.data[1] + chroma_y * out.stride[1] + scale_.picture_x / 2, chroma_width, 17, 128,
               -112, 112);
    scale_down(scratch.red_rows.data(), chroma_width, top, taps, per_chroma_row, scratch.sum,
               out.data[2] + chroma_y * out.stride[2] + scale_.picture_x / 2, chroma_width, 17, 128,
               -112, 112);
  }
}

namespace {

// Copies a row into the window's picture. The picture is read by the
// display server, so its lines are seldom in this core's cache: on x86 the
// dots go around the cache, which saves reading each line before writing it.
void put_row(const std::uint32_t* from, std::uint32_t* to, int count) {
#if defined(__SSE2__)
  int x = 0;
  while (x < count && (reinterpret_cast<std::uintptr_t>(to + x) & 15) != 0) {
    to[x] = from[x];
    ++x;
  }
  for (; x + 4 <= count; x += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)));
  }
  for (; x < count; ++x) to[x] = from[x];
#else
  std::copy_n(from, count, to);
#endif
}

// Output row `y` joins the runs of rows written.
void add_written_row(std::vector<RowRun>& written, int y) {
  if (!written.empty() && written.back().first + written.back().count == y) {
    ++written.back().count;
  } else {
    written.push_back({y, 1});
  }
}

// The rows put_row() streamed are in memory before the display server is told.
void end_streamed_rows() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

std::vector<RowRun> scale_nearest(const pc::Frame& frame, const std::vector<bool>& rows,
                                  std::uint32_t* out, int out_width, int out_height,
                                  std::size_t out_stride) {
  std::vector<RowRun> written;
  if (frame.width < 1 || frame.height < 1 || out_width < 1 || out_height < 1) return written;
  // The dot under the centre of each output dot.
  std::vector<int> source_x(std::size_t(out_width), 0);
  for (int x = 0; x < out_width; ++x) {
    source_x[std::size_t(x)] = int((std::int64_t(2 * x + 1) * frame.width) / (2 * out_width));
  }
  std::vector<std::uint32_t> scaled(std::size_t(out_width), 0);
  int scaled_row = -1;
  for (int y = 0; y < out_height; ++y) {
    const int row = int((std::int64_t(2 * y + 1) * frame.height) / (2 * out_height));
    if (!rows.empty() && (std::size_t(row) >= rows.size() || !rows[std::size_t(row)])) continue;
    if (row != scaled_row) {
      const std::uint32_t* from = frame.pixels.data() + std::size_t(row) * std::size_t(frame.width);
      for (int x = 0; x < out_width; ++x) scaled[std::size_t(x)] = from[source_x[std::size_t(x)]];
      scaled_row = row;
    }
    put_row(scaled.data(), out + std::size_t(y) * out_stride, out_width);
    add_written_row(written, y);
  }
  end_streamed_rows();
  return written;
}

std::optional<Filter> filter_by_name(std::string_view name) {
  if (name == "sharp") return Filter::sharp;
  if (name == "integer") return Filter::integer;
  if (name == "smooth") return Filter::smooth;
  return std::nullopt;
}

PictureArea picture_area(Filter filter, int out_width, int out_height) {
  // The 4:3 area both frame shapes fill, 640x400 and 720x400 alike.
  constexpr int kAreaWidth = 640;
  constexpr int kAreaHeight = 480;
  PictureArea area;
  if (filter == Filter::integer) {
    const int whole = std::min(out_width / kAreaWidth, out_height / kAreaHeight);
    area.width = whole * kAreaWidth;
    area.height = whole * kAreaHeight;
  }
  if (area.width < 1) largest_4_3(out_width, out_height, area.width, area.height);
  area.x = (out_width - area.width) / 2;
  area.y = (out_height - area.height) / 2;
  return area;
}

WholeFactors sharp_factors(int frame_width, int frame_height, int picture_width,
                           int picture_height) {
  return {std::max(1, picture_width / std::max(1, frame_width)),
          std::max(1, picture_height / std::max(1, frame_height))};
}

namespace {

using Tap = SmoothScaler::Tap;

// The taps along an axis of `source_size` dots, enlarged `factor` times and
// then sampled at `out_size` evenly spaced centres. Between two output dots
// that fall inside one enlarged dot nothing is blended, so a whole factor
// alone leaves every dot sharp; only the dots across an edge blend.
std::vector<Tap> smooth_taps(int source_size, int factor, int out_size) {
  std::vector<Tap> taps(static_cast<std::size_t>(out_size));
  const std::int64_t enlarged = std::int64_t(source_size) * factor;
  for (int i = 0; i < out_size; ++i) {
    // The centre of output dot i in the enlarged dots, less half a dot, in 256ths.
    const std::int64_t at =
        (std::int64_t(2 * i + 1) * enlarged * 256) / (2 * std::int64_t(out_size)) - 128;
    std::int64_t left = at < 0 ? 0 : at >> 8;
    int weight = at < 0 ? 0 : int(at & 255);
    if (left >= enlarged - 1) {
      left = enlarged - 1;
      weight = 0;
    }
    Tap& tap = taps[std::size_t(i)];
    tap.first = int(left / factor);
    tap.second = int((left + (weight ? 1 : 0)) / factor);
    tap.weight = tap.first == tap.second ? 0 : weight;
  }
  return taps;
}

// 0x00RRGGBB dots mixed: `weight` 256ths of b, the rest of a.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
  if (weight == 0) return a;
  const std::uint32_t keep = std::uint32_t(256 - weight);
  const std::uint32_t take = std::uint32_t(weight);
  const std::uint32_t red_blue = (((a & 0xFF00FF) * keep + (b & 0xFF00FF) * take) >> 8) & 0xFF00FF;
  const std::uint32_t green = (((a & 0x00FF00) * keep + (b & 0x00FF00) * take) >> 8) & 0x00FF00;
  return red_blue | green;
}

// Four weights in 256ths, one per channel of a dot: blend()'s weight, for
// eight channels of two dots at once.
std::uint64_t channel_weights(int weight) {
  const auto w = std::uint64_t(weight);
  return w | w << 16 | w << 32 | w << 48;
}

#if defined(__SSE2__)
// Four dots of a and b mixed as blend() mixes them, `take_low` and
// `take_high` (channel_weights of the first two dots and of the last two)
// of b: each channel's sum is at most 255 * 256, so it is made exactly in a
// 16-bit lane, eight channels at a time.
__m128i blend_four(__m128i a, __m128i b, __m128i take_low, __m128i take_high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i whole = _mm_set1_epi16(256);
  const auto mix = [&](__m128i from_a, __m128i from_b, __m128i take) {
    const __m128i keep = _mm_sub_epi16(whole, take);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(from_a, keep), _mm_mullo_epi16(from_b, take)), 8);
  };
  const __m128i low = mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), take_low);
  const __m128i high = mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), take_high);
  return _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(0x00FFFFFF));
}

__m128i load_four(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
#endif

// Two rows of `count` dots mixed, `weight` 256ths of b.
void blend_rows(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out,
                int count) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i take = _mm_set1_epi16(short(weight));
  for (; x + 4 <= count; x += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     blend_four(load_four(a + x), load_four(b + x), take, take));
  }
#endif
  for (; x < count; ++x) out[x] = blend(a[x], b[x], weight);
}

// A row scaled across: each output dot blends the two frame dots of its
// column's tap, `take` holding the taps' channel_weights.
void blend_across(const std::uint32_t* from, const std::vector<Tap>& columns,
                  const std::uint64_t* take, std::uint32_t* out, int count) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= count; x += 4) {
    const Tap* tap = &columns[std::size_t(x)];
    const auto dot = [from](int at) { return int(from[at]); };
    const __m128i a =
        _mm_setr_epi32(dot(tap[0].first), dot(tap[1].first), dot(tap[2].first), dot(tap[3].first));
    const __m128i b = _mm_setr_epi32(dot(tap[0].second), dot(tap[1].second), dot(tap[2].second),
                                     dot(tap[3].second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     blend_four(a, b, load_four(take + x), load_four(take + x + 2)));
  }
#endif
  for (; x < count; ++x) {
    const Tap& tap = columns[std::size_t(x)];
    out[x] = blend(from[tap.first], from[tap.second], tap.weight);
  }
}

// Each of `count` dots repeated `factor` times.
void repeat_dots(const std::uint32_t* from, int count, int factor, std::uint32_t* to) {
  if (factor == 2) {
    for (int x = 0; x < count; ++x) to[2 * x] = to[2 * x + 1] = from[x];
    return;
  }
  for (int x = 0; x < count; ++x, to += factor) std::fill_n(to, factor, from[x]);
}

}  // namespace

SmoothScaler::SmoothScaler(int frame_width, int frame_height, WholeFactors factors, int out_width,
                           int out_height)
    : frame_width_(frame_width),
      frame_height_(frame_height),
      factors_{std::max(1, factors.x), std::max(1, factors.y)},
      out_width_(out_width),
      out_height_(out_height),
      whole_across_(std::int64_t(frame_width) * factors_.x == out_width) {
  if (frame_width < 1 || frame_height < 1 || out_width < 1 || out_height < 1) return;
  columns_ = smooth_taps(frame_width, factors_.x, out_width);
  lines_ = smooth_taps(frame_height, factors_.y, out_height);
  const auto width = std::size_t(out_width);
  column_weights_.resize(width);
  for (std::size_t x = 0; x < width; ++x) column_weights_[x] = channel_weights(columns_[x].weight);
  for (std::vector<std::uint32_t>& slot : across_) slot.resize(width);
  mixed_.resize(std::size_t(frame_width));
  mixed_wide_.resize(width);
}

bool SmoothScaler::made_for(int frame_width, int frame_height, WholeFactors factors, int out_width,
                            int out_height) const {
  return frame_width == frame_width_ && frame_height == frame_height_ &&
         std::max(1, factors.x) == factors_.x && std::max(1, factors.y) == factors_.y &&
         out_width == out_width_ && out_height == out_height_;
}

const std::uint32_t* SmoothScaler::row_across(const pc::Frame& frame, int row) {
  const int slot = row & 1;
  std::uint32_t* scaled = across_[slot].data();
  if (across_row_[slot] != row) {
    const std::uint32_t* from = frame.pixels.data() + std::size_t(row) * std::size_t(frame.width);
    if (whole_across_) {
      repeat_dots(from, frame.width, factors_.x, scaled);
    } else {
      blend_across(from, columns_, column_weights_.data(), scaled, out_width_);
    }
    across_row_[slot] = row;
  }
  return scaled;
}

std::vector<RowRun> SmoothScaler::scale(const pc::Frame& frame, const std::vector<bool>& rows,
                                        std::uint32_t* out, std::size_t out_stride) {
  std::vector<RowRun> written;
  if (frame.width != frame_width_ || frame.height != frame_height_ || columns_.empty() ||
      frame.pixels.size() < std::size_t(frame.width) * std::size_t(frame.height)) {
    return written;
  }
  const auto marked = [&rows](int row) {
    return rows.empty() || (std::size_t(row) < rows.size() && rows[std::size_t(row)]);
  };
  across_row_[0] = across_row_[1] = -1;  // a new frame
  for (int y = 0; y < out_height_; ++y) {
    const Tap& tap = lines_[std::size_t(y)];
    if (!marked(tap.first) && !(tap.weight && marked(tap.second))) continue;
    std::uint32_t* to = out + std::size_t(y) * out_stride;
    if (tap.weight == 0) {
      put_row(row_across(frame, tap.first), to, out_width_);
    } else if (whole_across_) {
      // A blend of two dots repeated is the repeat of their blend.
      const std::uint32_t* pixels = frame.pixels.data();
      blend_rows(pixels + std::size_t(tap.first) * std::size_t(frame.width),
                 pixels + std::size_t(tap.second) * std::size_t(frame.width), tap.weight,
                 mixed_.data(), frame.width);
      repeat_dots(mixed_.data(), frame.width, factors_.x, mixed_wide_.data());
      put_row(mixed_wide_.data(), to, out_width_);
    } else {
      blend_rows(row_across(frame, tap.first), row_across(frame, tap.second), tap.weight,
                 mixed_wide_.data(), out_width_);
      put_row(mixed_wide_.data(), to, out_width_);
    }
    add_written_row(written, y);
  }
  end_streamed_rows();
  return written;
}

std::vector<RowRun> scale_smoothly(const pc::Frame& frame, const std::vector<bool>& rows,
                                   WholeFactors factors, std::uint32_t* out, int out_width,
                                   int out_height, std::size_t out_stride) {
  return SmoothScaler(frame.width, frame.height, factors, out_width, out_height)
      .scale(frame, rows, out, out_stride);
}

bool picture_4_3(const pc::Frame& frame, int width, int height, pc::Frame& picture,
                 std::string& error) {
  using Scale = void (*)(const pc::Frame*, int, int, pc::Frame*);
  const auto scale =
      reinterpret_cast<Scale>(module_function(kVideoModule, "kestravo_picture_4_3", error));
  if (scale == nullptr) return false;
  scale(&frame, width, height, &picture);
  return true;
}

}  // namespace host
