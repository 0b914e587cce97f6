// A visitor's plain text through the DEMO.TXT converter (--text, the page's
// own-text box): whatever the text, and whatever the font it is measured in,
// either problems are said or the file is one the scroller shows whole.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/demo_text.h"
#include "fuzz_pc.h"

namespace {

const std::vector<std::uint8_t>& show_font() {
  static const std::vector<std::uint8_t> font = [] {
    std::ifstream file(DEMO_DIR "/HOLLOW.MCF", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
  }();
  return font;
}

// What the scroller needs of DEMO.TXT: CR LF line ends only, no end-of-file
// mark, at most 99 lines of at most 24 characters, each closed by the blank.
void check_demo_text(const formats::DemoText& made) {
  if (!made.problems.empty()) {
    FUZZ_CHECK(made.bytes.empty());
    return;
  }
  int lines = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < made.bytes.size(); ++i) {
    const std::uint8_t byte = made.bytes[i];
    FUZZ_CHECK(byte != 0x1A);
    FUZZ_CHECK(byte != '\n' || (i > 0 && made.bytes[i - 1] == '\r'));
    if (byte != '\r') continue;
    FUZZ_CHECK(i + 1 < made.bytes.size() && made.bytes[i + 1] == '\n');
    const std::size_t length = i - line_start;
    FUZZ_CHECK(length <= std::size_t(formats::kDemoLineMax));
    FUZZ_CHECK(length == 0 || made.bytes[i - 1] == formats::kDemoLineEnd);
    ++lines;
    line_start = i + 2;
  }
  FUZZ_CHECK(line_start == made.bytes.size());
  FUZZ_CHECK(lines >= 1 && lines <= formats::kDemoLinesMax);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_demo_text(formats::make_demo_text(text, show_font(), formats::DemoPadding::cross_cylinder));
  // The same bytes as a visitor's font, measuring a text of every kind of line.
  check_demo_text(formats::make_demo_text("HELLO\n\nA LONGER LINE\n\xC2\xA0", {data, size},
                                          formats::DemoPadding::none));
  return 0;
}
