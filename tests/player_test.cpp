// The player and its sinks: each sink sees the steps of the run, and is
// finished exactly once however the run ends.
#include "host/run/player.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_run_support.h"

namespace {

using namespace host_run_support;

// What a sink was told, in order.
struct SinkLog {
  std::vector<std::uint64_t> begun;
  std::vector<std::uint64_t> pictures;  // frames taken with their picture
  int steps = 0;
  int program_done = 0;
  int finished = 0;
  int exit_status_at_finish = -1;
};

class LoggingSink : public host::Sink {
 public:
  LoggingSink(SinkLog& log, bool wants_pictures, std::uint64_t throw_at_frame = 0)
      : log_(log), wants_pictures_(wants_pictures), throw_at_frame_(throw_at_frame) {}
  bool wants_picture(std::uint64_t) const override { return wants_pictures_; }
  void frame_begins(std::uint64_t frame) override { log_.begun.push_back(frame); }
  void take(const host::PlayedFrame& step) override {
    ++log_.steps;
    if (step.picture) log_.pictures.push_back(step.picture->number);
    if (throw_at_frame_ && step.number == throw_at_frame_) throw std::runtime_error("sink broke");
  }
  void program_done(pc::Machine&, const host::RunResult&) override { ++log_.program_done; }
  void finish(const host::RunEnd& end) override {
    ++log_.finished;
    log_.exit_status_at_finish = end.result.exit_status;
  }

 private:
  SinkLog& log_;
  bool wants_pictures_;
  std::uint64_t throw_at_frame_;
};

void ExitAfterTenFrames() {
  for (int frame = 0; frame < 10; ++frame) {
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
    while (pc::in_byte(0x3DA) & 0x08) {
    }
  }
  pc::dos_terminate(5);
}

pc::MachineConfig test_config() {
  pc::MachineConfig config;
  config.command_line = "hosttest";
  return config;
}

TEST(HostPlayer, EverySinkIsFinishedOnceHoweverTheRunEnds) {
  enum class End { program_ends, frame_limit, switched_off, destroyed, another_sink_throws };
  const struct {
    const char* name;
    End end;
    void (*entry)();
    int exit_status;
  } cases[] = {
      {"the program ends", End::program_ends, ExitAfterTenFrames, 5},
      {"the frame limit", End::frame_limit, SpinForever, host::kFrameLimitStatus},
      {"switched off (the window closed)", End::switched_off, SpinForever, 9},
      {"the player goes without finish()", End::destroyed, SpinForever, 0},
      {"another sink throws", End::another_sink_throws, SpinForever, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SinkLog log, thrower_log;
    {
      host::RunOptions options;
      if (c.end == End::frame_limit) options.frame_limit = 30;
      host::Player player(options, program(c.entry), test_config());
      player.plug(std::make_unique<LoggingSink>(log, true));
      if (c.end == End::another_sink_throws) {
        player.plug(std::make_unique<LoggingSink>(thrower_log, false, 6));
      }
      try {
        // A spinning program runs 20 frames before the front end ends it.
        const bool ends_itself = c.end == End::program_ends || c.end == End::frame_limit;
        for (int step = 0; ends_itself || step < 20; ++step) {
          if (player.run_frame().kind != host::PlayedFrame::Kind::frame) break;
        }
        if (c.end == End::switched_off) player.power_off(9);
        if (c.end != End::destroyed) {
          EXPECT_EQ(player.finish().exit_status, c.exit_status);
        }
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(c.end, End::another_sink_throws);
        EXPECT_STREQ(error.what(), "sink broke");
      }
    }
    EXPECT_EQ(log.finished, 1);
    EXPECT_EQ(log.program_done, 1);
    EXPECT_EQ(log.exit_status_at_finish, c.exit_status);
    if (c.end == End::another_sink_throws) {
      EXPECT_EQ(thrower_log.finished, 1);
      EXPECT_EQ(log.pictures.back(), 6u);  // the step on which the other sink broke
    }
    // Every frame begun reached the sink in order, and each finished one
    // came with its picture.
    ASSERT_FALSE(log.begun.empty());
    for (std::size_t i = 0; i < log.begun.size(); ++i) EXPECT_EQ(log.begun[i], i);
    for (std::size_t i = 0; i < log.pictures.size(); ++i) EXPECT_EQ(log.pictures[i], i);
  }
}

TEST(HostPlayer, ASinkPluggedInDuringTheRunGetsTheFramesFromThenOnAndIsFinishedWhenUnplugged) {
  host::Player player({}, program(SpinForever), test_config());
  for (int i = 0; i < 5; ++i) {
    // Nobody wants the pictures: the frames are not drawn, not even frame 0,
    // which began drawn at power-on before a sink could be plugged in.
    EXPECT_EQ(player.run_frame().picture, nullptr);
  }
  SinkLog log;
  LoggingSink& sink = player.plug(std::make_unique<LoggingSink>(log, true));
  for (int i = 0; i < 3; ++i) player.run_frame();
  EXPECT_EQ(log.pictures, (std::vector<std::uint64_t>{5, 6, 7}));
  EXPECT_TRUE(player.unplug(sink));
  EXPECT_EQ(log.finished, 1);
  player.run_frame();
  player.finish();
  EXPECT_EQ(log.steps, 3);
  EXPECT_EQ(log.finished, 1);
}

}  // namespace
