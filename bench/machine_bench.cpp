// How fast the emulated PC runs headless: frames per second for the two kinds
// of raster work the programs do, as a headless run makes them (no picture
// wanted) and with every frame rendered (shots, recording, the window).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/vga.h"
#include "platform/core/machine.h"
#include "platform/guest/realmode.h"
#include "platform/vga/vga.h"

using namespace display;

namespace {

void WaitRetraceEdges() {
  while (!(pc::in_byte(0x3DA) & 8)) {
  }
  while (pc::in_byte(0x3DA) & 8) {
  }
}

// The colour text mode with DAC entry 0 rewritten on every scan line.
void BM_TextFrameWithDacChangeEveryLine(benchmark::State& state) {
  pc::Machine machine;
  pc::set_current_machine(&machine);
  machine.vga().set_rendering(state.range(0) != 0);
  for (auto _ : state) {
    WaitRetraceEdges();
    for (int line = 0; line < 400; ++line) {
      WaitHorizontalBlank();
      SetDacColor(0, std::uint8_t(line & 63), 0, std::uint8_t(63 - (line & 63)));
    }
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  pc::set_current_machine(nullptr);
}
BENCHMARK(BM_TextFrameWithDacChangeEveryLine)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("render")
    ->Unit(benchmark::kMicrosecond);

// Unchained 256 colours with the Offset changed on every row.
void BM_ColourFrameWithOffsetChangeEveryRow(benchmark::State& state) {
  pc::Machine machine;
  pc::set_current_machine(&machine);
  SetGraphicsMode();
  EnterUnchainedMode();
  machine.vga().set_rendering(state.range(0) != 0);
  for (auto _ : state) {
    WaitRetraceEdges();
    for (int row = 0; row < 200; ++row) {
      WaitHorizontalBlank();
      SetRowOffset(std::uint8_t(40 * (row % 3)));
      WaitHorizontalBlank();
    }
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  pc::set_current_machine(nullptr);
}
BENCHMARK(BM_ColourFrameWithOffsetChangeEveryRow)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("render")
    ->Unit(benchmark::kMicrosecond);

// The renderer alone: frames drawn with no program running, whole lines at
// a time, in the colour text mode and in unchained 256 colours. With
// redraw_all:1 every line is drawn again each frame (the cost of a frame
// whose every line changed); with 0 only the lines that changed are, which
// here are the text lines whose blinking cells change phase (the planes
// hold a pattern in which every row has some).
void BM_RenderFrame(benchmark::State& state) {
  pc::Machine machine;
  pc::set_current_machine(&machine);
  if (state.range(0) == 256) {
    SetGraphicsMode();
    EnterUnchainedMode();
  }
  pc::Vga& vga = machine.vga();
  for (int p = 0; p < 4; ++p) {
    for (int a = 0; a < pc::Vga::kPlaneSize; ++a) vga.plane(p)[a] = std::uint8_t(a * 7 + p);
  }
  vga.set_rendering(true);
  vga.set_redraw_every_line(state.range(1) != 0);
  const pc::Ticks frame_ns = pc::Ticks(double(pc::kTicksPerSecond) / vga.frames_per_second());
  for (auto _ : state) machine.advance(frame_ns);
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  pc::set_current_machine(nullptr);
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"colours", "redraw_all"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Unit(benchmark::kMicrosecond);

// A memset of a frame's picture, 720x400 or 640x400 dots of four bytes, for
// the renderer's figures to be read against.
void BM_MemsetPicture(benchmark::State& state) {
  std::vector<std::uint32_t> picture(std::size_t(state.range(0)) * 400);
  for (auto _ : state) {
    std::memset(picture.data(), int(picture.size()), picture.size() * 4);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetPicture)->ArgName("width")->Arg(720)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
