// The VOC decoder against an independent writer and reader (SoX 14.4.2) and
// against hand-computed samples.
//
// Fixtures in tests/data, each with the samples SoX decodes from it
// (`sox X.voc -t raw -e signed -b 16 X.raw`):
//   voc_sox_*.voc  written by SoX: `sox -n -r 8000 -b 8 -c 1 voc_sox_u8_mono.voc
//                  synth 0.01 sine 440`, likewise 16-bit mono at 11025 Hz and
//                  8- and 16-bit stereo (two tones). SoX's 16-bit files carry
//                  a type 9 length 8 bytes short; SoX itself plays only what
//                  the length says, and so do we.
//   voc_adpcm*.voc one type 1 block (time constant A6h, pack 1, 2 or 3) of a
//                  reference byte 80h and 40 random bytes that reach every
//                  step of the codec. SoX plays the reference byte as a first
//                  sample; the card does not.
//   voc_alaw.voc, voc_mulaw.voc  one type 9 block of the 256 codes 00h-FFh.
#include "formats/voc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/sound/voc_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

Bytes read_file(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Samples read_raw(const std::string& name) {
  const Bytes bytes = read_file(name);
  Samples samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = std::int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

std::span<const std::uint8_t> blocks_of(const Bytes& file) {
  return std::span<const std::uint8_t>(file).subspan(formats::kVocHeaderSize);
}

// What a decoder gives, pulled in pieces of `piece` samples, up to a limit
// for data that repeats for ever.
struct Decoded {
  Samples samples;
  std::vector<int> rates_hz;  // of every read, in order
};

Decoded decode(pc::VocDecoder& decoder, std::size_t piece = 37, std::size_t limit = 1 << 20) {
  Decoded decoded;
  Samples buffer(piece);
  while (decoded.samples.size() < limit) {
    const std::size_t count = decoder.read(buffer.data(), piece);
    if (count == 0) break;
    decoded.samples.insert(decoded.samples.end(), buffer.begin(), buffer.begin() + count);
    decoded.rates_hz.push_back(decoder.rate_hz());
  }
  return decoded;
}

Decoded decode(std::span<const std::uint8_t> blocks) {
  pc::VocDecoder decoder(blocks);
  Decoded decoded = decode(decoder);
  EXPECT_TRUE(decoder.finished());
  return decoded;
}

Bytes block(std::uint8_t type, const Bytes& body) { return formats::voc_block(type, body); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A type 1 block of 8-bit samples at 8000 Hz (time constant 131).
Bytes sound_8bit(Bytes samples, std::uint8_t time_constant = 131) {
  samples.insert(samples.begin(), {time_constant, 0});
  return block(1, samples);
}

std::int16_t from_u8(int sample) { return std::int16_t((sample - 128) * 256); }

Samples from_u8(std::initializer_list<int> samples) {
  Samples out;
  for (int sample : samples) out.push_back(from_u8(sample));
  return out;
}

Samples repeated(std::int16_t sample, std::size_t count) { return Samples(count, sample); }

Samples concat(std::initializer_list<Samples> parts) {
  Samples out;
  for (const Samples& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(VocDecoder, DecodesWhatSoxWroteAsSoxDoes) {
  const struct {
    const char* name;
    int rate_hz;
    bool stereo;
  } cases[] = {
      {"voc_sox_u8_mono", 8000, false},
      {"voc_sox_s16_mono", 11025, false},
      {"voc_sox_u8_stereo", 8000, true},
      {"voc_sox_s16_stereo", 8000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = read_file(std::string(c.name) + ".voc");
    const Samples sox = read_raw(std::string(c.name) + ".raw");
    Samples expected = sox;
    if (c.stereo) {  // mixed to mono: the mean of left and right
      expected.clear();
      for (std::size_t i = 0; i + 1 < sox.size(); i += 2) {
        expected.push_back(std::int16_t((sox[i] + sox[i + 1]) >> 1));
      }
    }
    pc::VocDecoder decoder(blocks_of(file));
    const Decoded decoded = decode(decoder);
    EXPECT_TRUE(decoder.finished());
    EXPECT_EQ(decoded.samples, expected);
    ASSERT_FALSE(decoded.rates_hz.empty());
    EXPECT_EQ(decoded.rates_hz.front(), c.rate_hz);
  }
}

TEST(VocDecoder, DecodesCreativeAdpcmAsSoxDoes) {
  for (const char* name : {"voc_adpcm4", "voc_adpcm26", "voc_adpcm2"}) {
    SCOPED_TRACE(name);
    const Samples sox = read_raw(std::string(name) + ".raw");
    ASSERT_FALSE(sox.empty());
    const Samples played(sox.begin() + 1, sox.end());  // without the reference byte
    const Decoded decoded = decode(blocks_of(read_file(std::string(name) + ".voc")));
    EXPECT_EQ(decoded.samples, played);
    EXPECT_EQ(decoded.rates_hz.front(), 11111);  // 1 000 000 / (256 - A6h)
  }
}

TEST(VocDecoder, DecodesALawAndMuLawAsSoxDoes) {
  for (const char* name : {"voc_alaw", "voc_mulaw"}) {
    SCOPED_TRACE(name);
    const Decoded decoded = decode(blocks_of(read_file(std::string(name) + ".voc")));
    EXPECT_EQ(decoded.samples, read_raw(std::string(name) + ".raw"));
    EXPECT_EQ(decoded.rates_hz.front(), 8000);
  }
}

// The reference sample 80h, then codes worked through by hand with the step
// tables: 4-bit steps 0-3, 2.6-bit steps 0-4, 2-bit steps 0-5, the reference
// held between 0 and 255.
TEST(VocDecoder, AdpcmFollowsTheStepTables) {
  const struct {
    const char* what;
    std::uint8_t pack;
    Bytes codes;
    Samples expected;
  } cases[] = {
      {"4-bit, each magnitude and sign",
       1,
       {0x12, 0x34, 0x9F, 0x77, 0x00, 0x88, 0xFF, 0x07},
       from_u8({129, 131, 134, 138, 137, 130, 145, 175, 179, 181, 180, 180, 173, 158, 160, 175})},
      {"4-bit, held at 255, then down by 60 from there",
       1,
       {0x77, 0x77, 0x77, 0x77, 0xFF, 0xFF},
       from_u8({135, 150, 180, 240, 255, 255, 255, 255, 195, 135, 75, 15})},
      {"2.6-bit, up to step 4 and back",
       2,
       {0x6F, 0x6F, 0x6F, 0x00, 0x00},
       from_u8({131, 138, 128, 142, 170, 145, 180, 215, 190, 195, 199, 201, 202, 202, 202})},
      {"2-bit, up to step 5 (16 and 48) and back",
       3,
       {0x77, 0x77, 0x00, 0x00},
       from_u8({129, 126, 132, 120, 144, 96, 144, 96, 112, 120, 124, 126, 127, 127, 127, 127})},
      {"2-bit, held at 0",
       3,
       {0xFF, 0xFF, 0xFF},
       from_u8({127, 124, 118, 106, 82, 34, 0, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes body = {131, c.pack, 0x80};
    body.insert(body.end(), c.codes.begin(), c.codes.end());
    EXPECT_EQ(decode(block(1, body)).samples, c.expected);
  }
}

TEST(VocDecoder, TakesTheRateFromTheTimeConstant) {
  const struct {
    std::uint8_t time_constant;
    int rate_hz;
  } cases[] = {
      {131, 8000},   // 1 000 000 / 125
      {0, 3906},     // the slowest
      {211, 22222},  // 1 000 000 / 45
      {255, 96000},  // 1 MHz, brought into the converter's range
  };
  for (const auto& c : cases) {
    const Bytes blocks = sound_8bit({1, 2, 3}, c.time_constant);
    pc::VocDecoder decoder(blocks);
    std::int16_t out[8];
    EXPECT_EQ(decoder.read(out, 8), 3u);
    EXPECT_EQ(decoder.rate_hz(), c.rate_hz) << int(c.time_constant);
  }
}

TEST(VocDecoder, ExtendedBlockSetsRatePackAndStereoOfTheNextSoundBlockOnly) {
  // Type 8: time constant 65536 - 16000, pack 0, stereo: 256 000 000 / (2 x 16000).
  const Bytes blocks =
      join({block(8, {0x80, 0xC1, 0, 1}),
            block(1, {0x00, 3, 0x80, 0x90, 0xA0, 0xB0}),  // own TC and pack ignored
            sound_8bit({0xC0})});
  const Decoded decoded = decode(blocks);
  EXPECT_EQ(decoded.samples, concat({{from_u8(0x88), from_u8(0xA8)}, from_u8({0xC0})}));
  EXPECT_EQ(decoded.rates_hz, (std::vector<int>{8000, 8000}));
}

TEST(VocDecoder, NewFormatBlockCarriesRateChannelsAndCodec) {
  // 44100 Hz, 16 bits, mono, format 4: two samples.
  const Bytes pcm16 = block(9, {0x44, 0xAC, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0, 0x34, 0x12, 0xFE, 0xFF});
  // 22050 Hz, 8 bits, stereo, format 0: one pair.
  const Bytes pcm8 = block(9, {0x22, 0x56, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0x70, 0x90});
  const Decoded decoded = decode(join({pcm16, pcm8}));
  EXPECT_EQ(decoded.samples, (Samples{0x1234, -2, 0}));
  EXPECT_EQ(decoded.rates_hz, (std::vector<int>{44100, 22050}));
}

TEST(VocDecoder, ContinuationKeepsTheFormatAndTheAdpcmState) {
  // 4-bit codes 1 at step 0 add one each; the continuation has no reference byte.
  const Bytes blocks = join({block(1, {131, 1, 0x80, 0x11}), block(2, {0x11, 0x11})});
  const Decoded decoded = decode(blocks);
  EXPECT_EQ(decoded.samples, from_u8({129, 130, 131, 132, 133, 134}));
  EXPECT_EQ(decoded.rates_hz, (std::vector<int>{8000, 8000}));
}

TEST(VocDecoder, SilenceBlockPlaysZerosAtItsOwnRate) {
  // 100 samples (length - 1 = 99) at 1 000 000 / (256 - 156) = 10000 Hz, then
  // the sound's continuation at its own rate again.
  const Bytes blocks =
      join({sound_8bit({0xC0}), block(3, {99, 0, 156}), block(2, {0x40}), block(0, {})});
  pc::VocDecoder decoder(blocks);
  const Decoded decoded = decode(decoder, 1000);
  EXPECT_EQ(decoded.samples, concat({from_u8({0xC0}), repeated(0, 100), from_u8({0x40})}));
  EXPECT_EQ(decoded.rates_hz, (std::vector<int>{8000, 10000, 8000}));
}

TEST(VocDecoder, ReadsStopAtEveryBlockSoMarkersShowWhereTheyAre) {
  const Bytes blocks = join(
      {sound_8bit({1, 2, 3}), block(5, {'h', 'i', 0}), block(4, {0x34, 0x12}), sound_8bit({4, 5})});
  pc::VocDecoder decoder(blocks);
  std::int16_t out[16];
  EXPECT_EQ(decoder.read(out, 16), 3u);
  EXPECT_EQ(decoder.take_marker(), std::nullopt);
  EXPECT_EQ(decoder.read(out, 16), 2u);
  EXPECT_EQ(decoder.take_marker(), 0x1234);
  EXPECT_EQ(decoder.take_marker(), std::nullopt);
  EXPECT_EQ(decoder.read(out, 16), 0u);
  EXPECT_TRUE(decoder.finished());
}

TEST(VocDecoder, RepeatCountPlaysCountPlusOnePasses) {
  for (int count : {0, 1, 2, 5}) {
    const Bytes blocks = join({block(6, {std::uint8_t(count), 0}), sound_8bit({0xC0, 0xC1}),
                               block(7, {}), sound_8bit({0x10})});
    Samples expected;
    for (int pass = 0; pass <= count; ++pass) expected = concat({expected, from_u8({0xC0, 0xC1})});
    expected.push_back(from_u8(0x10));
    EXPECT_EQ(decode(blocks).samples, expected) << count;
  }
}

TEST(VocDecoder, EndlessRepeatRunsUntilBrokenAtTheEndOfThePass) {
  const Bytes blocks = join({block(6, {0xFF, 0xFF}), sound_8bit({0xC0, 0xC1}), sound_8bit({0xC2}),
                             block(7, {}), sound_8bit({0x10})});
  pc::VocDecoder decoder(blocks);
  // Ten thousand passes and the first block of the next: reads end at blocks.
  const Decoded many = decode(decoder, 37, 30'001);
  EXPECT_EQ(many.samples.size(), 30'002u);
  // The pass that has begun is played out, then what follows the repeat.
  EXPECT_TRUE(decoder.break_loop(pc::VocDecoder::BreakLoop::at_end_of_pass));
  EXPECT_EQ(decode(decoder).samples, from_u8({0xC2, 0x10}));
  EXPECT_TRUE(decoder.finished());
  EXPECT_FALSE(decoder.break_loop(pc::VocDecoder::BreakLoop::at_once));
}

TEST(VocDecoder, BreakAtOnceGoesOnBehindTheEndOfTheRepeat) {
  const Bytes blocks = join({block(6, {0xFF, 0xFF}), sound_8bit({0xC0, 0xC1, 0xC2, 0xC3}),
                             sound_8bit({0xD0}), block(7, {}), sound_8bit({0x10})});
  pc::VocDecoder decoder(blocks);
  std::int16_t out[2];
  ASSERT_EQ(decoder.read(out, 2), 2u);  // halfway through the first block of the pass
  EXPECT_TRUE(decoder.break_loop(pc::VocDecoder::BreakLoop::at_once));
  EXPECT_EQ(decode(decoder).samples, from_u8({0x10}));
}

TEST(VocDecoder, EndlessRepeatWithoutSoundEndsInsteadOfSpinning) {
  const Bytes blocks =
      join({block(6, {0xFF, 0xFF}), block(4, {1, 0}), block(7, {}), sound_8bit({0x10})});
  EXPECT_EQ(decode(blocks).samples, from_u8({0x10}));
}

TEST(VocDecoder, MalformedDataEndsTheSoundWithoutReadingPastTheData) {
  const Bytes one_sample = sound_8bit({0xC0});
  const struct {
    const char* what;
    Bytes blocks;
    Samples expected;
  } cases[] = {
      {"no data", {}, {}},
      {"end block", join({block(0, {}), one_sample}), {}},
      {"unknown block type", join({one_sample, block(10, {1, 2}), one_sample}), from_u8({0xC0})},
      {"header cut short", join({one_sample, {1, 5, 0}}), from_u8({0xC0})},
      {"length past the data, cut at its end",
       {1, 0xFF, 0xFF, 0xFF, 131, 0, 0xC0, 0xC1},
       from_u8({0xC0, 0xC1})},
      {"continuation with no format before it", join({block(2, {0xC0}), one_sample}), {}},
      {"unknown pack", join({block(1, {131, 4, 0xC0}), one_sample}), {}},
      {"sound block too short for its fields", join({block(1, {131}), one_sample}), {}},
      {"silence block too short", join({block(3, {1, 0}), one_sample}), {}},
      {"marker block too short", join({block(4, {1}), one_sample}), {}},
      {"repeat block too short", join({block(6, {1}), one_sample}), {}},
      {"extended block too short", join({block(8, {0, 0, 0}), one_sample}), {}},
      {"extended block with an unknown mode", join({block(8, {0, 0, 0, 2}), one_sample}), {}},
      {"new-format block too short", join({block(9, {0x40, 0x1F, 0, 0, 8, 1}), one_sample}), {}},
      {"new-format 16-bit to 4-bit ADPCM",
       join({block(9, {0x40, 0x1F, 0, 0, 4, 1, 0, 2, 0, 0, 0, 0, 0x12}), one_sample}),
       {}},
      {"new-format rate 0",
       join({block(9, {0, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 1}), one_sample}),
       {}},
      {"new-format three channels",
       join({block(9, {0x40, 0x1F, 0, 0, 8, 3, 0, 0, 0, 0, 0, 0, 1}), one_sample}),
       {}},
      {"16-bit data with a lone last byte",
       block(9, {0x40, 0x1F, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0, 0x00, 0x40, 0x7F}),
       {0x4000}},
      {"stereo data with a lone last sample",
       join({block(8, {0x80, 0xC1, 0, 1}), block(1, {0, 0, 0xC0, 0xC0, 0x40})}), from_u8({0xC0})},
      {"ADPCM block holding only its reference byte", join({block(1, {131, 1, 0x80}), one_sample}),
       from_u8({0xC0})},
      {"end of repeat without a repeat", join({block(7, {}), one_sample}), from_u8({0xC0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly the data's size, so that a read past it is caught.
    const Bytes exact(c.blocks);
    EXPECT_EQ(decode(exact).samples, c.expected);
  }
}

// Random bytes, and valid files with bytes changed at random: whatever comes
// out, the decoder neither reads out of bounds nor hangs, and its rate stays
// in the converter's range. A fixed seed keeps the run the same every time.
TEST(VocDecoder, SurvivesGarbage) {
  std::mt19937 random(20240607);
  const Bytes valid =
      join({block(6, {3, 0}), block(8, {0x80, 0xC1, 1, 1}), block(1, {131, 0, 1, 2, 3, 4}),
            block(2, {5, 6}), block(3, {9, 0, 131}), block(4, {7, 0}), block(7, {}),
            block(9, {0x40, 0x1F, 0, 0, 4, 1, 1, 0, 0, 0, 0, 0, 0x80, 0x12}), block(5, {'x', 0})});
  for (int round = 0; round < 4000; ++round) {
    Bytes data;
    if (round % 2 == 0) {
      data.resize(random() % 200);
      for (std::uint8_t& byte : data) byte = std::uint8_t(random() % 4 ? random() % 10 : random());
    } else {
      data = valid;
      for (int flips = 1 + random() % 4; flips > 0; --flips)
        data[random() % data.size()] = random();
      data.resize(random() % (data.size() + 1));
    }
    pc::VocDecoder decoder(data);
    Samples buffer(1 + random() % 300);
    for (std::size_t pulled = 0; pulled < 50'000;) {
      const std::size_t count = decoder.read(buffer.data(), buffer.size());
      if (count == 0) break;
      ASSERT_LE(count, buffer.size());
      ASSERT_GE(decoder.rate_hz(), pc::kVocMinRateHz);
      ASSERT_LE(decoder.rate_hz(), pc::kVocMaxRateHz);
      pulled += count;
      if (random() % 50 == 0) decoder.break_loop(pc::VocDecoder::BreakLoop(random() % 2));
    }
  }
}

}  // namespace
