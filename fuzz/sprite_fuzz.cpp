// KESTLOGO.SPR through the intro's loader, then drawn where the intro draws
// the logo, into unchained mode 13h memory.
#include "display/vga.h"
#include "fuzz_pc.h"
#include "intro/sprite.h"

using namespace display;
using namespace intro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("KESTLOGO.SPR", data, size);
  LogoSprite = {};  // the block of an earlier run lies in a machine that is gone
  fuzz::run_on_fresh_pc(300, [] {
    SetGraphicsMode();
    LoadSprite("KESTLOGO", LogoSprite);
    EnterUnchainedMode();
    DrawSprite(0, 18, LogoSprite);
  });
  LogoSprite = {};
  return 0;
}
