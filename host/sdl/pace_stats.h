// How well the window kept time (KESTRAVO_WINDOW_STATS=1): the frames run
// at the pace, those the host was too late to show, and the real time
// between them, said in a line at the end; each period kept for
// KESTRAVO_WINDOW_FRAME_TIMES.
#pragma once

#include <string>
#include <vector>

namespace host {

class PaceStats {
 public:
  // A frame run at the pace (not paused, stepped or fast-forwarded), done
  // at `now_seconds` on the host's clock; `shown` unless the host was late.
  void paced_frame(double now_seconds, bool shown);
  // The pace was broken (paused, stepped, fast forward, the first picture
  // mapped): the next period is not timed.
  void break_pace() { last_seconds_ = -1; }

  // "NAME: 1400 frames at the pace in 19.947 s: 70.0870 frames/s; 0 not shown"
  // and how often the sound ran dry, when it did.
  std::string report(const std::string& program_name, int sound_underruns) const;
  // Each period in milliseconds, a line each (scripts/make-charts.py draws
  // them); false with the reason in `error`.
  bool write_periods(const std::string& path, std::string& error) const;

 private:
  long long frames_ = 0;           // frames run at the pace
  long long unshown_ = 0;          // of those, not shown: the host was late
  double seconds_ = 0;             // the real time of the periods timed
  double last_seconds_ = -1;       // when the last paced frame was done; -1: the pace was broken
  std::vector<float> periods_ms_;  // each period timed
};

}  // namespace host
