// Beam timing from the CRT controller's totals, display ends and retrace
// registers and the dot clock; Input Status #1; the frame events: the start
// address taken, a frame's begin and its display end.
#include <algorithm>
#include <optional>

#include "platform/vga/vga.h"

namespace pc {

using namespace vga;

namespace {

constexpr std::int64_t kDotClock25 = 25'175'000;
constexpr std::int64_t kDotClock28 = 28'322'000;

// The first nanosecond at which `dots` (> 0) have passed at `hz`, counted as
// position_at() counts them.
Ticks ticks_to_reach(std::int64_t dots, const InvariantDivisor& hz) {
  std::uint64_t rest = 0;
  const std::uint64_t seconds = hz.divide(std::uint64_t(dots), rest);
  std::uint64_t unused = 0;
  const std::uint64_t ticks = hz.divide(rest * kTicksPerSecond + hz.divisor - 1, unused);
  return Ticks(seconds) * kTicksPerSecond + Ticks(ticks);
}

}  // namespace

Vga::Timing Vga::timing_from_registers() const {
  Timing t;
  t.dot_hz = MiscOutput::clock_select.of(misc_) == 1 ? kDotClock28 : kDotClock25;
  const std::uint8_t clocking = seq_[kSeqClocking];
  if (SequencerClocking::half_dot_clock.is_set(clocking)) t.dot_hz /= 2;
  t.char_dots = SequencerClocking::eight_dot_characters.is_set(clocking) ? 8 : 9;
  const std::uint8_t overflow = crtc_[kCrtcOverflow];
  using Overflow = CrtcOverflow;
  t.chars_per_line = std::max(crtc_[kCrtcHorizontalTotal] + 5, 8);
  t.display_chars = std::clamp(crtc_[kCrtcHorizontalDisplayEnd] + 1, 1, t.chars_per_line);
  t.dots_per_line = t.chars_per_line * t.char_dots;
  t.display_dots = std::min(t.display_chars * t.char_dots, kMaxFrameWidth);
  const int vertical_total =
      int(crtc_[kCrtcVerticalTotal] | Overflow::vertical_total_bit8.of(overflow) << 8 |
          Overflow::vertical_total_bit9.of(overflow) << 9);
  const int display_end =
      int(crtc_[kCrtcVerticalDisplayEnd] | Overflow::display_end_bit8.of(overflow) << 8 |
          Overflow::display_end_bit9.of(overflow) << 9);
  const int retrace_start =
      int(crtc_[kCrtcVerticalRetraceStart] | Overflow::retrace_start_bit8.of(overflow) << 8 |
          Overflow::retrace_start_bit9.of(overflow) << 9);
  t.total_lines = std::max(vertical_total + 2, 2);
  t.display_lines = std::clamp(display_end + 1, 1, std::min(t.total_lines, kMaxFrameHeight));
  t.retrace_start = retrace_start;
  // The retrace lasts until the line counter's low four bits match 11h's end.
  const unsigned end_low = CrtcVerticalRetraceEnd::end_low.of(crtc_[kCrtcVerticalRetraceEnd]);
  int retrace_lines = int((end_low - unsigned(retrace_start)) & 0x0F);
  if (retrace_lines == 0) retrace_lines = 16;
  t.retrace_end = retrace_start + retrace_lines;
  t.frame_dots = std::int64_t(t.dots_per_line) * t.total_lines;
  t.per_second = InvariantDivisor::of(std::uint64_t(t.dot_hz));
  t.per_line = InvariantDivisor::of(std::uint64_t(t.dots_per_line));
  t.per_frame = InvariantDivisor::of(std::uint64_t(t.frame_dots));
  t.display_time = dots_time(t.display_dots, t.dot_hz);
  t.line_time = dots_time(t.dots_per_line, t.dot_hz);
  t.start_address_dots = start_address_taken_at(t);
  return t;
}

// A card that takes the start address at the retrace takes it where the
// retrace's first line begins; a timing without a retrace inside the frame
// leaves it nothing to take it at but the frame's end, where every other
// card takes it.
std::int64_t Vga::start_address_taken_at(const Timing& timing) const {
  if (card_.start_address_latch == StartAddressLatch::retrace_start && timing.retrace_start > 0 &&
      timing.retrace_start < timing.total_lines) {
    return std::int64_t(timing.retrace_start) * timing.dots_per_line;
  }
  return timing.frame_dots;
}

void Vga::pass_frame_events(std::int64_t in_frame, std::uint64_t frame) {
  if (in_frame == timing_.start_address_dots) taken_start_address_ = start_address();
  if (in_frame == timing_.frame_dots) begin_frame(frame + 1);
}

// A frame's display begins with the start address the CRT controller took
// and the row counters at 0.
void Vga::begin_frame(std::uint64_t number) {
  current_frame_ = number;
  scan_ = Scan{taken_start_address_, 0, false};
  prepare_drawing(number);
}

std::int64_t Vga::position_at(Ticks time) const {
  if (time <= epoch_time_) return epoch_position_;
  // The dots that passed since the epoch, rounded down. A whole second is
  // exactly dot_hz dots, so the seconds are counted apart and the products
  // stay inside 64 bits however long the machine runs; the last second is
  // kept, and inside it one multiply and one division by a constant remain.
  Ticks into_second = time - second_start_;
  if (into_second < 0 || into_second >= kTicksPerSecond) {
    const Ticks seconds = (time - epoch_time_) / kTicksPerSecond;
    second_start_ = epoch_time_ + seconds * kTicksPerSecond;
    second_position_ = epoch_position_ + seconds * timing_.dot_hz;
    into_second = time - second_start_;
  }
  return second_position_ +
         std::int64_t(std::uint64_t(into_second) * std::uint64_t(timing_.dot_hz) / kTicksPerSecond);
}

Ticks Vga::time_of_position(std::int64_t position) const {
  if (position <= epoch_position_) return epoch_time_;
  return epoch_time_ + ticks_to_reach(position - epoch_position_, timing_.per_second);
}

Vga::ExactMoment Vga::exact_moment(std::int64_t position) const {
  // As ticks_to_reach(), keeping the rest of the second division.
  const InvariantDivisor& hz = timing_.per_second;
  std::uint64_t rest = 0;
  const std::uint64_t seconds = hz.divide(std::uint64_t(position - epoch_position_), rest);
  std::uint64_t unused = 0;
  const std::uint64_t ticks = hz.divide(rest * kTicksPerSecond + hz.divisor - 1, unused);
  return {Ticks(seconds) * kTicksPerSecond + Ticks(ticks),
          std::int64_t(ticks * hz.divisor - rest * kTicksPerSecond)};
}

Vga::Place Vga::place_of(std::int64_t position) const {
  std::uint64_t in_frame = 0;
  const std::uint64_t frames = timing_.per_frame.divide(std::uint64_t(position), in_frame);
  std::uint64_t dot = 0;
  const std::uint64_t line = timing_.per_line.divide(in_frame, dot);
  return {frames, int(line), int(dot)};
}

BeamPosition Vga::beam_of_position(std::int64_t position) const {
  // The trace stamps many events a line: the line of the last answer serves
  // again without the divisions.
  const std::int64_t into_line = position - beam_line_start_;
  if (into_line >= 0 && into_line < timing_.dots_per_line) {
    return {beam_line_.frame, beam_line_.line, int(into_line)};
  }
  const Place place = place_of(position);
  beam_line_start_ = position - place.dot;
  beam_line_ = {epoch_frame_ + place.frames, place.line, 0};
  return {epoch_frame_ + place.frames, place.line, place.dot};
}

BeamPosition Vga::beam_at(Ticks time) const { return beam_of_position(position_at(time)); }

BeamPosition Vga::beam() const { return beam_at(machine_.now()); }

// The horizontal blanking runs from the character clock in CRTC 02h to the
// next one whose count's low six bits equal 03h bits 0-4 with 05h bit 7 as
// bit 5; past the horizontal total it goes on into the next line. The
// standard modes blank characters 80-97 of their 100.
bool Vga::in_picture(int line, int dot) const {
  if (line < 0 || line >= timing_.display_lines || dot < 0 || dot >= timing_.display_dots) {
    return false;
  }
  const int character = dot / timing_.char_dots;
  const int start = crtc_[kCrtcStartHorizontalBlanking];
  const int end_bits =
      int(CrtcEndHorizontalBlanking::end_low.of(crtc_[kCrtcEndHorizontalBlanking]) |
          CrtcEndHorizontalRetrace::blanking_end_bit5.of(crtc_[kCrtcEndHorizontalRetrace]) << 5);
  int length = (end_bits - start) & 0x3F;
  if (length == 0) length = 64;
  const int end = start + length;
  const bool blanked = (character >= start && character < end) ||
                       (end > timing_.chars_per_line && character < end - timing_.chars_per_line);
  return !blanked;
}

double Vga::frames_per_second() const {
  return double(timing_.dot_hz) / double(timing_.frame_dots);
}

std::uint8_t Vga::input_status_1_anew(Ticks now) const {
  const std::int64_t position = position_at(now);
  const auto [frames, line, dot] = place_of(position);
  std::uint8_t status = 0;
  if (dot >= timing_.display_dots || line >= timing_.display_lines)
    status |= kStatusDisplayDisabled;
  if (line >= timing_.retrace_start && line < timing_.retrace_end) status |= kStatusVerticalRetrace;
  const std::int64_t line_start = position - dot;
  const std::int64_t next_change =
      line_start + (dot < timing_.display_dots ? timing_.display_dots : timing_.dots_per_line);
  keep_status({position, next_change, status, line_start, line, dot >= timing_.display_dots}, now);
  return status;
}

void Vga::keep_status(const StatusStretch& stretch, Ticks from) const {
  status_ = stretch.status;
  status_time_ = from;
  status_valid_until_ = time_of_position(stretch.to);
  status_line_start_ = stretch.line_start;
  status_line_ = stretch.line;
  status_blanked_ = stretch.blanked;
  status_line_moment_known_ = stretch.line_start >= epoch_position_;
  if (status_line_moment_known_) status_line_moment_ = exact_moment(stretch.line_start);
}

// The first stretch of positions from `start` on whose Input Status #1
// matches, if one begins before `end`. Each scan line has a displayed stretch
// and a blanked one; lines of one kind (displayed, vertical blanking,
// retrace) follow each other in bands, so a band without a match is passed
// in one step.
std::optional<Vga::StatusStretch> Vga::first_status_match(std::int64_t start, std::uint8_t mask,
                                                          std::uint8_t wanted,
                                                          std::int64_t end) const {
  const Timing& t = timing_;
  auto [frames, line, dot] = place_of(start);
  std::int64_t line_start = start - dot;
  while (line_start < end) {
    const std::uint8_t retrace =
        (line >= t.retrace_start && line < t.retrace_end) ? kStatusVerticalRetrace : 0;
    const std::uint8_t displayed = retrace | (line >= t.display_lines ? kStatusDisplayDisabled : 0);
    const std::uint8_t blanked = retrace | kStatusDisplayDisabled;
    const bool displayed_matches = (displayed & mask) == wanted;
    if (displayed_matches && dot < t.display_dots) {
      return StatusStretch{
          line_start + dot, line_start + t.display_dots, displayed, line_start, line, false};
    }
    if (t.display_dots < t.dots_per_line && (blanked & mask) == wanted) {
      return StatusStretch{line_start + std::max(dot, t.display_dots),
                           line_start + t.dots_per_line,
                           blanked,
                           line_start,
                           line,
                           true};
    }
    // The next line, when this one's displayed stretch matched but is past;
    // else the next line of another kind.
    int next_line = line + 1;
    if (!displayed_matches) {
      next_line = t.total_lines;
      for (const int boundary : {t.display_lines, t.retrace_start, t.retrace_end}) {
        if (boundary > line && boundary < next_line) next_line = boundary;
      }
    }
    line_start += std::int64_t(next_line - line) * t.dots_per_line;
    line = next_line >= t.total_lines ? 0 : next_line;
    dot = 0;
  }
  return std::nullopt;
}

// The stretch after the kept one: the blanking after the kept line's dots,
// or the next line's dots. Its end comes from the kept line's moment by
// additions alone, which keeps divisions off the busy-waits' path.
inline bool Vga::keep_next_stretch_if_it_matches(std::uint8_t mask, std::uint8_t wanted) {
  const Timing& t = timing_;
  const bool blanked = !status_blanked_ && t.display_dots < t.dots_per_line;
  const int line =
      blanked ? status_line_ : (status_line_ + 1 < t.total_lines ? status_line_ + 1 : 0);
  std::uint8_t status =
      (line >= t.retrace_start && line < t.retrace_end) ? kStatusVerticalRetrace : 0;
  if (blanked || line >= t.display_lines) status |= kStatusDisplayDisabled;
  if ((status & mask) != wanted) return false;
  ExactMoment line_moment = status_line_moment_;
  if (!blanked) {
    line_moment = later(line_moment, t.line_time);
    status_line_start_ += t.dots_per_line;
  }
  status_ = status;
  status_time_ = status_valid_until_;  // where the stretch before ends
  status_valid_until_ =
      epoch_time_ + later(line_moment, blanked ? t.line_time : t.display_time).ticks;
  status_line_ = line;
  status_blanked_ = blanked;
  status_line_moment_ = line_moment;
  return true;
}

PortDevice::Match Vga::read_until_match(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted,
                                        Ticks from, Ticks limit) {
  if (port != crtc_base() + kInputStatus1Offset) return {kCannotTell, kCannotTell};
  attr_flip_flop_data_ = false;  // what each read of the port does
  // The other bits read 0; a wanted bit outside the mask never shows.
  const std::uint8_t status_bits = kStatusDisplayDisabled | kStatusVerticalRetrace;
  if ((wanted & ~mask) || (wanted & mask & ~status_bits)) return {limit, limit};
  mask &= status_bits;
  // Busy-wait loops wait for the stretch they are in or the next one (the
  // blanking after a line's dots, the dots of the next line): from the last
  // answer's stretch, that needs no more than the next one's end.
  if (from >= status_time_ && from < status_valid_until_) {
    if ((status_ & mask) == wanted) return {std::min(from, limit), status_valid_until_};
    if (status_line_moment_known_ && keep_next_stretch_if_it_matches(mask, wanted)) {
      return {std::clamp(status_time_, from, limit), status_valid_until_};
    }
  }
  return first_match_from(mask, wanted, from, limit);
}

// The match found is kept as the last answer: the read that sees it, and
// the next wait, find it there.
PortDevice::Match Vga::first_match_from(std::uint8_t mask, std::uint8_t wanted, Ticks from,
                                        Ticks limit) {
  const std::int64_t start = position_at(from);
  // The status repeats every frame: a frame and a line without a match have none.
  const std::int64_t end = start + timing_.frame_dots + timing_.dots_per_line;
  const std::optional<StatusStretch> match = first_status_match(start, mask, wanted, end);
  if (!match) return {limit, limit};
  keep_status(*match, time_of_position(match->from));
  return {std::clamp(status_time_, from, limit), status_valid_until_};
}

void Vga::timing_may_have_changed() {
  const Timing next = timing_from_registers();
  if (next.dot_hz == timing_.dot_hz && next.dots_per_line == timing_.dots_per_line &&
      next.total_lines == timing_.total_lines && next.display_lines == timing_.display_lines &&
      next.display_dots == timing_.display_dots && next.retrace_start == timing_.retrace_start &&
      next.retrace_end == timing_.retrace_end) {
    return;
  }
  catch_up();
  const BeamPosition at = beam();
  timing_ = next;
  epoch_time_ = machine_.now();
  epoch_frame_ = at.frame;
  const int line = std::min(at.line, timing_.total_lines - 1);
  const int dot = std::min(at.dot, timing_.dots_per_line - 1);
  epoch_position_ = std::int64_t(line) * timing_.dots_per_line + dot;
  rendered_position_ = epoch_position_;
  undrawn_until_ = 0;
  status_valid_until_ = 0;
  status_line_moment_known_ = false;
  beam_line_start_ = kNoBeamLine;
  second_start_ = epoch_time_;
  second_position_ = epoch_position_;
  machine_.deadlines_changed();
}

Ticks Vga::next_deadline() const {
  const Ticks begin = time_of_position(frame_base(begun_frames_));
  const Ticks end = time_of_position(display_end(finished_frames_));
  return std::min(begin, end);
}

void Vga::on_time(Ticks now) {
  catch_up();
  const std::int64_t position = position_at(now);
  if (position >= display_end(finished_frames_)) {
    const std::uint64_t number = finished_frames_++;
    const bool drawn = rendering_this_frame_ && number == current_frame_;
    if (drawn) {
      // The finished frame changes places with the last one; no copy.
      last_frame_.number = frame_.number;
      last_frame_.width = frame_.width;
      last_frame_.height = frame_.height;
      std::swap(last_frame_.pixels, frame_.pixels);
      drawing_sources_ ^= 1;  // the lines' sources go with their buffer
      // The buffers are made when the first frame is drawn; from then on
      // both hold a whole frame, whichever is the one in progress.
      if (frame_.pixels.size() < last_frame_.pixels.size())
        frame_.pixels.resize(last_frame_.pixels.size());
      if (frame_listener_) frame_listener_(last_frame_);
    }
    if (display_end_listener_) display_end_listener_(number, drawn ? &last_frame_ : nullptr);
  }
  if (position >= frame_base(begun_frames_)) {
    const std::uint64_t number = begun_frames_++;
    if (frame_begin_listener_) frame_begin_listener_(number);
  }
}

}  // namespace pc
