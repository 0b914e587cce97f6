// HOLLOW.MCF through the intro's loader, then the first and the last pixel
// row of a text holding every character code drawn as the scroller draws a
// row, into unchained mode 13h memory.
#include <string>

#include "display/vga.h"
#include "fuzz_pc.h"
#include "intro/font.h"

using namespace display;
using namespace intro;

namespace {

void ForgetGlyphs() {
  for (pc::rtl::HeapBlock& Glyph : GlyphTable) Glyph = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string EveryCode = [] {
    std::string text;
    for (int code = 0; code < 256; ++code) text += char(code);
    return text;
  }();
  fuzz::write_data_file("HOLLOW.MCF", data, size);
  ForgetGlyphs();  // blocks of an earlier run lie in a machine that is gone
  fuzz::run_on_fresh_pc(300, [] {
    SetGraphicsMode();
    EnterUnchainedMode();
    LoadFont("HOLLOW");
    DrawTextRow(0, 640, 0, EveryCode);
    DrawTextRow(0, 640, 31, EveryCode);
  });
  ForgetGlyphs();
  return 0;
}
