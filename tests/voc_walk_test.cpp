// The real-mode voice driver's logic, compiled natively: what it plays of
// the VOC blocks and how it cuts sound into DMA transfers
// (realmode/voice_driver/voc_walk.h).
#include "realmode/voice_driver/voc_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "assets/assets.h"
#include "formats/voc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using voice::VoiceOutput;

// Memory holding `bytes` from linear address `at`; zero (an end block) elsewhere.
struct TestMemory {
  std::uint32_t at = 0;
  Bytes bytes;
  std::uint8_t byte(std::uint32_t linear) const {
    return linear >= at && linear - at < bytes.size() ? bytes[linear - at] : 0;
  }
};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes block(std::uint8_t type, const Bytes& body) { return formats::voc_block(type, body); }

// A type 1 block: time constant, 8-bit pack, `count` samples.
Bytes sound(std::uint8_t time_constant, std::size_t count) {
  Bytes body(count + 2, 0x80);
  body[0] = time_constant;
  body[1] = 0;
  return block(1, body);
}

struct Step {
  VoiceOutput::Kind kind;
  std::uint32_t at;  // from the start of the blocks (sound only)
  std::uint32_t length;
  std::uint8_t time_constant;
  int marker;  // -1: none
};

// Up to `limit` outputs of the blocks placed at `base`, the end included.
std::vector<Step> walk(const Bytes& blocks, std::uint32_t base = 0x12340, int limit = 20) {
  const TestMemory memory{base, blocks};
  voice::VocCursor cursor = voice::voc_cursor_at(base);
  std::vector<Step> steps;
  for (int i = 0; i < limit; ++i) {
    const VoiceOutput out = voice::next_voice_output(cursor, memory);
    const std::uint32_t at = out.kind == VoiceOutput::sound ? out.at - base : 0;
    steps.push_back({out.kind, at, out.length,
                     out.kind == VoiceOutput::end ? std::uint8_t(0) : out.time_constant,
                     out.has_marker ? out.marker : -1});
    if (out.kind == VoiceOutput::end) break;
  }
  return steps;
}

void expect_steps(const std::vector<Step>& got, const std::vector<Step>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    EXPECT_EQ(got[i].kind, expected[i].kind);
    EXPECT_EQ(got[i].at, expected[i].at);
    EXPECT_EQ(got[i].length, expected[i].length);
    EXPECT_EQ(got[i].time_constant, expected[i].time_constant);
    EXPECT_EQ(got[i].marker, expected[i].marker);
  }
}

constexpr auto kSound = VoiceOutput::sound;
constexpr auto kSilence = VoiceOutput::silence;
constexpr auto kEnd = VoiceOutput::end;

TEST(VocWalk, DmaTransfersEndWhereA64KiBPageEnds) {
  const struct {
    std::uint32_t at, length, expected;
  } cases[] = {
      {0x12340, 100, 100},         {0x1FFF0, 0x20, 0x10},       {0x2FFFF, 5, 1},
      {0x30000, 0x10000, 0x10000}, {0x30000, 0x10001, 0x10000}, {0x3FFFF, 1, 1},
      {0x08000, 0x20000, 0x8000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(voice::dma_piece_length(c.at, c.length), c.expected) << std::hex << c.at;
  }
}

TEST(VocWalk, TimeConstantsOfRates) {
  EXPECT_EQ(voice::time_constant_of_rate(8000), 131);
  EXPECT_EQ(voice::time_constant_of_rate(22050), 211);
  EXPECT_EQ(voice::time_constant_of_rate(1000), 1);         // kept in range
  EXPECT_EQ(voice::time_constant_of_rate(2'000'000), 255);  // likewise
  EXPECT_EQ(voice::time_constant_of_rate(0), 1);
}

// A sound block across a page boundary comes in two transfers, back to back.
TEST(VocWalk, SplitsASoundBlockAtThePageBoundary) {
  const Bytes blocks = join({sound(131, 300), {0}});
  // The samples begin 6 bytes in; put the boundary 100 samples into them.
  const std::uint32_t base = 0x20000 - 6 - 100;
  expect_steps(walk(blocks, base),
               {{kSound, 6, 100, 131, -1}, {kSound, 106, 200, 131, -1}, {kEnd, 0, 0, 0, -1}});
}

TEST(VocWalk, PlaysEachKindOfBlock) {
  const struct {
    const char* what;
    Bytes blocks;
    std::vector<Step> expected;
  } cases[] = {
      {"sound, silence, marker, text, continuation",
       join({sound(131, 10),
             block(3, {0x3F, 0x00, 156}),
             block(4, {0x34, 0x12}),
             block(5, {'h', 'i', 0}),
             block(2, {1, 2, 3}),
             {0}}),
       {{kSound, 6, 10, 131, -1},
        {kSilence, 0, 64, 156, -1},
        {kSound, 16 + 7 + 6 + 7 + 4, 3, 131, 0x1234},
        {kEnd, 0, 0, 0, -1}}},
      {"a marker just before the end", join({block(4, {0x01, 0x00}), {0}}), {{kEnd, 0, 0, 0, 1}}},
      {"extended (8000 Hz, mono, 8-bit) before a sound block",
       join({block(8, {0x00, 0x83, 0, 0}), sound(200, 4), sound(200, 2), {0}}),
       {{kSound, 8 + 6, 4, 0x83, -1}, {kSound, 8 + 10 + 6, 2, 200, -1}, {kEnd, 0, 0, 0, -1}}},
      {"new sound data, 8000 Hz 8-bit mono",
       join({block(9, {0x40, 0x1F, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 7, 7, 7}), {0}}),
       {{kSound, 16, 3, 131, -1}, {kEnd, 0, 0, 0, -1}}},
      {"packed, stereo and 16-bit sound passed over, and its continuation",
       join({block(1, {131, 1, 5, 5}),
             block(2, {5, 5}),
             block(8, {0x00, 0x83, 0, 1}),
             sound(131, 2),
             block(9, {0x40, 0x1F, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0, 7, 7}),
             sound(131, 1),
             {0}}),
       {{kSound, 8 + 6 + 8 + 8 + 18 + 6, 1, 131, -1}, {kEnd, 0, 0, 0, -1}}},
      {"an unknown block type ends the sound",
       join({block(42, {}), sound(131, 5), {0}}),
       {{kEnd, 0, 0, 0, -1}}},
      {"a sound block too short for its fields",
       join({block(1, {131}), sound(131, 5), {0}}),
       {{kEnd, 0, 0, 0, -1}}},
      {"a continuation with no sound before", join({block(2, {1, 2}), {0}}), {{kEnd, 0, 0, 0, -1}}},
      {"an end of repeat without a repeat is passed",
       join({block(7, {}), sound(131, 1), {0}}),
       {{kSound, 4 + 6, 1, 131, -1}, {kEnd, 0, 0, 0, -1}}},
      {"three passes of a repeat of 2, then what follows",
       join({block(6, {2, 0}), sound(100, 3), block(7, {}), sound(50, 1), {0}}),
       {{kSound, 12, 3, 100, -1},
        {kSound, 12, 3, 100, -1},
        {kSound, 12, 3, 100, -1},
        {kSound, 6 + 9 + 4 + 6, 1, 50, -1},
        {kEnd, 0, 0, 0, -1}}},
      {"an endless repeat with no sound in it is left",
       join({block(6, {0xFF, 0xFF}), block(5, {0}), block(7, {}), sound(131, 1), {0}}),
       {{kSound, 6 + 5 + 4 + 6, 1, 131, -1}, {kEnd, 0, 0, 0, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_steps(walk(c.blocks), c.expected);
  }
}

// The show's RADIO2.VOC: its one sound block again and again, for ever; in
// one transfer, or in two where the block crosses a page boundary.
TEST(VocWalk, PlaysTheShowsMusicForEver) {
  const Bytes voc = assets::make_voc();
  const Bytes blocks(voc.begin() + 26, voc.end());
  const std::uint32_t length = (blocks[6 + 1] | blocks[6 + 2] << 8 | blocks[6 + 3] << 16) - 2;
  for (std::uint32_t base : {0x30000u, 0x2F000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << base);
    const int per_pass = base == 0x30000 ? 1 : 2;
    const std::vector<Step> steps = walk(blocks, base, 20 * per_pass);
    ASSERT_EQ(steps.size(), 20u * per_pass);
    for (std::size_t i = 0; i < steps.size(); i += per_pass) {
      EXPECT_EQ(steps[i].kind, kSound);
      EXPECT_EQ(steps[i].at, 12u);
      EXPECT_EQ(steps[i].time_constant, assets::kVocTimeConstant);
      std::uint32_t pass = 0;
      for (int piece = 0; piece < per_pass; ++piece) pass += steps[i + piece].length;
      EXPECT_EQ(pass, length);
    }
    if (per_pass == 2) {
      EXPECT_EQ(steps[0].length, 0x1000u - 12);
    }
  }
}

// Blocks whose lengths run past the end of conventional memory are cut there.
TEST(VocWalk, StopsAtTheEndOfConventionalMemory) {
  const Bytes blocks = join({block(1, {131, 0, 1, 2, 3, 4, 5, 6, 7, 8})});
  const std::uint32_t base = voice::kMemoryEnd - 8;  // the body is cut to 4 bytes: 2 samples
  expect_steps(walk(blocks, base), {{kSound, 6, 2, 131, -1}, {kEnd, 0, 0, 0, -1}});
  // A header that does not fit, and blocks past the end.
  expect_steps(walk(Bytes{1, 10}, voice::kMemoryEnd - 2), {{kEnd, 0, 0, 0, -1}});
  expect_steps(walk(sound(131, 4), 0xFFFF0), {{kEnd, 0, 0, 0, -1}});
}

}  // namespace
