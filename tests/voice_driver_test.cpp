// The native voice driver behind CT-VOICE.DRV and the sound card it plays on:
// the calls and their registers, the status word, the card's interrupt and
// its output in virtual time.
#include "platform/sound/voice_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "assets/assets.h"
#include "formats/driver_image.h"
#include "formats/voc.h"
#include "platform/core/machine.h"
#include "platform/core/pic.h"
#include "platform/sound/sound_card.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;
using pc::VoiceFunction;

constexpr pc::FarPtr kDriverAt{0x2000, 0};
constexpr std::uint16_t kDataSegment = 0x3000;
constexpr pc::FarPtr kStatusAt{0x4000, 0x10};
constexpr pc::Ticks kMs = 1'000'000;

// CT-VOICE.DRV as the generator makes it, from the real-mode driver's code.
const Bytes& driver_image() {
  static const Bytes image = assets::make_driver_image(assets::default_driver_code_path());
  return image;
}

// A VOC file: the 26-byte header and the blocks.
Bytes voc_file(const Bytes& blocks) {
  Bytes file = formats::voc_header();
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

Bytes block(std::uint8_t type, const Bytes& body) { return formats::voc_block(type, body); }

// A type 1 block of `count` 8-bit samples of one value at 8000 Hz.
Bytes sound(std::uint8_t value, std::size_t count) {
  Bytes body(count + 2, value);
  body[0] = 131;
  body[1] = 0;
  return block(1, body);
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::int16_t from_u8(int sample) { return std::int16_t((sample - 128) * 256); }

// A PC with the driver image and a VOC file loaded, recording the card's output.
struct Pc {
  explicit Pc(bool card_present = true, const Bytes& driver = driver_image())
      : machine(config(card_present)) {
    for (std::size_t i = 0; i < driver.size(); ++i) {
      machine.poke(kDriverAt.linear() + std::uint32_t(i), driver[i]);
    }
    machine.sound_card().set_output_listener(
        [this](const std::int16_t* samples, std::size_t count, int rate_hz) {
          for (std::size_t i = 0; i < count; ++i) {
            output.push_back(samples[i]);
            rates_hz.push_back(rate_hz);
          }
        });
  }

  static pc::MachineConfig config(bool card_present) {
    pc::MachineConfig config;
    config.sound_card_present = card_present;
    return config;
  }

  void load(const Bytes& file) {
    for (std::size_t i = 0; i < file.size(); ++i) {
      machine.poke((kDataSegment << 4) + std::uint32_t(i), file[i]);
    }
  }

  pc::Registers& call(VoiceFunction function) {
    machine.registers().bx = std::uint16_t(function);
    machine.far_call(kDriverAt);
    return machine.registers();
  }
  pc::Registers& call(VoiceFunction function, std::uint16_t ax) {
    machine.registers().ax = ax;
    return call(function);
  }
  pc::Registers& call(VoiceFunction function, pc::FarPtr at) {
    machine.registers().es = at.segment;
    machine.registers().di = at.offset;
    return call(function);
  }

  // The intro's start: base port, interrupt, DMA channel, initialise, and
  // output of the data behind the 26-byte header.
  void start_like_the_intro() {
    call(VoiceFunction::set_base_port, 0x220);
    call(VoiceFunction::set_interrupt, 7);
    call(VoiceFunction::set_dma_channel, 1);
    call(VoiceFunction::initialise);
    call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26});
  }

  // Time passes as in a program that touches the bus often: pending
  // interrupts are served within a few microseconds, unless masked.
  void run_for(pc::Ticks duration) {
    const pc::Ticks end = machine.now() + duration;
    while (machine.now() < end) {
      machine.advance(std::min<pc::Ticks>(20'000, end - machine.now()));
      if (machine.interrupts_enabled()) machine.enable_interrupts();
    }
  }

  std::uint16_t status() const { return machine.peek_word(kStatusAt.linear()); }

  // The output at one rate, from the first sample at that rate on.
  Samples output_at(int rate_hz) const {
    Samples samples;
    for (std::size_t i = 0; i < output.size(); ++i) {
      if (rates_hz[i] == rate_hz) samples.push_back(output[i]);
    }
    return samples;
  }

  // How long the output lasts, in nanoseconds (rounded down per sample).
  pc::Ticks output_duration() const {
    double seconds = 0;
    for (int rate : rates_hz) seconds += 1.0 / rate;
    return pc::Ticks(seconds * 1e9);
  }

  pc::Machine machine;
  Samples output;
  std::vector<int> rates_hz;
};

// Where the sound of a sample value begins in the output, and how long it runs.
struct SoundRun {
  std::size_t begin = 0;
  std::size_t length = 0;
};
std::vector<SoundRun> runs_of(const Samples& samples, std::int16_t value) {
  std::vector<SoundRun> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != value) continue;
    if (runs.empty() || runs.back().begin + runs.back().length != i) runs.push_back({i, 0});
    ++runs.back().length;
  }
  return runs;
}

TEST(VoiceDriver, AnswersTheIntroCallsAndKeepsTheOtherRegisters) {
  Pc pc;
  pc.load(voc_file(sound(0xC0, 400)));
  pc::Registers& registers = pc.machine.registers();
  registers.cx = 0x1111;
  registers.dx = 0x2222;
  registers.si = 0x3333;
  registers.ds = 0x4444;
  EXPECT_EQ(pc.call(VoiceFunction::version).ax, 0x0100);
  EXPECT_EQ(pc.call(VoiceFunction::set_base_port, 0x220).ax, 0x220);
  EXPECT_EQ(pc.call(VoiceFunction::set_interrupt, 7).ax, 7);
  EXPECT_EQ(pc.call(VoiceFunction::set_dma_channel, 1).ax, 1);
  EXPECT_EQ(pc.call(VoiceFunction::initialise).ax, pc::kVoiceInitialised);
  EXPECT_EQ(pc.machine.vector(0x0F).segment, 0xF000);  // the driver's native handler
  EXPECT_TRUE(pc.machine.sound_card().speaker_on());
  EXPECT_EQ(pc.call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26}).ax, 0);
  EXPECT_EQ(registers.bx, 6);
  EXPECT_EQ(registers.es, kDataSegment);
  EXPECT_EQ(registers.di, 26);
  EXPECT_EQ(registers.cx, 0x1111);
  EXPECT_EQ(registers.dx, 0x2222);
  EXPECT_EQ(registers.si, 0x3333);
  EXPECT_EQ(registers.ds, 0x4444);

  pc.run_for(30 * kMs);  // 240 samples at 8000 Hz
  pc.call(VoiceFunction::stop_output);
  pc.call(VoiceFunction::speaker, 0);
  EXPECT_FALSE(pc.machine.sound_card().speaker_on());
  EXPECT_FALSE(pc.machine.sound_card().transfer_active());
  pc.run_for(10 * kMs);
  const Samples played = pc.output_at(8000);
  const std::vector<SoundRun> sound = runs_of(played, from_u8(0xC0));
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(sound[0].begin, 0u);
  EXPECT_NEAR(double(sound[0].length), 240, 1);
  EXPECT_TRUE(std::all_of(played.begin() + sound[0].length, played.end(),
                          [](std::int16_t s) { return s == 0; }));
}

TEST(VoiceDriver, InitialiseSucceedsOnlyOnTheCardsSettings) {
  const struct {
    bool card_present;
    std::uint16_t port, interrupt, dma;
    std::uint16_t expected;
  } cases[] = {
      {true, 0x220, 7, 1, pc::kVoiceInitialised},  {false, 0x220, 7, 1, pc::kVoiceCardNotFound},
      {true, 0x240, 7, 1, pc::kVoiceCardNotFound}, {true, 0x220, 5, 1, pc::kVoiceDmaError},
      {true, 0x220, 7, 3, pc::kVoiceDmaError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.card_present << " " << c.port << " " << c.interrupt << " " << c.dma);
    Pc pc(c.card_present);
    pc.load(voc_file(sound(0xC0, 400)));
    const pc::FarPtr vector_before = pc.machine.vector(0x0F);
    pc.call(VoiceFunction::set_base_port, c.port);
    pc.call(VoiceFunction::set_interrupt, c.interrupt);
    pc.call(VoiceFunction::set_dma_channel, c.dma);
    EXPECT_EQ(pc.call(VoiceFunction::initialise).ax, c.expected);
    const bool ok = c.expected == pc::kVoiceInitialised;
    EXPECT_EQ(pc.machine.vector(0x0F) == vector_before, !ok);
    EXPECT_EQ(pc.call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26}).ax, ok ? 0 : 1);
    pc.run_for(20 * kMs);
    EXPECT_EQ(runs_of(pc.output, from_u8(0xC0)).empty(), !ok);
  }
}

TEST(VoiceDriver, StatusWordFollowsOutputAndMarkers) {
  Pc pc;
  pc.load(voc_file(join({sound(0xC0, 80), block(4, {0x34, 0x12}), sound(0xD0, 80)})));
  pc.machine.poke_word(kStatusAt.linear(), 0xAAAA);
  pc.call(VoiceFunction::set_status_address, kStatusAt);
  EXPECT_EQ(pc.status(), 0);
  pc.start_like_the_intro();
  EXPECT_EQ(pc.status(), 0xFFFF);
  pc.run_for(5 * kMs);  // inside the first 10 ms block
  EXPECT_EQ(pc.status(), 0xFFFF);
  pc.run_for(10 * kMs);  // inside the second
  EXPECT_EQ(pc.status(), 0x1234);
  pc.run_for(10 * kMs);
  EXPECT_EQ(pc.status(), 0);
  EXPECT_FALSE(pc.machine.sound_card().transfer_active());

  pc.call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26});
  EXPECT_EQ(pc.status(), 0xFFFF);
  pc.call(VoiceFunction::stop_output);
  EXPECT_EQ(pc.status(), 0);
}

// The card waits for the driver's interrupt handler between two transfers:
// with interrupts masked across the end of the first, the second comes late.
TEST(VoiceDriver, MaskedInterruptsDelayTheNextTransfer) {
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "served at once");
    Pc pc;
    pc.load(voc_file(join({sound(0xC0, 40), sound(0xD0, 40)})));
    pc.start_like_the_intro();
    pc.run_for(2 * kMs);
    if (masked) pc.machine.disable_interrupts();
    pc.run_for(20 * kMs);  // the first block ends after 5 ms
    if (masked) {
      EXPECT_NE(pc.machine.pic().request_bits() & 0x80, 0);
      pc.machine.enable_interrupts();
    }
    pc.run_for(20 * kMs);
    EXPECT_EQ(pc.machine.pic().in_service_bits(), 0);  // the handler sent its EOI
    const Samples played = pc.output_at(8000);
    const std::vector<SoundRun> first = runs_of(played, from_u8(0xC0));
    const std::vector<SoundRun> second = runs_of(played, from_u8(0xD0));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].length, 40u);
    EXPECT_EQ(second[0].length, 40u);
    const std::size_t gap = second[0].begin - (first[0].begin + first[0].length);
    if (masked) {
      EXPECT_NEAR(double(gap), (2 + 20 - 5) * 8, 2);  // until the unmasking, 8 samples a ms
    } else {
      EXPECT_EQ(gap, 0u);
    }
  }
}

TEST(VoiceDriver, PauseHoldsTheSoundAndContinueGoesOn) {
  Pc pc;
  pc.load(voc_file(sound(0xC0, 160)));                    // 20 ms
  EXPECT_EQ(pc.call(VoiceFunction::pause_output).ax, 1);  // nothing plays yet
  pc.start_like_the_intro();
  pc.run_for(10 * kMs);
  EXPECT_EQ(pc.call(VoiceFunction::pause_output).ax, 0);
  pc.run_for(30 * kMs);
  EXPECT_TRUE(pc.machine.sound_card().transfer_active());
  EXPECT_EQ(pc.call(VoiceFunction::continue_output).ax, 0);
  pc.run_for(30 * kMs);
  const std::vector<SoundRun> sound = runs_of(pc.output_at(8000), from_u8(0xC0));
  ASSERT_EQ(sound.size(), 2u);
  EXPECT_NEAR(double(sound[0].length), 80, 1);
  EXPECT_NEAR(double(sound[1].begin - sound[0].begin - sound[0].length), 30 * 8, 1);
  EXPECT_EQ(sound[0].length + sound[1].length, 160u);
}

TEST(VoiceDriver, BreakLoopEndsAnEndlessRepeat) {
  // Endless passes of 10 ms of C0h, then 5 ms of D0h.
  const Bytes blocks =
      join({block(6, {0xFF, 0xFF}), sound(0xC0, 80), block(7, {}), sound(0xD0, 40)});
  for (std::uint16_t how : {0, 1}) {
    SCOPED_TRACE(how == 0 ? "at the end of the pass" : "at once");
    Pc pc;
    pc.load(voc_file(blocks));
    pc.call(VoiceFunction::set_status_address, kStatusAt);
    pc.start_like_the_intro();
    pc.run_for(1003 * kMs);  // 100 passes and 3 ms of the next
    EXPECT_EQ(pc.status(), 0xFFFF);
    pc.machine.sound_card().flush_output();
    const std::size_t before = pc.output_at(8000).size();
    EXPECT_EQ(pc.call(VoiceFunction::break_loop, how).ax, 0);
    pc.run_for(30 * kMs);
    EXPECT_EQ(pc.status(), 0);
    const Samples played = pc.output_at(8000);
    const std::vector<SoundRun> tail = runs_of(played, from_u8(0xD0));
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].length, 40u);
    // At once the tail follows within a sample; otherwise after the 7 ms left of the pass.
    EXPECT_NEAR(double(tail[0].begin), double(before + (how == 0 ? 56 : 0)), 1);
    EXPECT_EQ(runs_of(played, from_u8(0xC0)).back().length, how == 0 ? 80 * 101u : 80 * 100u + 24);
    EXPECT_EQ(pc.call(VoiceFunction::break_loop, how).ax, 1);  // nothing left to break
  }
}

// Without a card the driver's initialise fails and nothing plays, but the
// card's output runs on in time: the same span of time, all zeros.
TEST(VoiceDriver, NoCardGivesSilenceOverTheSameTime) {
  const Bytes file = voc_file(join({block(6, {0xFF, 0xFF}), sound(0xC0, 800), block(7, {})}));
  Pc with_card(true);
  Pc without_card(false);
  for (Pc* pc : {&with_card, &without_card}) {
    pc->load(file);
    pc->run_for(7 * kMs);
    pc->start_like_the_intro();
    pc->run_for(993 * kMs);
    pc->machine.sound_card().flush_output();
  }
  const pc::Ticks now = without_card.machine.now();
  ASSERT_EQ(with_card.machine.now(), now);
  EXPECT_FALSE(runs_of(with_card.output, from_u8(0xC0)).empty());
  EXPECT_TRUE(std::all_of(without_card.output.begin(), without_card.output.end(),
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(without_card.output.size(), std::size_t(now * 22050 / pc::kTicksPerSecond));
  // Each stream covers the time up to now, short of less than one of its samples.
  EXPECT_NEAR(double(with_card.output_duration()), double(now), 1e9 / 8000);
  EXPECT_NEAR(double(without_card.output_duration()), double(now), 1e9 / 22050);
}

TEST(VoiceDriver, SpeakerOffSilencesTheCardWhileItPlays) {
  Pc pc;
  pc.load(voc_file(sound(0xC0, 160)));
  pc.start_like_the_intro();
  pc.run_for(5 * kMs);
  pc.call(VoiceFunction::speaker, 0);
  pc.run_for(5 * kMs);
  pc.call(VoiceFunction::speaker, 1);
  pc.run_for(15 * kMs);
  const std::vector<SoundRun> sound = runs_of(pc.output_at(8000), from_u8(0xC0));
  ASSERT_EQ(sound.size(), 2u);
  EXPECT_NEAR(double(sound[0].length + sound[1].length), 160 - 5 * 8, 1);
}

TEST(VoiceDriver, EndOfDriverGivesTheVectorBack) {
  Pc pc;
  pc.load(voc_file(sound(0xC0, 400)));
  const pc::FarPtr before = pc.machine.vector(0x0F);
  pc.start_like_the_intro();
  EXPECT_NE(pc.machine.vector(0x0F), before);
  pc.call(VoiceFunction::end_driver);
  EXPECT_EQ(pc.machine.vector(0x0F), before);
  EXPECT_FALSE(pc.machine.sound_card().transfer_active());
  EXPECT_EQ(pc.call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26}).ax, 1);
}

// The intro ends right after a stop and the speaker call, and DOS takes the
// driver's memory back: the stop leaves no vector pointing into it and the
// line as masked as it was. A start after the stop plays again.
TEST(VoiceDriver, StopGivesTheVectorAndTheMaskBack) {
  for (bool masked_before : {true, false}) {
    SCOPED_TRACE(masked_before ? "line masked before" : "line unmasked before");
    Pc pc;
    pc.load(voc_file(join({block(6, {0xFF, 0xFF}), sound(0xC0, 80), block(7, {})})));
    pc::Pic& pic = pc.machine.pic();
    const std::uint8_t mask_before = masked_before ? 0xB8 : 0x38;
    pic.write_port(0x21, mask_before);
    const pc::FarPtr vector_before = pc.machine.vector(0x0F);
    pc.start_like_the_intro();
    EXPECT_EQ(pic.mask_bits(), 0x38);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first stop" : "stop after a second start");
      pc.run_for(20 * kMs);
      EXPECT_TRUE(pc.machine.sound_card().transfer_active());
      pc.call(VoiceFunction::stop_output);
      EXPECT_EQ(pc.machine.vector(0x0F), vector_before);
      EXPECT_EQ(pic.mask_bits(), mask_before);
      EXPECT_FALSE(pc.machine.sound_card().transfer_active());
      const std::size_t played = runs_of(pc.output, from_u8(0xC0)).size();
      pc.run_for(20 * kMs);
      EXPECT_EQ(runs_of(pc.output, from_u8(0xC0)).size(), played);
      EXPECT_EQ(pc.call(VoiceFunction::start_output, pc::FarPtr{kDataSegment, 26}).ax, 0);
      EXPECT_NE(pc.machine.vector(0x0F), vector_before);
      EXPECT_EQ(pic.mask_bits(), 0x38);
    }
    // Initialise, once the vector is back, installs the handler again too.
    pc.call(VoiceFunction::stop_output);
    EXPECT_EQ(pc.call(VoiceFunction::initialise).ax, pc::kVoiceInitialised);
    EXPECT_NE(pc.machine.vector(0x0F), vector_before);
    pc.call(VoiceFunction::end_driver);
    EXPECT_EQ(pc.machine.vector(0x0F), vector_before);
    EXPECT_EQ(pic.mask_bits(), mask_before);
  }
}

TEST(VoiceDriver, ImagesItDoesNotKnowAreNotAnswered) {
  Bytes other_version = driver_image();
  other_version[formats::kDriverMajorOffset] = 2;
  // The signature and version at the image's first byte, where code begins.
  Bytes at_the_start(64, 0);
  std::copy(std::begin(formats::kDriverSignature), std::end(formats::kDriverSignature),
            at_the_start.begin());
  at_the_start[sizeof formats::kDriverSignature] = formats::kDriverMajor;
  at_the_start[sizeof formats::kDriverSignature + 1] = formats::kDriverMinor;
  for (const Bytes& image : {other_version, at_the_start, Bytes{}, Bytes(64, 0)}) {
    Pc pc(true, image);
    pc.machine.registers().ax = 0x5555;
    EXPECT_EQ(pc.call(VoiceFunction::version).ax, 0x5555);
  }
}

TEST(VoiceDriver, DataItCannotPlayGivesSilence) {
  std::mt19937 random(7);
  Bytes garbage(2000);
  for (std::uint8_t& byte : garbage) byte = std::uint8_t(random() % 3 ? random() % 10 : random());
  const struct {
    const char* what;
    Bytes file;
    pc::FarPtr at;
    bool silent;  // random bytes may well hold a sound
  } cases[] = {
      {"a file of 26 bytes: whatever lies behind", voc_file({}), {kDataSegment, 26}, true},
      {"the last bytes of conventional memory", {}, {0x9FFF, 0x000E}, true},
      {"past the end of conventional memory", {}, {0xA000, 0}, true},
      {"past the top of the address space", {}, {0xFFFF, 0xFFF0}, true},
      {"random bytes", garbage, {kDataSegment, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pc pc;
    pc.load(c.file);
    pc.machine.poke_word(0x9FFFE, 0x0101);  // a sound block cut short by the end of memory
    pc.call(VoiceFunction::set_status_address, kStatusAt);
    pc.start_like_the_intro();
    pc.call(VoiceFunction::start_output, c.at);
    pc.run_for(100 * kMs);
    if (c.silent) {
      EXPECT_EQ(pc.status(), 0);
      EXPECT_TRUE(runs_of(pc.output, 0).size() == 1);
    }
  }
}

// The show's own files: the driver image and RADIO2.VOC from the generator,
// an endless repeat of one sound block, play on without a gap at the repeat.
TEST(VoiceDriver, PlaysTheShowsMusicRoundTheLoop) {
  const Bytes voc = assets::make_voc();
  Pc pc(true, driver_image());
  pc.load(voc);
  pc.start_like_the_intro();
  pc.run_for(16 * 1000 * kMs);
  const Samples played = pc.output_at(8000);
  // The loop: the samples of the type 1 block behind the repeat block.
  const std::size_t sound_at = 26 + 6;
  const std::size_t length =
      (voc[sound_at + 1] | voc[sound_at + 2] << 8 | voc[sound_at + 3] << 16) - 2;
  ASSERT_GT(played.size(), 2 * length);
  for (std::size_t i = 0; i < 2 * length; ++i) {
    ASSERT_EQ(played[i], from_u8(voc[sound_at + 6 + i % length])) << i;
  }
}

}  // namespace
