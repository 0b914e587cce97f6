// The machine presets: the default is today's PC exactly, --machine takes a
// preset's name (or list), a slow ISA card moves the scroller's per-line
// writes out of the blanking into the picture (the trace's dots and the
// inspector's marks say so) and tears the viewer's bars (as the table of
// docs/machines.md measures it), the VGA's two start-address latches, and
// where the card draws the picture within a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/run/run_options.h"
#include "host_run_support.h"
#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "platform/core/machine_presets.h"
#include "test_pc.h"
#include "tools/raster_effects.h"

namespace {

using namespace host_run_support;
using nlohmann::json;

TEST(MachinePresets, TheDefaultIsTodaysCostsAndCardExactly) {
  const pc::MachinePreset* preset = pc::find_machine_preset(pc::kDefaultMachine);
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->costs, pc::AccessCosts{});
  EXPECT_EQ(preset->vga, pc::VgaCard{});
  // A run that names no machine gets it.
  const host::RunOptions options;
  const pc::MachineConfig config = host::machine_config_for(options, program(SpinForever));
  EXPECT_EQ(config.costs, pc::AccessCosts{});
  EXPECT_EQ(config.vga, pc::VgaCard{});
}

TEST(MachinePresets, EveryPresetIsFoundByItsNameAndTheOptionSetsIt) {
  std::set<std::string_view> names;
  for (const pc::MachinePreset& preset : pc::machine_presets()) {
    EXPECT_TRUE(names.insert(preset.name).second) << preset.name << " twice";
    EXPECT_EQ(pc::find_machine_preset(preset.name), &preset);
    host::RunOptions options;
    std::string name(preset.name), error;
    std::vector<char*> argv = {const_cast<char*>("hosttest"), const_cast<char*>("--machine"),
                               name.data()};
    ASSERT_TRUE(host::parse_options(int(argv.size()), argv.data(), options, error)) << error;
    const pc::MachineConfig config = host::machine_config_for(options, program(SpinForever));
    EXPECT_EQ(config.costs, preset.costs) << preset.name;
    EXPECT_EQ(config.vga, preset.vga) << preset.name;
  }
  EXPECT_EQ(pc::find_machine_preset("486"), nullptr);
}

TEST(MachineOption, AnUnknownNameIsAUsageErrorListingThePresets) {
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--machine", "386sx"}, SpinForever, &errors),
            host::kUsageStatus);
  EXPECT_NE(errors.find("--machine"), std::string::npos) << errors;
  for (const pc::MachinePreset& preset : pc::machine_presets()) {
    EXPECT_NE(errors.find(std::string(preset.name)), std::string::npos) << errors;
  }
}

TEST(MachineOption, ListPrintsEachPresetOnALineOfItsOwn) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"--machine", "list"}, SpinForever, nullptr), 0);
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::string line;
  for (const pc::MachinePreset& preset : pc::machine_presets()) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(std::string(preset.name) + " ", 0), 0u) << line;
    EXPECT_NE(line.find(std::string(preset.summary)), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << "more lines than presets: " << line;
}

// --- the scroller on a slow card -------------------------------------------------------

constexpr std::uint64_t kScrollerFrame = 1200;
constexpr int kDisplayedLines = 400;
constexpr int kDisplayedDots = 640;  // mode 13h: 640 of the line's 800 dots, then the blanking

struct OffsetWrite {
  int line, dot;
};

// The scroller's frame on `machine`: the trace's writes of the Offset (CRTC
// 13h) on displayed lines, and the inspector's record as JSON.
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves are nlohmann's, which do not throw.
struct ScrollerOn {
  std::vector<OffsetWrite> offsets;
  json record;
};

ScrollerOn scroller_on(const std::string& machine, const fs::path& scratch) {
  const fs::path folder = scratch / machine;
  fs::create_directories(folder);
  std::string errors;
  const std::string frame = std::to_string(kScrollerFrame);
  EXPECT_EQ(run_command_line({"--headless", "--data", DEMO_DIR, "--machine", machine, "--frames",
                              std::to_string(kScrollerFrame + 1), "--trace",
                              (folder / "trace.txt").string(), "--trace-ports", "3d4", "--inspect",
                              frame + ":" + (folder / "frame.json").string()},
                             intro::IntroProgram, &errors),
            host::kFrameLimitStatus)
      << errors;
  ScrollerOn on;
  std::istringstream lines(read_file(folder / "trace.txt"));
  std::string text;
  while (std::getline(lines, text)) {
    unsigned long long number = 0;
    int line = 0, dot = 0;
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "%llu %d %d outw 3d4 %x", &number, &line, &dot, &value) == 4 &&
        number == kScrollerFrame && (value & 0xFF) == 0x13 && line < kDisplayedLines) {
      on.offsets.push_back({line, dot});
    }
  }
  on.record = json::parse(read_file(folder / "frame.json"), nullptr, false);
  EXPECT_TRUE(on.record.is_object()) << "the JSON does not parse";
  return on;
}

// The 286's 8-bit card takes a microsecond a port byte and two a word: after
// the four bytes of a colour the Offset no longer fits in the 6.4 us blanking.
TEST(SlowMachine, MovesTheScrollersOffsetWritesFromTheBlankingIntoThePicture) {
  const fs::path scratch = scratch_directory();
  const ScrollerOn fast = scroller_on(std::string(pc::kDefaultMachine), scratch);
  const ScrollerOn slow = scroller_on("286-isa8", scratch);
  ASSERT_GT(fast.offsets.size(), 170u);
  ASSERT_GT(slow.offsets.size(), 170u);
  for (const OffsetWrite& write : fast.offsets) {
    EXPECT_GE(write.dot, kDisplayedDots) << "the default machine, line " << write.line;
  }
  std::set<std::pair<int, int>> in_picture;
  for (const OffsetWrite& write : slow.offsets) {
    if (write.dot < kDisplayedDots) in_picture.insert({write.line, write.dot});
  }
  EXPECT_GT(in_picture.size(), 100u) << "of " << slow.offsets.size() << " Offset writes";

  // The inspector marks exactly those as late: written after the program saw
  // the blanking, met by the beam in the picture. On the default machine the
  // writes in the picture are the text colours the program meant for it.
  std::set<std::pair<int, int>> marked;
  for (const json& write : slow.record.at("writes_in_picture")) {
    if (write.at("register").get<std::string>() == "CRTC 13h Offset") {
      EXPECT_TRUE(write.at("late").get<bool>()) << "line " << write.at("line").get<int>();
      marked.insert({write.at("line").get<int>(), write.at("dot").get<int>()});
    }
  }
  EXPECT_EQ(marked, in_picture);
  ASSERT_FALSE(fast.record.at("writes_in_picture").empty());
  for (const json& write : fast.record.at("writes_in_picture")) {
    EXPECT_EQ(write.at("register").get<std::string>(), "DAC entry 151")
        << "line " << write.at("line").get<int>();
    EXPECT_FALSE(write.at("late").get<bool>()) << "line " << write.at("line").get<int>();
  }
}

// --- the measurements behind docs/machines.md ------------------------------------------

// The viewer's curtain opens 4 lines a frame (99 frames with the split above
// the display's end), then the bars run alone. On the 286's card the bars'
// second colour misses the blanking before every coloured line.
TEST(RasterEffects, FindTheViewersFramesAndTheLinesTheSlowCardTears) {
  using raster_effects::Effect;
  const host::ProgramInfo viewer{"infoview", infoview::InfoviewProgram};
  const raster_effects::ProgramRun fast =
      raster_effects::run_program(viewer, pc::kDefaultMachine, DEMO_DIR, 130);
  const raster_effects::ProgramRun slow =
      raster_effects::run_program(viewer, "286-isa8", DEMO_DIR, 130);
  EXPECT_EQ(fast[Effect::viewer_curtain].frames.size(), 99u);
  ASSERT_GT(fast[Effect::viewer_bars].frames.size(), 10u);
  EXPECT_TRUE(fast[Effect::logo_squash].frames.empty());
  EXPECT_EQ(fast[Effect::viewer_bars].worst_late_lines(), 0);
  EXPECT_TRUE(raster_effects::compare(Effect::viewer_bars, fast[Effect::viewer_bars],
                                      fast[Effect::viewer_bars])
                  .same());

  EXPECT_EQ(slow[Effect::viewer_curtain].frames.size(), 99u);
  EXPECT_EQ(slow[Effect::viewer_bars].worst_late_lines(), 399);
  const raster_effects::Comparison bars = raster_effects::compare(
      Effect::viewer_bars, slow[Effect::viewer_bars], fast[Effect::viewer_bars]);
  EXPECT_EQ(bars.differing, bars.compared);
  EXPECT_GT(bars.worst_lines, 100);
}

// --- the card ----------------------------------------------------------------------------

// Text page 1 holds a full block at its first cell; page 0 does not. Which
// page a frame shows tells which start address the card took for it.
bool shows_page_1(const pc::Frame& frame) { return pixel(frame, 3, 5) == rgb6(63, 63, 63); }

TEST(StartAddressLatch, RetraceStartShowsAWriteAfterTheRetraceAFrameLater) {
  struct Case {
    pc::StartAddressLatch latch;
    int write_line;  // in the frame before the two looked at
    bool next_shows_it, one_after_shows_it;
  };
  const Case cases[] = {
      {pc::StartAddressLatch::display_begin, 300, true, true},
      {pc::StartAddressLatch::display_begin, 420, true, true},
      {pc::StartAddressLatch::retrace_start, 300, true, true},
      {pc::StartAddressLatch::retrace_start, 420, false, true},  // the retrace is lines 412-413
  };
  // The frame the write is made in is passed drawn or undrawn: the card
  // takes the address the same way on either walk of the beam.
  for (const Case& c : cases) {
    for (const bool write_frame_drawn : {false, true}) {
      SCOPED_TRACE("write at line " + std::to_string(c.write_line) +
                   (c.latch == pc::StartAddressLatch::retrace_start ? ", retrace latch"
                                                                    : ", display-begin latch") +
                   (write_frame_drawn ? ", drawn" : ", undrawn"));
      pc::MachineConfig config;
      config.vga.start_address_latch = c.latch;
      TestPc test(config);
      test.machine.vga().set_rendering(write_frame_drawn);
      pc::write_word(0xB800, 0x1000, 0x0FDB);  // page 1, cell 0: a white full block
      test.run_to_next_frame_at(c.write_line);
      pc::out_word(0x3D4, 0x080C);  // start address 0800h: page 1 (2048 cells)
      pc::out_word(0x3D4, 0x000D);
      EXPECT_EQ(shows_page_1(test.next_frame()), c.next_shows_it);
      EXPECT_EQ(shows_page_1(test.next_frame()), c.one_after_shows_it);
    }
  }
}

// Mode 13h: 100 characters of 8 dots a line, 80 displayed, the blanking from
// character 80 (CRTC 02h) for 18 (03h, 05h bit 7). A blanking set to begin
// earlier hides the end of the displayed dots.
TEST(VgaPicture, ALineShowsThePictureBeforeTheDisplayEndAndOutsideTheBlanking) {
  struct Case {
    std::uint8_t blank_start;
    int line, dot;
    bool in_picture;
  };
  const Case cases[] = {
      {0x50, 0, 0, true},     {0x50, 0, 639, true},    {0x50, 0, 640, false},
      {0x50, 399, 320, true}, {0x50, 400, 320, false}, {0x50, 448, 799, false},
      {0x40, 10, 511, true},  {0x40, 10, 512, false},  {0x40, 10, 639, false},
  };
  TestPc test;
  pc::bios_set_video_mode(0x13);
  pc::Vga& vga = test.machine.vga();
  for (const Case& c : cases) {
    vga.load_crtc(0x02, c.blank_start);
    EXPECT_EQ(vga.in_picture(c.line, c.dot), c.in_picture)
        << "blanking from " << int(c.blank_start) << ", line " << c.line << " dot " << c.dot;
  }
}

}  // namespace
