// DEMO.TXT through the scroller's line reader: at most 99 lines of at most
// 24 characters, whatever the file holds.
#include "fuzz_pc.h"
#include "intro/scroller.h"

using namespace intro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("DEMO.TXT", data, size);
  const int outcome = fuzz::run_on_fresh_pc(300, [] { ReadTextLines("DEMO.TXT"); });
  if (outcome == fuzz::kReturned) {
    FUZZ_CHECK(TextLineCount <= 99);
    for (const std::string& Line : TextLines) FUZZ_CHECK(Line.size() <= 24);
  }
  return 0;
}
