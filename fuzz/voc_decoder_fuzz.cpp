// RADIO2.VOC straight into the platform's decoder: the blocks after the
// 26-byte header, as the intro hands them to the driver, read in pieces of
// changing sizes. An endless repeat is broken after a while, first at the
// end of its pass, then at once, and the whole run stops at a sample budget.
#include <algorithm>
#include <span>
#include <vector>

#include "fuzz_pc.h"
#include "platform/sound/voc_decoder.h"

namespace {

constexpr std::size_t kHeaderBytes = 26;
constexpr std::size_t kPieceSizes[] = {1, 7, 256, 4096, 65536};
constexpr std::size_t kBreakAtEndOfPass = 50'000;
constexpr std::size_t kBreakAtOnce = 100'000;
constexpr std::size_t kSampleBudget = 200'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::int16_t> samples(65536);
  const std::span<const std::uint8_t> file(data, size);
  pc::VocDecoder decoder(file.subspan(std::min(size, kHeaderBytes)));
  std::size_t decoded = 0;
  bool broken_at_end_of_pass = false, broken_at_once = false;
  for (std::size_t piece = 0; decoded < kSampleBudget; ++piece) {
    const std::size_t wanted = kPieceSizes[piece % std::size(kPieceSizes)];
    const std::size_t count = decoder.read(samples.data(), wanted);
    FUZZ_CHECK(count <= wanted);
    if (count == 0) {
      FUZZ_CHECK(decoder.finished());
      break;
    }
    FUZZ_CHECK(decoder.rate_hz() >= pc::kVocMinRateHz && decoder.rate_hz() <= pc::kVocMaxRateHz);
    decoder.take_marker();
    decoded += count;
    if (!broken_at_end_of_pass && decoded >= kBreakAtEndOfPass) {
      broken_at_end_of_pass = true;
      decoder.break_loop(pc::VocDecoder::BreakLoop::at_end_of_pass);
    }
    if (!broken_at_once && decoded >= kBreakAtOnce) {
      broken_at_once = true;
      decoder.break_loop(pc::VocDecoder::BreakLoop::at_once);
    }
  }
  return 0;
}
