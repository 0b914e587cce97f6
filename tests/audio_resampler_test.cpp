// The card's sound to the device's rate: pitch, length, the nudged ratio, the
// seams between blocks and rates, and the queue controller in a simulated
// device whose clock runs a little fast or slow.
#include "host/output/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kDeviceHz = 48000;
constexpr double kAmplitude = 12000;

// A sine continued block by block, each block at its own rate, as the card plays.
struct SineSource {
  double hz;
  double seconds = 0;  // time of the next sample

  std::vector<std::int16_t> block(std::size_t count, int rate_hz) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = std::int16_t(std::lround(
          kAmplitude * std::sin(2 * std::numbers::pi * hz * (seconds + double(i) / rate_hz))));
    seconds += double(count) / rate_hz;
    return samples;
  }
};

// Worst distance of the output from the ideal sine at the device's sample times,
// after the first input samples, which the resampler joins to silence before them.
double worst_error(const std::vector<std::int16_t>& out, double hz) {
  double worst = 0;
  for (std::size_t k = 16; k < out.size(); ++k) {
    const double ideal = kAmplitude * std::sin(2 * std::numbers::pi * hz * double(k) / kDeviceHz);
    worst = std::max(worst, std::abs(out[k] - ideal));
  }
  return worst;
}

TEST(AudioResampler, SineKeepsItsPitchAndLengthAcrossOddBlocks) {
  host::AudioResampler resampler(kDeviceHz);
  SineSource sine{1000};
  std::vector<std::int16_t> out;
  for (std::size_t sent = 0; sent < 11025;) {
    const std::size_t count = std::min<std::size_t>(157 + sent % 3, 11025 - sent);
    const auto block = sine.block(count, 11025);
    resampler.convert(block.data(), block.size(), 11025, out);
    sent += count;
  }
  // One second in, one second out (less the two samples the interpolation waits for).
  EXPECT_NEAR(double(out.size()), kDeviceHz, 10);
  int rising_crossings = 0;
  for (std::size_t k = 1; k < out.size(); ++k) rising_crossings += out[k - 1] < 0 && out[k] >= 0;
  EXPECT_NEAR(rising_crossings, 1000, 1);
  EXPECT_LT(worst_error(out, 1000), 0.01 * kAmplitude);
}

TEST(AudioResampler, RateChangesBetweenBlocksLeaveNoSeam) {
  // The sine goes on through the card's rate changes; a lost or doubled piece of
  // time at a seam would show as a phase jump against the ideal sine.
  host::AudioResampler resampler(kDeviceHz);
  SineSource sine{440};
  std::vector<std::int16_t> out;
  for (int round = 0; round < 6; ++round) {
    for (const int rate : {11025, 22050, 8000}) {
      const auto block = sine.block(std::size_t(rate / 20) + 7, rate);
      resampler.convert(block.data(), block.size(), rate, out);
    }
  }
  // All of it out, less the two samples at 8000 Hz the interpolation waits for.
  EXPECT_NEAR(double(out.size()), sine.seconds * kDeviceHz, 2.0 * kDeviceHz / 8000 + 1);
  // A little off at the seams, where the cubic spans samples of two spacings.
  EXPECT_LT(worst_error(out, 440), 0.025 * kAmplitude);
}

TEST(AudioResampler, RatioNudgesTheLengthWithinItsLimit) {
  struct Case {
    double asked, applied;
  };
  for (const Case c : {Case{1.004, 1.004}, Case{0.997, 0.997}, Case{1.02, 1 + host::kMaxNudge},
                       Case{0.9, 1 - host::kMaxNudge}}) {
    SCOPED_TRACE(c.asked);
    host::AudioResampler resampler(kDeviceHz);
    resampler.set_ratio(c.asked);
    EXPECT_EQ(resampler.ratio(), c.applied);
    const std::vector<std::int16_t> silence(2 * 22050);
    std::vector<std::int16_t> out;
    resampler.convert(silence.data(), silence.size(), 22050, out);
    EXPECT_NEAR(double(out.size()), 2 * kDeviceHz * c.applied, 5);
  }
}

// A device queue fed once a frame with the card's output and drained in blocks
// by a device whose clock runs `device_speed` times the nominal rate.
TEST(AudioQueueController, HoldsTheQueueNearItsTargetWithoutUnderruns) {
  constexpr double kFps = 25175000.0 / (800 * 449);
  constexpr int kCardHz = 22050;
  constexpr int kDevicePull = 1024;
  const double target = 1 / kFps + double(kDevicePull) / kDeviceHz;
  for (const double device_speed : {1.003, 0.997}) {
    SCOPED_TRACE(device_speed);
    host::AudioResampler resampler(kDeviceHz);
    host::AudioQueueController controller;
    const std::vector<std::int16_t> card(kCardHz);
    std::vector<std::int16_t> out;
    double queued = 0, ratio = 1;
    double next_pull = -1;  // the device starts once the queue first reaches its target
    int underruns = 0;
    double level_sum = 0, ratio_sum = 0;
    int late_frames = 0;
    const long long frames = 300 * 70;
    for (long long frame = 0; frame < frames; ++frame) {
      const double now = double(frame) / kFps;
      while (next_pull >= 0 && next_pull <= now) {
        if (queued < kDevicePull) ++underruns;
        queued = std::max(0.0, queued - kDevicePull);
        next_pull += kDevicePull / (kDeviceHz * device_speed);
      }
      const auto due = [](long long f) { return std::llround(double(f) * kCardHz / kFps); };
      out.clear();
      resampler.convert(card.data(), std::size_t(due(frame + 1) - due(frame)), kCardHz, out);
      queued += double(out.size());
      ratio = controller.ratio_for_queue(queued / kDeviceHz, target);
      ASSERT_LE(std::abs(ratio - 1), host::kMaxNudge + 1e-12);
      resampler.set_ratio(ratio);
      if (next_pull < 0 && queued >= target * kDeviceHz) next_pull = now;
      if (frame >= frames - 60 * 70) {
        level_sum += queued / kDeviceHz;
        ratio_sum += ratio;
        ++late_frames;
      }
    }
    EXPECT_EQ(underruns, 0);
    // Settled: the ratio matches the device's speed, the queue is near its target.
    EXPECT_NEAR(ratio_sum / late_frames, device_speed, 0.0003);
    EXPECT_NEAR(level_sum / late_frames, target, 0.1 * target);
  }
}

}  // namespace
