// The PNG and WAV writers: the frame as RGB, the WAV at the first rate with
// later ones converted, and a run without sound as silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/output/png_writer.h"
#include "host/output/wav_writer.h"
#include "host/run/runner.h"
#include "host_output_support.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

TEST(HostPng, WritesTheFrameAsRgb) {
  pc::Frame frame;
  frame.width = 640;
  frame.height = 400;
  frame.pixels.assign(640 * 400, 0x123456);
  frame.pixels[0] = 0xFF0000;
  frame.pixels[640 * 400 - 1] = 0x00FF00;
  const fs::path path = scratch_directory() / "frame.png";
  std::string error;
  ASSERT_TRUE(host::write_png(path.string(), frame, error)) << error;
  const pc::Frame picture = read_png(path);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(picture.pixels, frame.pixels);
  EXPECT_FALSE(host::write_png("/nonexistent/dir/frame.png", frame, error));
  EXPECT_NE(error.find("/nonexistent/dir/frame.png"), std::string::npos);
  // Through a symbolic link the file it points to is replaced; the link stays.
  const fs::path link = path.parent_path() / "link.png";
  fs::create_symlink("frame.png", link);
  frame.pixels[0] = 0x0000FF;
  ASSERT_TRUE(host::write_png(link.string(), frame, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(dot(read_png(path), 0, 0), 0x0000FFu);
}

TEST(HostWav, KeepsTheFirstRateAndConvertsLaterOnes) {
  const fs::path path = scratch_directory() / "sound.wav";
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.open(path.string(), error)) << error;
  const std::vector<std::int16_t> tone(22050, 1000);
  wav.write(tone.data(), tone.size(), 22050);  // one second
  wav.write(tone.data(), 11025, 11025);        // one second at half the rate
  wav.write(tone.data(), 2205, 22050);         // a tenth
  EXPECT_NEAR(wav.sample_count(), 2.1 * 22050, 0.01 * 22050);
  wav.pad_with_silence_to(3.0);
  ASSERT_TRUE(wav.close(error)) << error;
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 24), 22050u);  // the rate of the first samples
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
  EXPECT_NEAR(double(bytes.size() - 44) / 2 / 22050, 3.0, 0.001);
  // The converted second keeps its level: SDL resamples, it does not drop.
  const auto sample = [&](std::size_t i) {
    return std::int16_t(std::uint8_t(bytes[44 + 2 * i]) | std::uint8_t(bytes[45 + 2 * i]) << 8);
  };
  EXPECT_EQ(sample(100), 1000);
  EXPECT_NEAR(sample(22050 + 11000), 1000, 20);
  EXPECT_EQ(sample(3 * 22050 - 10), 0);
}

TEST(HostWav, ARunWithoutSoundIsSilenceAsLongAsTheRun) {
  const fs::path path = scratch_directory() / "silent.wav";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 70;  // about one second
  options.sound_card = false;
  options.wav_path = path.string();
  host::run_headless(options, program(SpinForever));
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u);
  const double seconds = double(le32(bytes, 40)) / 2 / le32(bytes, 24);
  EXPECT_NEAR(seconds, 70 / 70.086, 0.02);
}

}  // namespace
