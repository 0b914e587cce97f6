// STANDARD.PAL through the intro's loader, in mode 13h as the intro loads it.
#include "display/vga.h"
#include "fuzz_pc.h"
#include "intro/palette.h"

using namespace display;
using namespace intro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("STANDARD.PAL", data, size);
  fuzz::run_on_fresh_pc(300, [] {
    SetGraphicsMode();
    LoadPaletteFile("STANDARD");
  });
  return 0;
}
