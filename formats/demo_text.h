// DEMO.TXT, the scroller's text, made from plain text as people write it.
//
// The intro reads DEMO.TXT as DOS text: a line ends at CR (an LF after it is
// skipped), 1Ah ends the file, it keeps the first 24 characters of a line and
// the first 99 lines. It draws each line in HOLLOW.MCF from pixel column 0,
// every glyph a 32-pixel cell whatever its width, so the last glyph's cell
// shows the start of that glyph's next row unless a blank a whole cell wide
// (code 255) closes the line. make_demo_text() writes exactly that: UTF-8 to
// code page 437, each line centred in steps of the space's width and closed
// by the blank, CR LF ends; and it says what a text cannot be.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/code_page_437.h"
#include "formats/mcf_font.h"

namespace formats {

inline constexpr int kDemoLineMax = 24;    // characters of a line the intro keeps
inline constexpr int kDemoLinesMax = 99;   // lines it reads
inline constexpr int kDemoRowWidth = 320;  // pixels of a video row
inline constexpr std::uint8_t kDemoLineEnd = 255;
// The scroller draws each text row 640 rows below the top of its window, one
// row a frame, 32 to a line, and starts again from the first line after the
// last: a line has crossed the whole cylinder once the 20 lines after it are
// drawn, so a text needs 20 lines after its last one (empty ones will do).
inline constexpr int kDemoLinesToCross = 20;

// The code point at `pos` of the UTF-8 `text`, `pos` moved past it; nothing
// (and `pos` unchanged) for a malformed or cut sequence.
inline std::optional<char32_t> next_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t c = lead;
  if (lead >= 0xF8) return std::nullopt;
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
    return std::nullopt;
  }
  if (pos + extra >= text.size() && extra > 0) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  pos += 1 + std::size_t(extra);
  return c;
}

// The code page 437 code of a printable character, or -1: 20h-7Eh as
// themselves, 80h-FFh by the table. 00h-1Fh and 7Fh are control codes in a
// DOS text (1Ah ends it), so their pictures are not taken.
inline int cp437_code(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return int(c);
  for (int code = 0x80; code < 0x100; ++code) {
    if (kCodePage437[code] == c) return code;
  }
  return -1;
}

// The lines of a text without their ends: LF, CR LF or a lone CR.
inline std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
  }
  return lines;
}

// "U+00FC".
inline std::string code_point_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

struct DemoText {
  std::vector<std::uint8_t> bytes;    // the file, when `problems` is empty
  std::vector<std::string> problems;  // one sentence each, with the line it is in
  int source_lines = 0;               // the text's own lines
  int added_lines = 0;                // empty lines added so that every line crosses
  int lines_short_of_top = 0;         // last lines that start over before reaching the top
};

enum class DemoPadding {
  none,            // the lines as they are (the show's own text)
  cross_cylinder,  // empty lines added so that every line crosses the whole cylinder
};

// DEMO.TXT from UTF-8 text (a byte-order mark at the start is skipped;
// blanks at either end of a line do not count, as the line is centred), in
// the glyphs of `font`, a HOLLOW.MCF file.
inline DemoText make_demo_text(std::string_view utf8, std::span<const std::uint8_t> font,
                               DemoPadding padding) {
  DemoText out;
  McfGlyphs glyphs;
  if (!read_mcf_glyphs(font, glyphs)) {
    out.problems.push_back("HOLLOW.MCF is not a font the intro can read: it ends inside a glyph");
    return out;
  }
  if (!glyphs[kDemoLineEnd].present) {
    out.problems.push_back("HOLLOW.MCF has no blank glyph 255 to close a line with");
    return out;
  }
  const int blank = glyphs[kDemoLineEnd].drawn_width();
  const int space = glyphs[' '].present ? glyphs[' '].drawn_width() : 0;
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);

  const std::vector<std::string_view> source = split_text_lines(utf8);
  out.source_lines = int(source.size());
  std::vector<std::string> lines;
  for (std::size_t n = 0; n < source.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1);
    std::string_view line = source[n];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::string text;
    int width = 0;
    bool readable = true;
    for (std::size_t pos = 0; pos < line.size() && readable;) {
      const std::size_t at = pos;
      const std::optional<char32_t> c = next_utf8(line, pos);
      if (!c) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02Xh", static_cast<unsigned char>(line[at]));
        out.problems.push_back(where + " is not UTF-8 text (byte " + byte +
                               "): save the text as UTF-8");
        readable = false;
        break;
      }
      const int code = cp437_code(*c);
      if (code < 0 || !glyphs[std::size_t(code)].present) {
        std::string problem = where + ": the font has no ";
        if (*c >= 0x20 && *c != 0x7F)
          problem.append("'").append(line.substr(at, pos - at)).append("' ");
        out.problems.push_back(problem + "(" + code_point_name(*c) + ")");
        readable = false;
        break;
      }
      text += static_cast<char>(code);
      width += glyphs[std::size_t(code)].drawn_width();
    }
    if (!readable) continue;
    if (text.empty()) {
      lines.emplace_back();
      continue;
    }
    // The closing blank's cell must lie in the row too, or it reaches into
    // the next video row.
    const int room = kDemoRowWidth - blank - width;
    if (room < 0) {
      out.problems.push_back(where + " is " + std::to_string(width) + " pixels wide, " +
                             std::to_string(-room) + " more than the " +
                             std::to_string(kDemoRowWidth - blank) + " a line may fill");
      continue;
    }
    if (int(text.size()) + 1 > kDemoLineMax) {
      out.problems.push_back(where + " has " + std::to_string(text.size()) + " characters, " +
                             std::to_string(int(text.size()) + 1 - kDemoLineMax) +
                             " more than the " + std::to_string(kDemoLineMax - 1) +
                             " a line holds");
      continue;
    }
    // Centred in steps of the space's width, as far as the row and the
    // line's characters leave room for.
    int spaces = 0;
    if (space > 0) {
      const int centre = (kDemoRowWidth - width) / 2;
      spaces = std::min((centre + space / 2) / space, room / space);
      spaces = std::min(spaces, kDemoLineMax - 1 - int(text.size()));
    }
    lines.push_back(std::string(std::size_t(spaces), ' ') + text + char(kDemoLineEnd));
  }
  if (out.source_lines == 0) out.problems.push_back("the text has no lines");
  if (out.source_lines > kDemoLinesMax) {
    out.problems.push_back("the text has " + std::to_string(out.source_lines) + " lines, " +
                           std::to_string(out.source_lines - kDemoLinesMax) + " more than the " +
                           std::to_string(kDemoLinesMax) + " the scroller shows");
  }
  if (!out.problems.empty()) return out;

  if (padding == DemoPadding::cross_cylinder) {
    const auto blank_at_end = std::find_if(lines.rbegin(), lines.rend(),
                                           [](const std::string& l) { return !l.empty(); }) -
                              lines.rbegin();
    const int wanted = std::max(0, kDemoLinesToCross - int(blank_at_end));
    out.added_lines = std::min(wanted, kDemoLinesMax - int(lines.size()));
    out.lines_short_of_top = wanted - out.added_lines;
    lines.resize(lines.size() + std::size_t(out.added_lines));
  }
  for (const std::string& line : lines) {
    out.bytes.insert(out.bytes.end(), line.begin(), line.end());
    out.bytes.push_back('\r');
    out.bytes.push_back('\n');
  }
  return out;
}

// What make_demo_text() did beyond converting, in a sentence, or "".
inline std::string demo_text_note(const DemoText& text) {
  std::string note;
  if (text.added_lines > 0) {
    note = std::to_string(text.added_lines) + " empty lines added after the text, so that every " +
           "line crosses the whole cylinder before the text starts again";
  }
  if (text.lines_short_of_top > 0) {
    note += note.empty() ? "" : "; ";
    note += "the last " + std::to_string(text.lines_short_of_top) +
            " lines start again before they reach the top (" +
            std::to_string(kDemoLinesMax - kDemoLinesToCross) + " lines or fewer cross whole)";
  }
  return note;
}

// All problems of a text in one message, a sentence each.
inline std::string demo_text_problems(const DemoText& text) {
  std::string message;
  for (const std::string& problem : text.problems) {
    message += message.empty() ? "" : "; ";
    message += problem;
  }
  return message;
}

}  // namespace formats
