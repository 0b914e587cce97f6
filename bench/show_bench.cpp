// The whole show headless, from power-on to the end after a press of Space in
// the scroller: frames per second and the time to the end, with and without
// every frame rendered.
#include <benchmark/benchmark.h>

#include "display/keyboard.h"
#include "intro/sequence.h"
#include "platform/core/machine.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/vga/vga.h"

using namespace display;
using namespace intro;

namespace {

// Space goes down this many frames after power-on, well into the scroller.
constexpr std::uint64_t kSpaceFrame = 2000;

std::uint64_t RunShowOnce(bool render) {
  pc::MachineConfig config;
  config.data_directory = DEMO_DIR;
  config.command_line = "intro";
  pc::Machine machine(config);
  pc::set_current_machine(&machine);
  machine.vga().set_rendering(render);
  machine.vga().set_frame_begin_listener([&](std::uint64_t frame) {
    if (frame == kSpaceFrame) machine.keyboard().key_down(kScanSpace);
  });
  try {
    IntroProgram();
  } catch (const pc::ProgramEnded&) {
  }
  pc::set_current_machine(nullptr);
  return machine.vga().beam().frame;
}

void BM_WholeShow(benchmark::State& state) {
  std::uint64_t frames = 0;
  for (auto _ : state) frames = RunShowOnce(state.range(0) != 0);
  state.counters["frames"] = double(frames);
  state.counters["frames_per_second"] =
      benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeShow)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("render")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
