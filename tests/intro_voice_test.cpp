// The intro's sound: the files it loads, the driver calls it makes, when the
// sound starts and stops, and that the show is the same without a card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "display/keyboard.h"
#include "guest_run.h"
#include "intro/sequence.h"
#include "intro/voice.h"
#include "platform/dos/dos.h"
#include "platform/sound/sound_card.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Service lines of the run, in order: driver calls, vector changes, mode sets.
std::vector<std::string> RecordServices(GuestRun& run) {
  std::vector<std::string> services;
  run.pc.machine.trace().set_listener(
      [&services](const pc::BusEvent& e) {
        if (e.kind == pc::BusEvent::Kind::service) services.push_back(e.what);
      },
      false);
  run.press(100, kScanRightShift);
  run.run(IntroProgram);
  return services;
}

std::vector<std::string> DriverCalls(const std::vector<std::string>& services) {
  std::vector<std::string> calls;
  for (const std::string& s : services) {
    if (s.rfind("call far", 0) == 0) calls.push_back(s.substr(s.find(" bx=")));
  }
  return calls;
}

TEST(IntroVoice, StartsAndStopsTheDriverWithItsCallsInOrder) {
  GuestRun run;
  const std::vector<std::string> services = RecordServices(run);
  ASSERT_EQ(run.exit_code, 0);
  char data[16];
  std::snprintf(data, sizeof data, "%04X:%04X", VoiceData.at.segment, VoiceData.at.offset + 26);
  const std::vector<std::string> calls = DriverCalls(services);
  ASSERT_EQ(calls.size(), 7u);
  // Registers a call does not take keep what the step before left there.
  EXPECT_EQ(calls[0].substr(0, 21), " bx=0001h ax=0220h es");
  EXPECT_EQ(calls[1].substr(0, 21), " bx=0002h ax=0007h es");
  EXPECT_EQ(calls[2].substr(0, 21), " bx=0013h ax=0001h es");
  EXPECT_EQ(calls[3].substr(0, 18), " bx=0003h ax=0001h");
  EXPECT_EQ(calls[4].substr(0, 9), " bx=0006h");
  EXPECT_EQ(calls[4].substr(calls[4].size() - 9), data);
  EXPECT_EQ(calls[5].substr(0, 9), " bx=0008h");
  EXPECT_EQ(calls[6].substr(0, 18), " bx=0004h ax=0000h");
  // The sound stops only after the exit's fade-in and after vector 09h is back.
  std::size_t restore = 0, stop = 0, text_mode = 0;
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (services[i] == "int 10h ah=00h al=03h") text_mode = i;
    if (services[i].rfind("int 21h ah=25h al=09h", 0) == 0) restore = i;
    if (services[i].find(" bx=0008h") != std::string::npos) stop = i;
  }
  EXPECT_LT(text_mode, restore);
  EXPECT_LT(restore, stop);
}

TEST(IntroVoice, HandsTheDriverByte26WhateverTheHeaderSays) {
  TestFolder folder;
  CopyReleaseFiles(folder);
  std::vector<std::uint8_t> voc = ReadFile(folder.path() / "RADIO2.VOC");
  voc[20] = 0x40;  // the header's own offset of the first block: 64
  folder.write_file("RADIO2.VOC", voc);
  GuestRun run(folder.config());
  const std::vector<std::string> calls = DriverCalls(RecordServices(run));
  ASSERT_EQ(calls.size(), 7u);
  char data[16];
  std::snprintf(data, sizeof data, "%04X:%04X", VoiceData.at.segment, VoiceData.at.offset + 26);
  EXPECT_EQ(calls[4].substr(calls[4].size() - 9), data);
}

TEST(IntroVoice, WholeFilesUpTo65535BytesLoad) {
  struct Case {
    const char* file;
    std::size_t size;  // 0: the file is missing
    int exit_code;
  };
  const Case cases[] = {{"CT-VOICE.DRV", 65535, 0},   {"RADIO2.VOC", 65535, 0},
                        {"CT-VOICE.DRV", 65536, 201}, {"RADIO2.VOC", 65536, 201},
                        {"CT-VOICE.DRV", 0, 2},       {"RADIO2.VOC", 0, 2}};
  for (const Case& c : cases) {
    TestFolder folder;
    CopyReleaseFiles(folder);
    if (c.size == 0) {
      fs::remove(folder.path() / c.file);
    } else {
      std::vector<std::uint8_t> bytes = ReadFile(folder.path() / c.file);
      bytes.resize(c.size, 0);
      folder.write_file(c.file, bytes);
    }
    GuestRun run(folder.config());
    run.press(30, kScanRightShift);
    EXPECT_EQ(run.run(IntroProgram), c.exit_code) << c.file << " " << c.size;
    if (c.exit_code == 0) {
      const pc::rtl::HeapBlock& block =
          std::string(c.file) == "RADIO2.VOC" ? VoiceData : VoiceDriver;
      EXPECT_EQ(block.size, c.size);
    } else {
      // The report comes on the DOS screen, the keyboard is given back.
      EXPECT_NE(run.pc.machine.dos().standard_output().find("Runtime error"), std::string::npos);
      EXPECT_EQ(run.text_row(0), "C:\\KESTRAVO>");
    }
  }
}

TEST(IntroVoice, TheSoundPlaysThroughTheExitsFadeInAndStopsAfterIt) {
  GuestRun run;
  struct Chunk {
    pc::Ticks time;
    bool sound;
  };
  std::vector<Chunk> chunks;
  run.pc.machine.sound_card().set_output_listener(
      [&](const std::int16_t* samples, std::size_t count, int) {
        bool sound = false;
        for (std::size_t i = 0; i < count; ++i) sound = sound || samples[i] != 0;
        chunks.push_back({run.pc.machine.now(), sound});
      });
  pc::Ticks exit_began = 0, stopped = 0;
  run.pc.machine.trace().set_listener(
      [&](const pc::BusEvent& e) {
        if (e.what == "int 10h ah=00h al=03h") exit_began = e.time;
        if (e.what.find(" bx=0008h") != std::string::npos) stopped = e.time;
      },
      false);
  run.press(300, kScanRightShift);
  ASSERT_EQ(run.run(IntroProgram), 0);
  run.pc.machine.advance(50'000'000);
  run.pc.machine.sound_card().flush_output();
  ASSERT_GT(stopped, exit_began);
  int during_fade = 0, after_stop = 0;
  for (const Chunk& c : chunks) {
    if (c.time > exit_began && c.time < stopped) during_fade += c.sound;
    if (c.time > stopped + 5'000'000) after_stop += c.sound;
  }
  EXPECT_GT(during_fade, 200);  // the fade's 64 frames are about 900 ms: 228 chunks
  EXPECT_EQ(after_stop, 0);
}

// FNV-1a over a frame's dots.
std::uint64_t FrameHash(const pc::Frame& frame) {
  std::uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < frame.width * frame.height; ++i) {
    hash = (hash ^ frame.pixels[std::size_t(i)]) * 1099511628211ull;
  }
  return hash;
}

TEST(IntroVoice, TheShowIsTheSameFrameForFrameWithoutACard) {
  std::vector<std::uint64_t> hashes[2];
  for (int card = 0; card < 2; ++card) {
    pc::MachineConfig config = GuestRun::with_release_folder();
    config.sound_card_present = card == 1;
    GuestRun run(config);
    run.draw_every_frame();
    run.pc.machine.vga().set_frame_listener(
        [&hashes, card](const pc::Frame& frame) { hashes[card].push_back(FrameHash(frame)); });
    run.press(700, kScanSpace);  // in the scroller
    run.press(760, kScanRightShift);
    EXPECT_EQ(run.run(IntroProgram), 0);
  }
  ASSERT_GT(hashes[0].size(), 700u);
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
