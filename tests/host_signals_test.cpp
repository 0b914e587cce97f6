// Runs stopped by a signal: every file finished and the reason said; a
// recording killed, at once or by a second signal, leaves whole files and no
// temporaries; a FIFO nobody reads is left by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/run/runner.h"
#include "host_output_support.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

// What a video file holds, as a player decodes it.
struct VideoContents {
  int frames = 0;
  long long samples = 0;
};

VideoContents DecodeVideo(const fs::path& path) {
  VideoContents contents;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return contents;
  }
  avformat_find_stream_info(format, nullptr);
  const int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                          av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  AVCodecContext* decoders[2] = {};
  for (int kind = 0; kind < 2; ++kind) {
    if (streams[kind] < 0) continue;
    const AVCodecParameters* parameters = format->streams[streams[kind]]->codecpar;
    decoders[kind] = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoders[kind], parameters);
    if (avcodec_open2(decoders[kind], nullptr, nullptr) < 0) avcodec_free_context(&decoders[kind]);
  }
  AVFrame* frame = av_frame_alloc();
  const auto take = [&](int kind) {
    while (avcodec_receive_frame(decoders[kind], frame) >= 0) {
      if (kind == 0) ++contents.frames;
      if (kind == 1) contents.samples += frame->nb_samples;
    }
  };
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind) {
      if (decoders[kind] && packet->stream_index == streams[kind]) {
        avcodec_send_packet(decoders[kind], packet);
        take(kind);
      }
    }
    av_packet_unref(packet);
  }
  for (AVCodecContext*& decoder : decoders) {
    if (!decoder) continue;
    avcodec_send_packet(decoder, nullptr);
    take(int(&decoder - decoders));
    avcodec_free_context(&decoder);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avformat_close_input(&format);
  return contents;
}

std::size_t PngFilesIn(const fs::path& folder) {
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().extension() == ".png";
  return count;
}

TEST(HostSignals, AStoppedRunFinishesEveryFileAndSaysWhy) {
  const struct {
    int signal_number;
    const char* name;
    const char* video;
  } cases[] = {{SIGINT, "SIGINT", "show.mp4"}, {SIGTERM, "SIGTERM", "show.mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = scratch_directory() / c.name;
    fs::create_directories(directory);
    const fs::path frames = directory / "frames";
    ChildRun child(
        {"--headless", "--record", frames.string() + "/", "--record",
         (directory / c.video).string(), "--record-size", "320x240", "--wav",
         (directory / "sound.wav").string(), "--trace", (directory / "trace.txt").string(),
         "--dump", (directory / "dump.json").string()},
        SoundAndColoursForever);
    // In the middle of the recording: once some frames are on the disk.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PngFilesIn(frames) < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(PngFilesIn(frames), 20u) << "the run did not get going";
    kill(child.pid(), c.signal_number);
    EXPECT_EQ(child.wait(), 128 + c.signal_number) << child.errors;

    // Said once, with the frame it stopped at.
    const std::string said = std::string("hosttest: stopped by ") + c.name + " at frame ";
    ASSERT_EQ(child.errors.find(said), 0u) << child.errors;
    EXPECT_EQ(CountOf(child.errors, "\n"), 1u) << child.errors;
    const int last_frame = std::stoi(child.errors.substr(said.size()));
    // Every frame to the last a whole PNG, and as many in the video, with its sound.
    const std::size_t pictures = PngFilesIn(frames);
    EXPECT_EQ(pictures, std::size_t(last_frame) + 1);
    for (const auto& entry : fs::directory_iterator(frames)) {
      EXPECT_EQ(read_png(entry.path()).height, 400) << entry.path();
    }
    const VideoContents video = DecodeVideo(directory / c.video);
    EXPECT_EQ(video.frames, int(pictures));
    EXPECT_GT(video.samples, 0);
    // The WAV as long as the run, its header right.
    ExpectWavSizesAreTheFiles(directory / "sound.wav");
    EXPECT_NEAR(double(fs::file_size(directory / "sound.wav") - 44) / 2 / 22050,
                (last_frame + 1) / 70.086, 0.05);
    // The trace's lines whole, the dump written.
    const std::string trace = read_file(directory / "trace.txt");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    for (const TraceLine& line : read_trace(directory / "trace.txt")) {
      EXPECT_FALSE(line.what.empty());
    }
    EXPECT_TRUE(nlohmann::json::accept(read_file(directory / "dump.json")));
    EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
  }
}

// Whether the signals sent to `pid` have all been taken.
bool SignalsTaken(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
      if (line.find_first_not_of('0', line.find_first_not_of(" \t", 7)) != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

// A recording killed, at once or by a second signal while it finishes,
// leaves the files that were at its paths whole (the old ones, or new ones
// finished before the second signal), and no temporary file.
TEST(HostSignals, AKilledRecordingLeavesTheOldFilesWholeAndNoTemporaries) {
  const struct {
    const char* name;
    std::vector<int> signals;
  } cases[] = {{"SIGKILL", {SIGKILL}}, {"two SIGTERMs", {SIGTERM, SIGTERM}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = scratch_directory() / (c.signals.size() == 1 ? "once" : "twice");
    fs::create_directories(directory);
    const std::vector<std::string> kept = {"old.trc", "old.wav", "old.mkv"};
    for (const std::string& name : kept) std::ofstream(directory / name) << "the old " << name;
    const std::map<std::string, std::string> before = FilesIn(directory);
    const fs::path frames = directory / "frames";
    ChildRun child({"--headless", "--record", frames.string() + "/", "--record",
                    (directory / "old.mkv").string(), "--record-size", "320x240", "--wav",
                    (directory / "old.wav").string(), "--trace", (directory / "old.trc").string()},
                   SoundAndColoursForever);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PngFilesIn(frames) < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(PngFilesIn(frames), 20u) << "the run did not get going";
    for (const int signal_number : c.signals) {
      // A signal sent while the one before is pending would be lost in it.
      while (!SignalsTaken(child.pid())) std::this_thread::yield();
      kill(child.pid(), signal_number);
    }
    // Ended by the signal, not finished; or, two SIGTERMs, finished before the
    // second was taken (ThreadSanitizer hands a program its signals late).
    const int status = child.wait();
    if (c.signals.size() == 1 || status != 128 + SIGTERM) {
      EXPECT_EQ(status, -1) << child.errors;
    }
    for (const std::string& name : kept) {
      const std::string bytes = read_file(directory / name);
      if (bytes == before.at(name)) continue;
      SCOPED_TRACE(name + " is a new one");
      ASSERT_EQ(c.signals.size(), 2u);
      if (name == "old.trc") {
        EXPECT_EQ(bytes.back(), '\n');
      } else if (name == "old.wav") {
        ExpectWavSizesAreTheFiles(directory / name);
      } else {
        EXPECT_GT(DecodeVideo(directory / name).frames, 20);
      }
    }
    EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(frames)) {
      EXPECT_EQ(read_png(entry.path()).height, 400) << entry.path();
    }
  }
}

// A FIFO that nobody reads holds the run in the opening of its output, as
// open() does, and one whose reader has stopped reading holds it in a
// write; SIGTERM ends it there as anywhere else.
TEST(HostSignals, AFifoWithoutAReaderIsLeftBySigterm) {
  const fs::path directory = scratch_directory();
  const struct {
    const char* option;
    const char* fifo;
    bool reader_asleep;  // opened for reading, and never read
  } cases[] = {{"--trace", "t.trc", false},  {"--wav", "s.wav", false},
               {"--record", "v.mkv", false}, {"--shot", "s.png", false},
               {"--trace", "t2.trc", true},  {"--wav", "s2.wav", true},
               {"--record", "v2.mkv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.reader_asleep ? ", a reader asleep" : ", no reader"));
    const fs::path fifo = directory / c.fifo;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = c.reader_asleep ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const std::string target =
        std::string(c.option) == "--shot" ? "1:" + fifo.string() : fifo.string();
    ChildRun child({"--headless", c.option, target}, SoundAndColoursForever);
    // A signal at any moment ends the run; this one comes once it has surely
    // begun to wait for a reader, or has filled the FIFO.
    if (reader >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      int held = 0;
      while ((ioctl(reader, FIONREAD, &held) != 0 || held < 60000) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GE(held, 60000) << "the run did not fill the FIFO";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    kill(child.pid(), SIGTERM);
    EXPECT_TRUE(child.ends_within(20)) << "still waiting for the reader";
    if (reader >= 0) close(reader);
    EXPECT_EQ(child.wait(), 128 + SIGTERM) << child.errors;
    // The output that waited says so; one whose rest still fitted into the
    // FIFO is whole, with nothing to say.
    if (!c.reader_asleep) {
      EXPECT_NE(child.errors.find(std::string("hosttest: ") + c.option), std::string::npos)
          << child.errors;
    }
    EXPECT_NE(child.errors.find("SIGTERM"), std::string::npos) << child.errors;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

}  // namespace
