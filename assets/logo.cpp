// KESTLOGO.SPR: the group's name as a chrome logo.
//
// The letters are a bold face, stretched tall, with a chrome face (sky
// above the horizon line, gold below it), a bevel lit from the top left, a
// violet extrusion to the bottom right, and a rippled blue reflection under
// them. The picture is made in true colour and then each pixel takes the
// nearest colour of the palette's ramps. Mode 13h shows its pixels 1.2 times
// as tall as wide, so distances and the extrusion's slant are measured in
// screen units, with rows counted 1.2 times a column.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "assets.h"
#include "freetype_face.h"

namespace assets {
namespace {

constexpr char kName[] = "KESTRAVO";
constexpr int kCapTop = 5;     // first row of the capitals
constexpr int kCapRows = 68;   // height of the capitals in rows
constexpr int kMargin = 2;     // clear columns at both sides
constexpr int kTracking = -1;  // extra pen step between letters
constexpr int kDepth = 7;      // extrusion depth in columns
constexpr int kBevel = 4;      // bevel width in columns
constexpr double kRowAspect = 1.2;

// The reflection starts below the extrusion; its rows move sideways by a
// fixed slow wave, the ripple of the water.
constexpr int kMirrorTop = kCapTop + kCapRows + 9;
constexpr int kRipple[12] = {0, 0, 1, 1, 1, 0, 0, 0, -1, -1, -1, 0};

struct Colour {
  double r, g, b;  // 0..255
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The chrome face at height v (0 top of the capitals, 1 baseline): a sky
// that darkens to the horizon in the middle, then a dark ground that
// brightens to gold at the bottom.
Colour chrome(double v) {
  const Colour sky_top{240, 250, 255}, sky_low{30, 70, 190};
  const Colour ground_dark{70, 26, 4}, ground_mid{220, 120, 20}, ground_low{255, 240, 150};
  if (v < 0.52) return mix(sky_top, sky_low, v / 0.52);
  if (v < 0.78) return mix(ground_dark, ground_mid, (v - 0.52) / 0.26);
  return mix(ground_mid, ground_low, std::min(1.0, (v - 0.78) / 0.22));
}

struct Picture {
  int w, h;
  std::vector<std::uint8_t> px;
  std::uint8_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
  std::uint8_t get(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return px[static_cast<std::size_t>(y) * w + x];
  }
};

// Nearest palette entry among the given ramps, by weighted distance.
int nearest(const Bytes& pal, Colour c, std::initializer_list<Ramp> ramps) {
  int best = 0;
  long best_d = -1;
  const long r = std::lround(std::clamp(c.r, 0.0, 255.0));
  const long g = std::lround(std::clamp(c.g, 0.0, 255.0));
  const long b = std::lround(std::clamp(c.b, 0.0, 255.0));
  for (Ramp ramp : ramps)
    for (int i = ramp.first; i < ramp.first + ramp.count; ++i) {
      // 6-bit DAC values to 0..255.
      const long dr = r - pal[i * 3] * 255 / 63;
      const long dg = g - pal[i * 3 + 1] * 255 / 63;
      const long db = b - pal[i * 3 + 2] * 255 / 63;
      const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = i;
      }
    }
  return best;
}

// The word as a mask, letters set with their advances and kerning; the em
// width is the widest that lets the word and its extrusion fit.
Picture letter_mask(const std::string& font_path) {
  FontFace face(font_path);
  // DejaVu Sans Bold's capitals are 0.729 em high.
  const int em_y = static_cast<int>(kCapRows / 0.729 + 0.5);
  for (int em_x = em_y; em_x > 8; --em_x) {
    face.set_size(em_x, em_y);
    Picture mask{kLogoWidth, kLogoHeight, std::vector<std::uint8_t>(kLogoWidth * kLogoHeight, 0)};
    // Lay out once to find the ink's width, then centre it.
    int pen = 0, ink_left = 1 << 20, ink_right = -(1 << 20);
    std::vector<int> pens;
    for (const char* c = kName; *c; ++c) {
      if (c != kName) pen += face.kerning(c[-1], c[0]) + kTracking;
      const Coverage g = face.render(static_cast<char32_t>(*c));
      ink_left = std::min(ink_left, pen + g.left);
      ink_right = std::max(ink_right, pen + g.left + g.width - 1);
      pens.push_back(pen);
      pen += g.advance;
    }
    const int ink = ink_right - ink_left + 1 + kDepth;
    if (ink > kLogoWidth - 2 * kMargin) continue;
    const int shift = (kLogoWidth - ink) / 2 - ink_left;
    const int baseline = kCapTop + kCapRows;
    for (std::size_t i = 0; kName[i]; ++i) {
      const Coverage g = face.render(static_cast<char32_t>(kName[i]));
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
          const int px = pens[i] + shift + g.left + x;
          const int py = baseline - g.top + y;
          if (px < 0 || py < 0 || px >= kLogoWidth || py >= kLogoHeight) continue;
          if (g.at(x, y) >= 128) mask.at(px, py) = 1;
        }
    }
    return mask;
  }
  throw std::runtime_error("logo does not fit");
}

// Distance in screen units from each mask pixel to the nearest pixel
// outside, capped just past the bevel's width.
std::vector<double> edge_distance(const Picture& mask) {
  const int reach = kBevel + 1;
  std::vector<double> dist(mask.px.size(), 0.0);
  for (int y = 0; y < mask.h; ++y)
    for (int x = 0; x < mask.w; ++x) {
      if (!mask.get(x, y)) continue;
      double best = reach;
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          if (mask.get(x + dx, y + dy)) continue;
          const double d = std::sqrt(dx * dx + dy * dy * kRowAspect * kRowAspect);
          best = std::min(best, d);
        }
      dist[static_cast<std::size_t>(y) * mask.w + x] = best;
    }
  return dist;
}

}  // namespace

Bytes make_logo(const std::string& font_path) {
  const Bytes pal = make_palette();
  const Picture mask = letter_mask(font_path);
  const std::vector<double> dist = edge_distance(mask);
  Picture pic{kLogoWidth, kLogoHeight, std::vector<std::uint8_t>(kLogoWidth * kLogoHeight, 0)};

  // Extrusion, back to front: the deepest layer first, so that nearer layers
  // cover it. Each layer is the mask moved right and down.
  for (int k = kDepth; k >= 1; --k) {
    const int dy = static_cast<int>(k / kRowAspect + 0.5);
    const int level = std::max(2, 22 - 2 * k);  // darker with depth
    for (int y = 0; y < kLogoHeight; ++y)
      for (int x = 0; x < kLogoWidth; ++x)
        if (mask.get(x - k, y - dy))
          pic.at(x, y) = static_cast<std::uint8_t>(kVioletRamp.first + level);
  }

  // The face: chrome by height, bevel by the slope of the edge distance.
  auto height = [&](int x, int y) {
    if (!mask.get(x, y)) return 0.0;
    return std::min(dist[static_cast<std::size_t>(y) * kLogoWidth + x], double(kBevel)) / kBevel;
  };
  for (int y = 0; y < kLogoHeight; ++y)
    for (int x = 0; x < kLogoWidth; ++x) {
      if (!mask.get(x, y)) continue;
      const double v = std::clamp((y - kCapTop) / double(kCapRows - 1), 0.0, 1.0);
      Colour c = chrome(v);
      // Slope towards the light (top left) brightens, away from it darkens.
      const double gx = height(x + 1, y) - height(x - 1, y);
      const double gy = (height(x, y + 1) - height(x, y - 1)) / kRowAspect;
      const double lit = std::clamp((gx + gy) * 0.9, -0.8, 0.8);
      if (lit > 0) {
        c = mix(c, Colour{255, 255, 255}, lit * 0.75);
      } else {
        c = mix(c, Colour{0, 0, 0}, -lit * 0.8);
      }
      // A bright rim on the outermost top-left pixels.
      if (!mask.get(x - 1, y) || !mask.get(x, y - 1)) c = mix(c, Colour{255, 255, 255}, 0.7);
      pic.at(x, y) = static_cast<std::uint8_t>(nearest(pal, c, {kSkyRamp, kGoldRamp, kGreyRamp}));
    }

  // The reflection: the picture above the water line mirrored, three rows
  // for every four, fading into dark blue, each row moved by the ripple and
  // every other row dimmer, as light breaks on small waves.
  const int water = kMirrorTop - 1;
  for (int j = 0; kMirrorTop + j < kLogoHeight; ++j) {
    const int src_y = water - 1 - j * 4 / 3;
    if (src_y < 0) break;
    const double fade = (j % 2 ? 0.34 : 0.5) * (1.0 - double(j) / (kLogoHeight - kMirrorTop));
    for (int x = 0; x < kLogoWidth; ++x) {
      const int p = pic.get(x - kRipple[j % 12], src_y);
      if (p == 0) continue;
      const double lum = (pal[p * 3] * 3 + pal[p * 3 + 1] * 4 + pal[p * 3 + 2] * 2) / (9.0 * 63.0);
      const int level = static_cast<int>(lum * fade * (kSkyRamp.count - 1) + 0.5);
      if (level < 1) continue;
      pic.at(x, kMirrorTop + j) = static_cast<std::uint8_t>(kSkyRamp.first + level);
    }
  }

  Bytes out(4 + pic.px.size());
  out[0] = static_cast<std::uint8_t>((kLogoWidth - 1) & 0xFF);
  out[1] = static_cast<std::uint8_t>((kLogoWidth - 1) >> 8);
  out[2] = static_cast<std::uint8_t>((kLogoHeight - 1) & 0xFF);
  out[3] = static_cast<std::uint8_t>((kLogoHeight - 1) >> 8);
  std::copy(pic.px.begin(), pic.px.end(), out.begin() + 4);
  return out;
}

}  // namespace assets
