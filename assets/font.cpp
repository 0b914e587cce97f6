// HOLLOW.MCF: the scroller's hollow outline font.
//
// Each letter is cut out of a ring: the bold letter itself is left at colour
// 0, so the scroller's blue background shows through it, and a band around
// it is drawn in colour 151, which the scroller shades red line by line. A
// light rim on the band's top and left edges and a dark shadow below and
// right of it give the letters some relief.
//
// The renderer draws 32 data bytes per glyph row whatever the glyph's width
// and places each glyph at its pen position rounded down to a multiple of 4.
// All widths are multiples of 4, so the pen never needs rounding and every
// glyph lands exactly where the one before it ended, covering that glyph's
// spill. Only the last glyph of a line would show its spill; the text ends
// each line with the full-cell blank (kLineEndBlank) for that reason.
//
// In the scroller every video row is one scan line of a 400-line screen, so
// its pixels are wide: about 1.7 times as wide as tall. The letters are
// drawn with a taller em than wide and the ring is thicker in rows than in
// columns, so that both look even on screen.
#include <algorithm>
#include <stdexcept>

#include "assets.h"
#include "freetype_face.h"

namespace assets {
namespace {

constexpr int kEmX = 17;       // em width in pixels
constexpr int kEmY = 30;       // em height in rows: caps 22 rows high
constexpr int kBaseline = 25;  // rows above the baseline: ring (3) + caps (22)
constexpr int kRingX = 2;
constexpr int kRingY = 3;

// Working area for one letter; the margin lets us see what spills over.
constexpr int kWorkW = 64;
constexpr int kWorkH = 64;
constexpr int kTop = 16;  // work row of glyph row 0
constexpr int kPenX = 8;  // work column of the pen

enum Cell : std::uint8_t { kOut, kHollow, kBand, kRim, kShade };

struct Work {
  std::vector<std::uint8_t> cell = std::vector<std::uint8_t>(kWorkW * kWorkH, kOut);
  std::uint8_t& at(int x, int y) { return cell[y * kWorkW + x]; }
  std::uint8_t get(int x, int y) const {
    if (x < 0 || y < 0 || x >= kWorkW || y >= kWorkH) return kOut;
    return cell[y * kWorkW + x];
  }
};

// Inside the ellipse of radii kRingX + 1/2 and kRingY + 1/2.
bool in_ring(int dx, int dy) {
  const int a = 2 * kRingX + 1;
  const int b = 2 * kRingY + 1;
  return 4 * dx * dx * b * b + 4 * dy * dy * a * a <= a * a * b * b;
}

// Draws one letter into `work` at the given em size: the hollow, the band,
// the rim and the shadow.
Work draw_letter(FontFace& face, char32_t code, int em_x, int em_y, int shift_y) {
  face.set_size(em_x, em_y);
  const Coverage glyph = face.render(code);
  Work work;
  const int ox = kPenX + glyph.left;
  const int oy = kTop + kBaseline + shift_y - glyph.top;
  for (int y = 0; y < glyph.height; ++y)
    for (int x = 0; x < glyph.width; ++x)
      if (glyph.at(x, y) >= 128) work.at(ox + x, oy + y) = kHollow;

  // The band: everything within the ring's reach of the letter.
  Work out = work;
  for (int y = 0; y < kWorkH; ++y)
    for (int x = 0; x < kWorkW; ++x) {
      if (work.get(x, y) != kOut) continue;
      bool near = false;
      for (int dy = -kRingY; dy <= kRingY && !near; ++dy)
        for (int dx = -kRingX; dx <= kRingX && !near; ++dx)
          near = in_ring(dx, dy) && work.get(x + dx, y + dy) == kHollow;
      if (near) out.at(x, y) = kBand;
    }

  // The rim: band pixels with open space above or to the left.
  Work lit = out;
  for (int y = 0; y < kWorkH; ++y)
    for (int x = 0; x < kWorkW; ++x)
      if (out.get(x, y) == kBand && (out.get(x, y - 1) == kOut || out.get(x - 1, y) == kOut))
        lit.at(x, y) = kRim;

  // The shadow: open space one or two steps below and right of the shape.
  Work done = lit;
  for (int y = 0; y < kWorkH; ++y)
    for (int x = 0; x < kWorkW; ++x) {
      if (lit.get(x, y) != kOut) continue;
      if (lit.get(x - 1, y - 1) != kOut || lit.get(x - 2, y - 2) != kOut ||
          lit.get(x - 1, y - 2) != kOut || lit.get(x - 2, y - 1) != kOut)
        done.at(x, y) = kShade;
    }
  return done;
}

struct Extent {
  int x0 = kWorkW, x1 = -1, y0 = kWorkH, y1 = -1;
};

Extent extent_of(const Work& work) {
  Extent e;
  for (int y = 0; y < kWorkH; ++y)
    for (int x = 0; x < kWorkW; ++x)
      if (work.get(x, y) != kOut) {
        e.x0 = std::min(e.x0, x);
        e.x1 = std::max(e.x1, x);
        e.y0 = std::min(e.y0, y);
        e.y1 = std::max(e.y1, y);
      }
  return e;
}

struct Glyph {
  int width = 0;  // 0: absent
  std::vector<std::uint8_t> pixels;
};

// One letter fitted into a cell 32 rows high and at most 32 wide: glyphs
// that reach too far above the caps or below the baseline are drawn a little
// shorter, and moved up or down as far as needed.
Glyph make_letter(FontFace& face, char32_t code) {
  int em_x = kEmX;
  int em_y = kEmY;
  for (;;) {
    Work work = draw_letter(face, code, em_x, em_y, 0);
    Extent e = extent_of(work);
    const int height = e.y1 - e.y0 + 1;
    const int ink = e.x1 - e.x0 + 1;
    if (height > kGlyphHeight) {
      --em_y;
      continue;
    }
    if (ink + 1 > kGlyphCell) {
      --em_x;
      continue;
    }
    int shift = 0;
    if (e.y0 < kTop) shift = kTop - e.y0;
    if (e.y1 > kTop + kGlyphHeight - 1) shift = kTop + kGlyphHeight - 1 - e.y1;
    if (shift != 0) {
      work = draw_letter(face, code, em_x, em_y, shift);
      e = extent_of(work);
    }

    Glyph g;
    // At least one clear column between letters (the shadow already sets
    // them apart on the right); the rest of the width goes to both sides.
    g.width = (ink + 1 + 3) / 4 * 4;
    const int left = e.x0 - (g.width - ink) / 2;
    g.pixels.assign(static_cast<std::size_t>(g.width) * kGlyphHeight, 0);
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < g.width; ++x) {
        std::uint8_t colour = 0;
        switch (work.get(left + x, kTop + y)) {
          case kBand:
            colour = kFontBody;
            break;
          case kRim:
            colour = kFontHighlight;
            break;
          case kShade:
            colour = kFontShadow;
            break;
          default:
            colour = 0;
            break;
        }
        g.pixels[static_cast<std::size_t>(y) * g.width + x] = colour;
      }
    return g;
  }
}

Glyph blank(int width) {
  return Glyph{width, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * kGlyphHeight, 0)};
}

void put_u16(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

Bytes make_font(const std::string& font_path) {
  FontFace face(font_path);
  std::vector<Glyph> glyphs(256);
  glyphs[' '] = blank(kSpaceWidth);
  glyphs[kLineEndBlank] = blank(kGlyphCell);
  for (int code = '!'; code <= '~'; ++code) {
    // Small letters are the capitals again, as on a scroller they read best.
    const int shape = (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
    if (shape != code) continue;
    glyphs[code] = make_letter(face, static_cast<char32_t>(code));
  }
  for (int code = 'a'; code <= 'z'; ++code) glyphs[code] = glyphs[code - 'a' + 'A'];

  Bytes out;
  for (const Glyph& g : glyphs) {
    if (g.width == 0) {
      put_u16(out, 0);  // absent: both fields 0, no data
      put_u16(out, 0);
      continue;
    }
    put_u16(out, g.width - 1);
    put_u16(out, kGlyphHeight - 1);
    out.insert(out.end(), g.pixels.begin(), g.pixels.end());
  }
  return out;
}

std::vector<GlyphInfo> parse_font(const Bytes& font, std::size_t* end) {
  formats::McfGlyphs records;
  if (!formats::read_mcf_glyphs(font, records, end))
    throw std::runtime_error("font ends inside a glyph record");
  std::vector<GlyphInfo> glyphs(256);
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    const formats::McfGlyph& record = records[code];
    glyphs[code] = {record.present, record.last_column + 1, record.last_row + 1,
                    record.data_offset};
  }
  return glyphs;
}

}  // namespace assets
