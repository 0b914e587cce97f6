// DEMO.TXT and KESTRAVO.NFO: the show's two texts, written as UTF-8 and
// stored as DOS text in code page 437 with CR LF line ends.
#include <optional>
#include <stdexcept>
#include <string>

#include "assets.h"
#include "formats/demo_text.h"

namespace assets {
namespace {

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
    const std::optional<char32_t> c = formats::next_utf8(utf8, pos);
    if (!c) throw std::runtime_error("malformed UTF-8 text");
    const int code = formats::cp437_code(*c);
    if (code < 0)
      throw std::runtime_error("no code page 437 code for character " +
                               formats::code_point_name(*c));
    out += static_cast<char>(code);
  }
  return out;
}

// The show's own text as a visitor's is made (formats/demo_text.h), without
// the padding: ours is long enough for every line to cross the cylinder.
Bytes make_demo_txt(std::string_view source, const Bytes& font) {
  const formats::DemoText text = formats::make_demo_text(source, font, formats::DemoPadding::none);
  if (!text.problems.empty()) throw std::runtime_error(formats::demo_text_problems(text));
  return text.bytes;
}

Bytes make_nfo(std::string_view source) {
  Bytes out;
  for (std::string_view source_line : formats::split_text_lines(source)) {
    const std::string line = encode_cp437(source_line);
    if (static_cast<int>(line.size()) > kNfoLineMax)
      throw std::runtime_error("info line longer than 80 characters: " + std::string(source_line));
    append_line(out, line);
  }
  return out;
}

}  // namespace assets
