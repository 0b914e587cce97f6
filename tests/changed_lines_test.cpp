// Drawing only the scan lines whose inputs changed makes exactly the frames
// a full redraw makes: every frame of the show, the viewer and the test
// card, on every machine preset, against the same run with every line drawn
// again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/run/player.h"
#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "platform/core/machine_presets.h"
#include "testcard/testcard.h"

namespace {

// Plays each program headless twice on the same machine preset, once with every line redrawn and
// once without, and compares the two lists of pictures one by one. drawn_frames builds a new
// player for each run and keeps a picture's number, size and hash instead of its dots. Both runs
// get the same keys and frame limit, so the redraw switch is the only setting that differs between
// them.
struct ProgramRun {
  const char* name;
  void (*entry)();
  const char* keys;
  std::uint64_t frame_limit;
};

// The show to its end after Space in the scroller, the viewer scrolled both
// ways and closed, the test card for a few blinks of its cursor.
const ProgramRun kRuns[] = {
    {"intro", intro::IntroProgram, "2000:+space,2003:-space", 2300},
    {"infoview", infoview::InfoviewProgram, "300:+down,340:-down,400:+up,420:-up,500:+esc,502:-esc",
     900},
    {"testcard", testcard::RunTestcard, "", 300},
};

// The size stands beside the hash because the hashed bytes carry no shape: the same dots as 320 x
// 200 or as 200 x 320 would hash alike.
struct DrawnFrame {
  std::uint64_t number;
  int width, height;
  std::size_t hash;
};

std::vector<DrawnFrame> drawn_frames(const ProgramRun& run, std::string_view machine,
                                     bool redraw_every_line) {
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = run.frame_limit;
  options.machine = std::string(machine);
  std::string error;
  // The test card's empty script is not parsed at all. The check inside is an EXPECT because a
  // fatal ASSERT cannot stand in a function that returns a value.
  if (*run.keys) {
    EXPECT_TRUE(host::parse_key_script(run.keys, options.keys, error)) << error;
  }
  const host::ProgramInfo program{run.name, run.entry};
  pc::MachineConfig config = host::machine_config_for(options, program);
  config.data_directory = DEMO_DIR;
  host::Player player(options, program, config);
  player.set_draw_every_frame(true);
  player.machine().vga().set_redraw_every_line(redraw_every_line);
  std::vector<DrawnFrame> frames;
  for (;;) {
    const host::PlayedFrame played = player.run_frame();
    if (played.kind != host::PlayedFrame::Kind::frame) break;
    // A frame without a picture leaves a gap in the numbers, so each kept picture carries its own.
    if (!played.picture) continue;
    const pc::Frame& frame = *played.picture;
    // The view only borrows the dots, 4 bytes each, so they are hashed before the next run_frame.
    const std::string_view dots(reinterpret_cast<const char*>(frame.pixels.data()),
                                std::size_t(frame.width) * std::size_t(frame.height) * 4);
    frames.push_back(
        {frame.number, frame.width, frame.height, std::hash<std::string_view>{}(dots)});
  }
  player.finish();
  return frames;
}

class ChangedLines : public testing::TestWithParam<std::tuple<int, std::string_view>> {};

TEST_P(ChangedLines, MakeTheFramesAFullRedrawMakes) {
  const ProgramRun& run = kRuns[std::get<0>(GetParam())];
  const std::string_view machine = std::get<1>(GetParam());
  const std::vector<DrawnFrame> full = drawn_frames(run, machine, true);
  const std::vector<DrawnFrame> changed = drawn_frames(run, machine, false);
  // Two empty runs would compare equal; the bound lies just under the smallest frame limit, 300.
  ASSERT_GT(full.size(), 250u);
  ASSERT_EQ(changed.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    SCOPED_TRACE(full[i].number);
    ASSERT_EQ(changed[i].number, full[i].number);
    ASSERT_EQ(changed[i].width, full[i].width);
    ASSERT_EQ(changed[i].height, full[i].height);
    ASSERT_EQ(changed[i].hash, full[i].hash) << "frame " << full[i].number << " differs";
  }
}

std::vector<std::string_view> preset_names() {
  std::vector<std::string_view> names;
  for (const pc::MachinePreset& preset : pc::machine_presets()) names.push_back(preset.name);
  return names;
}

// The numbers index kRuns: a fourth program needs a 3 here, and an index past the array's end
// would read outside it.
INSTANTIATE_TEST_SUITE_P(EveryProgramAndMachine, ChangedLines,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::ValuesIn(preset_names())),
                         [](const testing::TestParamInfo<ChangedLines::ParamType>& run) {
                           std::string name = std::string(kRuns[std::get<0>(run.param)].name) +
                                              "_" + std::string(std::get<1>(run.param));
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so a preset called a-b gives testcard_a_b.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
