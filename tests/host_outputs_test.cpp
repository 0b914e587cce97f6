// The outputs of a run when they cannot be written: refused before the PC
// is on with every other path left as it was, a write that fails during the
// run, a FIFO, and the WAV format's size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/output/wav_writer.h"
#include "host/run/runner.h"
#include "host_output_support.h"
#include "host_run_support.h"
#include "platform/guest/realmode.h"

namespace {

using namespace host_run_support;

void WriteDacForever() {
  for (;;) pc::out_byte(0x3C8, 0);
}

TEST(HostOutputs, AnOutputThatCannotBeWrittenIsAUsageErrorBeforeThePcIsOn) {
  const fs::path directory = scratch_directory();
  const std::string file = (directory / "file").string();
  std::ofstream(file) << "x";
  const std::string dump = (directory / "dump.json").string();
  const fs::path folder = directory / "folder.png";
  fs::create_directory(folder);
  const struct {
    std::vector<std::string> arguments;
    const char* option;
  } cases[] = {
      {{"--shot", "1:/nonexistent/dir/a.png"}, "--shot"},
      {{"--shot", "1:" + folder.string()}, "--shot"},
      {{"--dump", file + "/d.json"}, "--dump"},
      {{"--record", file + "/frames/"}, "--record"},
      {{"--trace", "/nonexistent/dir/t.txt"}, "--trace"},
      {{"--wav", directory.string()}, "--wav"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--frames", "3", "--dump", dump};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string errors;
    EXPECT_EQ(run_command_line(arguments, SpinForever, &errors), host::kUsageStatus) << errors;
    EXPECT_EQ(errors.find(std::string("hosttest: ") + c.option), 0u) << errors;
    EXPECT_FALSE(fs::exists(dump)) << c.option << ": the PC was switched on";
  }
}

// A run refused for one of its outputs has changed nothing at any of the
// others' paths, nor made anything: every path is checked before any file is
// opened, and two outputs into one file, a name too long or a folder that
// takes no file are refused as a missing folder is.
TEST(HostOutputs, ARefusedRunLeavesEveryPathAsItWas) {
  const fs::path directory = scratch_directory();
  const auto at = [&directory](const char* name) { return (directory / name).string(); };
  for (const char* name : {"old.trc", "old.wav", "old.mp4", "old.mkv", "old.json", "old.png"}) {
    std::ofstream(directory / name) << "the file " << name << " that was here before the run";
  }
  fs::create_symlink("old.trc", directory / "link.trc");
  fs::create_symlink("loop.png", directory / "loop.png");
  fs::create_symlink("loop.json", directory / "loop.json");
  ASSERT_EQ(mkfifo(at("fifo.mp4").c_str(), 0600), 0);
  const std::string long_name = std::string(300, 'n') + ".png";
  const std::string nearly_long = std::string(240, 'n') + ".json";  // its temporary's is not
  const std::map<std::string, std::string> before = FilesIn(directory);
  const struct {
    std::vector<std::string> arguments;
    std::string refused;  // the option said, and what about it
  } cases[] = {
      // A later output's problem: the earlier ones are not touched.
      {{"--trace", at("old.trc"), "--record", "/nonexistent/x.mp4"}, "--record"},
      {{"--wav", at("old.wav"), "--trace", "/nonexistent/x.trc"}, "--trace"},
      {{"--record", at("old.mp4"), "--wav", "/nonexistent/x.wav"}, "--wav"},
      {{"--record", at("old.mkv"), "--lossless", "--dump", "/nonexistent/d.json"}, "--dump"},
      {{"--record", at("frames/"), "--trace", "/nonexistent/x.trc"}, "--trace"},
      {{"--record", at("frames/"), "--record", at("x.webm"), "--lossless"}, "--lossless"},
      // Two outputs on one file, by name or through a link.
      {{"--wav", at("old.wav"), "--trace", at("old.wav")},
       "--wav: " + at("old.wav") + " is also the --trace file"},
      {{"--record", at("old.mkv"), "--wav", at("old.mkv")},
       "--record: " + at("old.mkv") + " is also the --wav"},
      {{"--trace", at("link.trc"), "--dump", at("old.trc")},
       "--trace: " + at("link.trc") + " is also the --dump"},
      {{"--shot", "1:" + at("old.png"), "--inspect", "1:" + at("old.png")}, "--inspect"},
      {{"--shot", "1:" + at("old.png"), "--shot", "2:" + at("old.png")}, "--shot"},
      // Paths no file can be made at: found before the run, not after it.
      {{"--trace", at("old.trc"), "--shot", "1:" + at("loop.png")}, "--shot"},
      {{"--trace", at("old.trc"), "--inspect", "1:" + at("loop.png")}, "--inspect"},
      {{"--trace", at("old.trc"), "--dump", at("loop.json")}, "--dump"},
      {{"--trace", at("old.trc"), "--wav", at("loop.png")}, "--wav"},
      {{"--trace", at("old.trc"), "--shot", "1:" + (directory / long_name).string()}, "--shot"},
      {{"--trace", at("old.trc"), "--dump", (directory / nearly_long).string()}, "--dump"},
      {{"--trace", at("old.trc"), "--dump", "/proc/d.json"}, "--dump"},
      // An MP4 needs a file it can seek in; a FIFO takes a stream.
      {{"--trace", at("old.trc"), "--record", at("fifo.mp4")}, "--record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
    std::vector<std::string> arguments = {"--headless", "--frames", "3"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string errors;
    EXPECT_EQ(run_command_line(arguments, SpinForever, &errors), host::kUsageStatus) << errors;
    EXPECT_EQ(errors.find("hosttest: " + c.refused), 0u) << errors;
    EXPECT_EQ(CountOf(errors, "\n"), 1u) << errors;
    EXPECT_EQ(FilesIn(directory), before);
  }
}

TEST(HostOutputs, AWriteThatFailsDuringTheRunIsReportedOnceAndEndsWithStatusThree) {
  const fs::path directory = scratch_directory();
  const std::string before = "the file that was here before the run";
  // A file written whole that fails leaves what was at its path as it was:
  // a file, or a symbolic link and the file it points to.
  const struct {
    std::vector<std::string> arguments;
    const char* option;
    const char* existing;  // a file there before the run, or none
    const char* link;      // a symbolic link to it, the path the option names
    // The files' limit, above the one line of the captured standard error:
    // the PNGs of this text screen (two colours) are about 700 bytes.
    rlim_t file_size_limit = 1500;
  } cases[] = {
      {{"--trace", (directory / "t.txt").string()}, "--trace", nullptr, nullptr},
      {{"--wav", (directory / "s.wav").string()}, "--wav", nullptr, nullptr},
      {{"--record", (directory / "frames/").string()}, "--record", nullptr, nullptr, 512},
      {{"--dump", (directory / "d.json").string()}, "--dump", "d.json", nullptr},
      {{"--shot", "20:" + (directory / "a.png").string()}, "--shot", "a.png", nullptr, 512},
      {{"--shot", "20:" + (directory / "link.png").string()}, "--shot", "b.png", "link.png", 512},
      {{"--inspect", "20:" + (directory / "i.png").string()}, "--inspect", "i.png", nullptr, 512},
      {{"--inspect", "20:" + (directory / "i.json").string()}, "--inspect", "i.json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    if (c.existing) std::ofstream(directory / c.existing) << before;
    if (c.link) fs::create_symlink(c.existing, directory / c.link);
    std::vector<std::string> arguments = {"--headless", "--frames", "40"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildRun child(arguments, WriteDacForever, c.file_size_limit);
    EXPECT_EQ(child.wait(), host::kOutputFailedStatus) << child.errors;
    EXPECT_EQ(CountOf(child.errors, "\n"), 1u) << child.errors;
    EXPECT_EQ(child.errors.find(std::string("hosttest: ") + c.option), 0u) << child.errors;
    if (c.existing) {
      EXPECT_EQ(read_file(directory / c.existing), before);
    }
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(directory / c.link));
    }
  }
  // The WAV keeps the header of what reached the disk, the trace its whole lines.
  ExpectWavSizesAreTheFiles(directory / "s.wav");
  const std::string trace = read_file(directory / "t.txt");
  ASSERT_GT(trace.size(), 1000u);
  EXPECT_LE(trace.size(), 1500u);
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
  // A program that says it failed keeps its own exit code.
  ChildRun failing({"--headless", "--trace", (directory / "t2.txt").string()}, GreetAndExit, 10);
  EXPECT_EQ(failing.wait(), 7);
}

// Reads everything written into a FIFO, on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path)
      : path_(path), thread_([this, path] {
          std::ifstream in(path, std::ios::binary);
          std::stringstream all;
          all << in.rdbuf();
          bytes_ = all.str();
        }) {}
  // What was written, once the writer is done. A reader still waiting for a
  // writer that never came is let go with nothing.
  const std::string& bytes() {
    if (const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  fs::path path_;
  std::string bytes_;
  std::thread thread_;
};

TEST(HostOutputs, AFifoIsWrittenAsItIsAndAWavIntoItIsAStream) {
  const fs::path directory = scratch_directory();
  const fs::path shot = directory / "shot", sound = directory / "sound";
  ASSERT_EQ(mkfifo(shot.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
  FifoReader shot_reader(shot), sound_reader(sound);
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--frames", "70", "--no-sound-card", "--shot",
                              "3:" + shot.string(), "--wav", sound.string()},
                             SpinForever, &errors),
            host::kFrameLimitStatus)
      << errors;
  // A device or FIFO takes the bytes as they come: never replaced, never removed.
  EXPECT_EQ(shot_reader.bytes().substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::is_fifo(shot));
  // One header, its sizes unknown, then the samples: a second of silence.
  const std::string& wav = sound_reader.bytes();
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 0xFFFFFFFFu);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 0xFFFFFFFFu);
  EXPECT_NEAR(double(wav.size() - 44) / 2 / 22050, 70 / 70.086, 0.01);
  EXPECT_EQ(CountOf(wav, "RIFF"), 1u);
}

TEST(HostOutputs, TheWavFormatsSizeLimitEndsTheFileWithOneLineAndStatusThree) {
  const fs::path path = scratch_directory() / "long.wav";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 140;  // two seconds of silence: 88200 bytes
  options.sound_card = false;
  options.wav_path = path.string();
  options.wav_limit_bytes = 20001;  // a sample and a half past 10000 samples
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::run_headless(options, program(SpinForever)).exit_status,
            host::kOutputFailedStatus);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(errors, "\n"), 1u) << errors;
  EXPECT_EQ(errors.find("hosttest: --wav: " + path.string() +
                        ": the WAV format holds at most 20000 bytes"),
            0u)
      << errors;
  EXPECT_EQ(fs::file_size(path), 44u + 20000u);
  ExpectWavSizesAreTheFiles(path);

  // The writer alone: the limit reached in the middle of a block, and
  // nothing more taken after it.
  host::WavWriter wav(1000);
  std::string error;
  ASSERT_TRUE(wav.open(path.string(), error)) << error;
  const std::vector<std::int16_t> tone(700, 1000);
  wav.write(tone.data(), tone.size(), 22050);
  EXPECT_NE(wav.error().find("at most 1000 bytes"), std::string::npos) << wav.error();
  wav.write(tone.data(), tone.size(), 22050);
  wav.pad_with_silence_to(60);
  EXPECT_EQ(wav.sample_count(), 500u);
  EXPECT_FALSE(wav.close(error));
  EXPECT_EQ(error, wav.error());
  ExpectWavSizesAreTheFiles(path);
  EXPECT_EQ(fs::file_size(path), 44u + 1000u);
}

}  // namespace
