#include "host/sdl/pace_stats.h"

#include <cstdio>

#include "host/output/output_paths.h"

namespace host {

namespace {

// "the sound ran dry once", "twice", "3 times".
std::string times_text(int count) {
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

}  // namespace

void PaceStats::paced_frame(double now_seconds, bool shown) {
  if (last_seconds_ >= 0) {
    seconds_ += now_seconds - last_seconds_;
    periods_ms_.push_back(float((now_seconds - last_seconds_) * 1000));
  }
  last_seconds_ = now_seconds;
  ++frames_;
  if (!shown) ++unshown_;
}

std::string PaceStats::report(const std::string& program_name, int sound_underruns) const {
  const double periods = double(periods_ms_.size());
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " in %.3f s: %.4f frames/s; %lld not shown", seconds_,
                seconds_ > 0 ? periods / seconds_ : 0.0, unshown_);
  std::string line =
      program_name + ": " + std::to_string(frames_) + " frames at the pace" + numbers;
  if (sound_underruns > 0) line += "; the sound ran dry " + times_text(sound_underruns);
  return line;
}

bool PaceStats::write_periods(const std::string& path, std::string& error) const {
  std::string text;
  char number[32];
  for (const float period : periods_ms_) {
    std::snprintf(number, sizeof number, "%.3f\n", double(period));
    text += number;
  }
  return write_whole_file(path, text, error);
}

}  // namespace host
