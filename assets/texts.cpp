// DEMO.TXT and KESTRAVO.NFO: the show's two texts, written as UTF-8 and
// stored as DOS text in code page 437 with CR LF line ends.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "assets.h"
#include "formats/code_page_437.h"

namespace assets {
namespace {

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
      if (formats::kCodePage437[0x80 + i] == c) code = 0x80 + i;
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
