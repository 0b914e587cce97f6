// DEMO.TXT and KESTRAVO.NFO: the show's two texts, written as UTF-8 and
// stored as DOS text in code page 437 with CR LF line ends.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "assets.h"

namespace assets {
namespace {

// Code page 437, codes 80h..FFh, as Unicode code points.
constexpr char32_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

std::string hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Next code point of `s` from `pos`; throws on malformed UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t c = lead;
  if (lead >= 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if (lead >= 0x80) {
    throw std::runtime_error("malformed UTF-8 text");
  }
  if (pos + extra >= s.size() && extra > 0)
    throw std::runtime_error("UTF-8 text ends inside a character");
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) throw std::runtime_error("malformed UTF-8 text");
    c = (c << 6) | (b & 0x3F);
  }
  pos += 1 + extra;
  return c;
}

// The lines of a UTF-8 source, without their line ends (LF or CR LF).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void append_line(Bytes& out, const std::string& line) {
  out.insert(out.end(), line.begin(), line.end());
  out.push_back('\r');
  out.push_back('\n');
}

}  // namespace

std::string encode_cp437(std::string_view utf8) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = next_code_point(utf8, pos);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    int code = -1;
    for (int i = 0; i < 128; ++i)
      if (kUpperHalf[i] == c) code = 0x80 + i;
    if (code < 0) throw std::runtime_error("no code page 437 code for character " + hex(c));
    out += static_cast<char>(code);
  }
  return out;
}

Bytes make_demo_txt(std::string_view source, const Bytes& font) {
  const std::vector<GlyphInfo> glyphs = parse_font(font);
  const int blank = glyphs[kLineEndBlank].width;
  const int space = glyphs[' '].width;
  Bytes out;
  int count = 0;
  for (std::string_view source_line : split_lines(source)) {
    ++count;
    const std::string text = encode_cp437(source_line);
    if (text.empty()) {
      append_line(out, text);
      continue;
    }
    int width = 0;
    for (char c : text) {
      const GlyphInfo& g = glyphs[static_cast<unsigned char>(c)];
      if (!g.present)
        throw std::runtime_error("scroller line has a character the font lacks: " + text);
      width += g.width;
    }
    // The closing blank must fit in the screen's row too, or it would reach
    // into the next video row.
    const int room = kScreenWidth - blank - width;
    if (room < 0) throw std::runtime_error("scroller line too wide: " + text);
    // Centre the line itself, in steps of the space's width.
    int pad = (kScreenWidth - width) / 2;
    pad = std::min((pad + space / 2) / space * space, room / space * space);
    std::string line(static_cast<std::size_t>(pad / space), ' ');
    line += text;
    line += static_cast<char>(kLineEndBlank);
    if (static_cast<int>(line.size()) > kDemoLineMax)
      throw std::runtime_error("scroller line too long: " + text);
    append_line(out, line);
  }
  if (count > kDemoLinesMax) throw std::runtime_error("scroller text has too many lines");
  return out;
}

Bytes make_nfo(std::string_view source) {
  Bytes out;
  for (std::string_view source_line : split_lines(source)) {
    const std::string line = encode_cp437(source_line);
    if (static_cast<int>(line.size()) > kNfoLineMax)
      throw std::runtime_error("info line longer than 80 characters: " + std::string(source_line));
    append_line(out, line);
  }
  return out;
}

}  // namespace assets
