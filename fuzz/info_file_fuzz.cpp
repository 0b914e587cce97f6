// KESTRAVO.NFO through the info viewer's loader into text page 1: at most
// 176 rows, one per line, whatever the file holds.
#include "fuzz_pc.h"
#include "infoview/viewer.h"

using namespace infoview;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_data_file("KESTRAVO.NFO", data, size);
  std::uint16_t Rows = 0;
  const int outcome = fuzz::run_on_fresh_pc(300, [&Rows] { Rows = LoadInfoText(); });
  if (outcome == fuzz::kReturned) {
    FUZZ_CHECK(Rows <= 176);
    FUZZ_CHECK(PageOffset == Rows * 160);
  }
  return 0;
}
