// Whole programs run headless through the player, as the front ends run them:
// the show with and without every frame drawn, the viewer, the recording of
// frames to PNG files, and the whole show exported as a video (1280x960 H.264,
// the lossless archive, 1280x960 WebM) and as a folder of PNG files through
// the sinks a headless run plugs in. Each reports frames per second and how many times
// faster than real time (70.086 frames a second) the run went.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "host/output/frame_saver.h"
#include "host/output/png_writer.h"
#include "host/output/sinks.h"
#include "host/run/player.h"
#include "infoview/viewer.h"
#include "intro/sequence.h"

namespace {

constexpr double kRealFramesPerSecond = 70.086;

struct Program {
  host::ProgramInfo info;
  const char* keys;
  std::uint64_t frame_limit;
};

// Space in the scroller ends the show; the viewer scrolls down and up, then
// Escape closes its curtain.
const Program kShow{{"intro", intro::IntroProgram}, "2000:+space,2003:-space", 2300};
const Program kViewer{{"infoview", infoview::InfoviewProgram},
                      "300:+down,340:-down,400:+up,420:-up,500:+esc,502:-esc",
                      900};

// Runs the program to its end; `each_frame` gets every drawn frame, `plug`
// the player before the first, to plug sinks in.
template <typename EachFrame, typename Plug>
std::uint64_t RunProgram(const Program& program, bool draw_every_frame, std::uint64_t frame_limit,
                         EachFrame each_frame, Plug plug) {
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = frame_limit;
  std::string error;
  if (!host::parse_key_script(program.keys, options.keys, error)) std::abort();
  pc::MachineConfig config = host::machine_config_for(options, program.info);
  config.data_directory = DEMO_DIR;
  host::Player player(options, program.info, config);
  player.set_draw_every_frame(draw_every_frame);
  plug(player);
  for (;;) {
    const host::PlayedFrame played = player.run_frame();
    if (played.kind != host::PlayedFrame::Kind::frame) break;
    if (played.picture) each_frame(*played.picture);
  }
  return player.finish().frames;
}

template <typename EachFrame>
std::uint64_t RunProgram(const Program& program, bool draw_every_frame, std::uint64_t frame_limit,
                         EachFrame each_frame) {
  return RunProgram(program, draw_every_frame, frame_limit, each_frame, [](host::Player&) {});
}

// A folder of the benchmark's own under the temporary folder, gone at the end.
struct ScratchFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kestravo_bench_" + std::to_string(::getpid()));
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

// The process's peak memory so far, in megabytes.
double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void ReportFrames(benchmark::State& state, std::uint64_t frames_per_run) {
  const double frames = double(frames_per_run) * double(state.iterations());
  state.counters["frames"] = double(frames_per_run);
  state.counters["frames_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(frames / kRealFramesPerSecond, benchmark::Counter::kIsRate);
}

void BM_Show(benchmark::State& state) {
  std::uint64_t frames = 0;
  for (auto _ : state) {
    frames = RunProgram(kShow, state.range(0) != 0, kShow.frame_limit, [](const pc::Frame&) {});
  }
  ReportFrames(state, frames);
}
BENCHMARK(BM_Show)->ArgName("render")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Viewer(benchmark::State& state) {
  std::uint64_t frames = 0;
  for (auto _ : state) {
    frames = RunProgram(kViewer, state.range(0) != 0, kViewer.frame_limit, [](const pc::Frame&) {});
  }
  ReportFrames(state, frames);
}
BENCHMARK(BM_Viewer)
    ->ArgName("render")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The show's first 1000 frames, each written to a PNG file in a folder of
// its own: with 0 threads on the machine's thread, as write_png alone does.
void BM_Record(benchmark::State& state) {
  constexpr std::uint64_t kFrames = 1000;
  const int threads = int(state.range(0));
  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    host::FrameSaver saver(threads);
    frames = RunProgram(kShow, true, kFrames, [&](const pc::Frame& frame) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06llu.png",
                    static_cast<unsigned long long>(frame.number));
      std::string path = (folder / name).string();
      if (threads == 0) {
        std::string error;
        if (!host::write_png(path, frame, error)) std::abort();
      } else if (!saver.save(std::move(path), frame)) {
        std::abort();
      }
    });
    saver.finish();
  }
  ReportFrames(state, frames);
}
BENCHMARK(BM_Record)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(4)
    ->Arg(std::max(1, int(std::thread::hardware_concurrency()) - 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The megabytes of the files in a folder.
double FolderMegabytes(const std::filesystem::path& folder) {
  double bytes = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder))
    bytes += double(file.file_size());
  return bytes / 1e6;
}

// The whole show as `--record DIR/` writes it: every frame a PNG file.
void BM_ShowToPngFolder(benchmark::State& state) {
  const ScratchFolder scratch;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    frames = RunProgram(
        kShow, false, kShow.frame_limit, [](const pc::Frame&) {},
        [&](host::Player& player) {
          player.plug(std::make_unique<host::FrameFolder>(scratch.path.string()));
        });
  }
  ReportFrames(state, frames);
  state.counters["file_megabytes"] = FolderMegabytes(scratch.path);
}
BENCHMARK(BM_ShowToPngFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole show with `--trace FILE` (trace:1) and without (trace:0): the
// trace's cost per line is the difference over the lines written.
void BM_ShowTraced(benchmark::State& state) {
  const bool traced = state.range(0) != 0;
  const ScratchFolder scratch;
  const std::string path = (scratch.path / "show.trc").string();
  std::uint64_t frames = 0;
  for (auto _ : state) {
    frames = RunProgram(
        kShow, false, kShow.frame_limit, [](const pc::Frame&) {},
        [&](host::Player& player) {
          if (traced)
            player.plug(std::make_unique<host::TraceFile>(path, std::vector<std::uint16_t>{},
                                                          player.machine()));
        });
  }
  ReportFrames(state, frames);
  if (traced) {
    std::ifstream file(path);
    state.counters["lines"] = double(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
  }
}
BENCHMARK(BM_ShowTraced)
    ->ArgName("trace")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole show as `--record show.mp4` (1280x960 H.264 and AAC, video:0),
// `--lossless --record show.mkv` (the card's dots in FFV1 and FLAC, video:1)
// and `--record show.webm` (1280x960 VP8 and Opus, video:2) write it: the
// size of the files and the peak memory of the process with them.
void BM_ShowToVideo(benchmark::State& state) {
  const struct {
    const char* name;
    bool lossless;
  } kVideos[] = {{"show.mp4", false}, {"show.mkv", true}, {"show.webm", false}};
  const auto& video = kVideos[state.range(0)];
  const ScratchFolder scratch;
  const std::string path = (scratch.path / video.name).string();
  std::uint64_t frames = 0;
  for (auto _ : state) {
    frames = RunProgram(
        kShow, false, kShow.frame_limit, [](const pc::Frame&) {},
        [&](host::Player& player) {
          player.plug(std::make_unique<host::VideoRecording>(
              path, 1280, 960, player.machine().vga(), video.lossless));
        });
  }
  ReportFrames(state, frames);
  state.counters["file_megabytes"] = FolderMegabytes(scratch.path);
  state.counters["peak_megabytes"] = PeakMegabytes();
}
BENCHMARK(BM_ShowToVideo)
    ->ArgName("video")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
