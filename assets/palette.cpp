// STANDARD.PAL: the one palette of the logo and the scroller (layout in
// assets.h). Ramps are drawn through a few key colours so that the logo's
// shading can pick a near colour at every brightness.
#include <array>

#include "assets.h"

namespace assets {
namespace {

struct Rgb {
  int r, g, b;
};

// Fills `ramp` by linear steps through `keys`, spread evenly over its entries.
template <std::size_t N>
void fill_ramp(Bytes& pal, Ramp ramp, const std::array<Rgb, N>& keys) {
  const int segments = static_cast<int>(N) - 1;
  for (int i = 0; i < ramp.count; ++i) {
    // Position along the ramp in units of 1/(count-1) of the key span.
    const int pos = i * segments;
    const int span = ramp.count - 1;
    const int k = pos / span < segments ? pos / span : segments - 1;
    const int frac = pos - k * span;  // 0..span
    const Rgb a = keys[k];
    const Rgb b = keys[k + 1];
    const int e = (ramp.first + i) * 3;
    // Rounded division: frac/span of the way from a to b.
    pal[e + 0] = static_cast<std::uint8_t>(a.r + ((b.r - a.r) * frac * 2 + span) / (2 * span));
    pal[e + 1] = static_cast<std::uint8_t>(a.g + ((b.g - a.g) * frac * 2 + span) / (2 * span));
    pal[e + 2] = static_cast<std::uint8_t>(a.b + ((b.b - a.b) * frac * 2 + span) / (2 * span));
  }
}

void set(Bytes& pal, int index, Rgb c) {
  pal[index * 3 + 0] = static_cast<std::uint8_t>(c.r);
  pal[index * 3 + 1] = static_cast<std::uint8_t>(c.g);
  pal[index * 3 + 2] = static_cast<std::uint8_t>(c.b);
}

}  // namespace

Bytes make_palette() {
  Bytes pal(768, 0);

  // The EGA colours 1..15: bits 2/1/0 give 42 of red/green/blue, bit 3 adds 21.
  for (int i = 1; i <= 15; ++i) {
    const int hi = (i & 8) ? 21 : 0;
    Rgb c{(i & 4) ? 42 + hi : hi, (i & 2) ? 42 + hi : hi, (i & 1) ? 42 + hi : hi};
    if (i == 6) c.g = 21;  // brown, as the EGA shows it
    set(pal, i, c);
  }

  fill_ramp(pal, kSkyRamp,
            std::array<Rgb, 5>{{{0, 0, 8}, {4, 10, 34}, {14, 30, 56}, {38, 52, 63}, {63, 63, 63}}});
  fill_ramp(pal, kGoldRamp,
            std::array<Rgb, 5>{{{6, 2, 0}, {26, 10, 0}, {50, 26, 2}, {63, 46, 10}, {63, 63, 46}}});
  fill_ramp(pal, kVioletRamp,
            std::array<Rgb, 4>{{{2, 0, 6}, {14, 4, 26}, {34, 14, 50}, {56, 42, 63}}});
  fill_ramp(pal, kGreyRamp, std::array<Rgb, 2>{{{0, 0, 0}, {63, 63, 63}}});

  set(pal, kFontHighlight, {63, 56, 50});
  set(pal, kFontShadow, {5, 0, 9});
  set(pal, kFontBody, {48, 0, 0});

  fill_ramp(pal, kRedRamp, std::array<Rgb, 3>{{{4, 0, 0}, {50, 4, 2}, {63, 44, 36}}});
  fill_ramp(pal, kGreenRamp, std::array<Rgb, 3>{{{0, 4, 0}, {6, 46, 8}, {44, 63, 40}}});
  fill_ramp(pal, kTealRamp, std::array<Rgb, 3>{{{0, 4, 4}, {4, 40, 44}, {40, 63, 63}}});
  return pal;
}

}  // namespace assets
