#include "platform/vga/vga.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/trace.h"

namespace pc {

namespace {

constexpr std::int64_t kDotClock25 = 25'175'000;
constexpr std::int64_t kDotClock28 = 28'322'000;

std::uint32_t six_bit_to_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto widen = [](std::uint8_t v) -> std::uint32_t {
    v &= 0x3F;
    return std::uint32_t(v << 2 | v >> 4);
  };
  return widen(r) << 16 | widen(g) << 8 | widen(b);
}

// For each nine-column glyph pattern (column 0 in bit 8), a mask per dot:
// all ones where the dot shows the foreground.
const std::array<std::array<std::uint32_t, 9>, 512> kDotMasks = [] {
  std::array<std::array<std::uint32_t, 9>, 512> masks{};
  for (int bits = 0; bits < 512; ++bits) {
    for (int column = 0; column < 9; ++column) {
      masks[std::size_t(bits)][std::size_t(column)] = ((bits >> (8 - column)) & 1) ? ~0u : 0u;
    }
  }
  return masks;
}();

// Eight dots of a glyph row: background, or foreground where the mask says,
// four dots at a time.
void put_eight_dots(std::uint32_t* out, const std::uint32_t* masks, std::uint32_t bg,
                    std::uint32_t diff) {
  using FourDots = std::uint32_t __attribute__((vector_size(16)));
  const FourDots background = {bg, bg, bg, bg};
  const FourDots difference = {diff, diff, diff, diff};
  for (int half = 0; half < 2; ++half) {
    FourDots mask;
    std::memcpy(&mask, masks + 4 * half, sizeof mask);
    const FourDots dots = background ^ (difference & mask);
    std::memcpy(out + 4 * half, &dots, sizeof dots);
  }
}

// A note for the trace about an access the card ignores; kept out of the
// port handlers, which busy-wait loops enter millions of times.
[[gnu::noinline, gnu::cold]] void note_ignored(Machine& machine, const char* format,
                                               unsigned value) {
  char note[48];
  std::snprintf(note, sizeof note, format, value);
  machine.trace().note_once(note);
}

// Dots that pass in `ticks` nanoseconds at `hz`, rounded down.
std::int64_t dots_in(Ticks ticks, std::int64_t hz) {
  if (ticks < 300 * kTicksPerSecond) return ticks * hz / kTicksPerSecond;
  return std::int64_t(static_cast<__int128>(ticks) * hz / kTicksPerSecond);
}

}  // namespace

Vga::Vga(Machine& machine) : machine_(machine) {
  for (auto& plane : planes_) plane.assign(kPlaneSize, 0);
  for (int i = 0; i < 256; ++i) update_dac_rgb(i);
  frame_.pixels.assign(std::size_t(kMaxFrameWidth) * kMaxFrameHeight, 0);
  last_frame_.pixels.assign(std::size_t(kMaxFrameWidth) * kMaxFrameHeight, 0);
  // Frame 0 begins at power-on, before a front end can ask for pictures: it
  // is always drawn, so that it can be shown and saved like any other.
  rendering_wanted_ = true;
  begin_frame(0);
  rendering_wanted_ = false;
}

// --- timing ------------------------------------------------------------------

Vga::Timing Vga::timing_from_registers() const {
  Timing t;
  const int clock_select = (misc_ >> 2) & 3;
  t.dot_hz = clock_select == 1 ? kDotClock28 : kDotClock25;
  if (seq_[1] & 0x08) t.dot_hz /= 2;
  t.char_dots = (seq_[1] & 0x01) ? 8 : 9;
  const std::uint8_t overflow = crtc_[7];
  t.chars_per_line = std::max(crtc_[0] + 5, 8);
  t.display_chars = std::clamp(crtc_[1] + 1, 1, t.chars_per_line);
  t.dots_per_line = t.chars_per_line * t.char_dots;
  t.display_dots = std::min(t.display_chars * t.char_dots, kMaxFrameWidth);
  const int vertical_total = crtc_[6] | (overflow & 0x01) << 8 | (overflow & 0x20) << 4;
  const int display_end = crtc_[0x12] | (overflow & 0x02) << 7 | (overflow & 0x40) << 3;
  const int retrace_start = crtc_[0x10] | (overflow & 0x04) << 6 | (overflow & 0x80) << 2;
  t.total_lines = std::max(vertical_total + 2, 2);
  t.display_lines = std::clamp(display_end + 1, 1, std::min(t.total_lines, kMaxFrameHeight));
  t.retrace_start = retrace_start;
  // The retrace lasts until the line counter's low four bits match 11h bits 0-3.
  int retrace_lines = ((crtc_[0x11] & 0x0F) - (retrace_start & 0x0F)) & 0x0F;
  if (retrace_lines == 0) retrace_lines = 16;
  t.retrace_end = retrace_start + retrace_lines;
  t.frame_dots = std::int64_t(t.dots_per_line) * t.total_lines;
  return t;
}

std::int64_t Vga::position_at(Ticks time) const {
  if (time <= epoch_time_) return epoch_position_;
  return epoch_position_ + dots_in(time - epoch_time_, timing_.dot_hz);
}

Ticks Vga::time_of_position(std::int64_t position) const {
  if (position <= epoch_position_) return epoch_time_;
  const std::int64_t dots = position - epoch_position_;
  // The first nanosecond at which dots_in() reaches `dots`.
  const __int128 scaled = static_cast<__int128>(dots) * kTicksPerSecond;
  return epoch_time_ + Ticks((scaled + timing_.dot_hz - 1) / timing_.dot_hz);
}

BeamPosition Vga::beam_of_position(std::int64_t position) const {
  BeamPosition beam;
  beam.frame = epoch_frame_ + std::uint64_t(position / timing_.frame_dots);
  const std::int64_t in_frame = position % timing_.frame_dots;
  beam.line = int(in_frame / timing_.dots_per_line);
  beam.dot = int(in_frame % timing_.dots_per_line);
  return beam;
}

BeamPosition Vga::beam_at(Ticks time) const { return beam_of_position(position_at(time)); }

BeamPosition Vga::beam() const { return beam_at(machine_.now()); }

double Vga::frames_per_second() const {
  return double(timing_.dot_hz) / double(timing_.frame_dots);
}

std::uint8_t Vga::input_status_1_anew(Ticks now) const {
  const std::int64_t position = position_at(now);
  const std::int64_t in_frame = position % timing_.frame_dots;
  const int line = int(in_frame / timing_.dots_per_line);
  const int dot = int(in_frame % timing_.dots_per_line);
  std::uint8_t status = 0;
  if (dot >= timing_.display_dots || line >= timing_.display_lines) status |= 0x01;
  if (line >= timing_.retrace_start && line < timing_.retrace_end) status |= 0x08;
  const std::int64_t line_start = position - dot;
  const std::int64_t next_change =
      line_start + (dot < timing_.display_dots ? timing_.display_dots : timing_.dots_per_line);
  status_ = status;
  status_time_ = now;
  status_valid_until_ = time_of_position(next_change);
  return status;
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
  status_valid_until_ = 0;
  machine_.deadlines_changed();
}

Ticks Vga::next_deadline() const {
  const auto frame_base = [this](std::uint64_t frame) {
    return std::int64_t(frame - epoch_frame_) * timing_.frame_dots;
  };
  const Ticks begin = time_of_position(frame_base(begun_frames_));
  const Ticks end = time_of_position(frame_base(finished_frames_) +
                                     std::int64_t(timing_.display_lines) * timing_.dots_per_line);
  return std::min(begin, end);
}

void Vga::on_time(Ticks now) {
  catch_up();
  const std::int64_t position = position_at(now);
  const auto frame_base = [this](std::uint64_t frame) {
    return std::int64_t(frame - epoch_frame_) * timing_.frame_dots;
  };
  if (position >=
      frame_base(finished_frames_) + std::int64_t(timing_.display_lines) * timing_.dots_per_line) {
    const std::uint64_t number = finished_frames_++;
    if (rendering_this_frame_ && number == current_frame_) {
      // The finished frame changes places with the last one; no copy.
      last_frame_.number = frame_.number;
      last_frame_.width = frame_.width;
      last_frame_.height = frame_.height;
      std::swap(last_frame_.pixels, frame_.pixels);
      if (frame_listener_) frame_listener_(last_frame_);
    }
  }
  if (position >= frame_base(begun_frames_)) {
    const std::uint64_t number = begun_frames_++;
    if (frame_begin_listener_) frame_begin_listener_(number);
  }
}

void Vga::set_frame_listener(std::function<void(const Frame&)> listener) {
  frame_listener_ = std::move(listener);
}

void Vga::set_frame_begin_listener(std::function<void(std::uint64_t)> listener) {
  frame_begin_listener_ = std::move(listener);
}

const Frame& Vga::frame_in_progress() {
  catch_up();
  return frame_;
}

// --- the renderer ----------------------------------------------------------------

void Vga::begin_frame(std::uint64_t number) {
  current_frame_ = number;
  frame_start_address_ = start_address();
  scan_ = Scan{frame_start_address_, 0, false};
  rendering_this_frame_ = rendering_wanted_;
  frame_.number = number;
  if (rendering_this_frame_) {
    // Every displayed dot of the frame is drawn again, so nothing is cleared.
    frame_.width = timing_.display_dots;
    frame_.height = timing_.display_lines;
  }
}

void Vga::catch_up() {
  const std::int64_t target = position_at(machine_.now());
  const int dots_per_line = timing_.dots_per_line;
  while (rendered_position_ < target) {
    const std::int64_t in_frame = rendered_position_ % timing_.frame_dots;
    const int line = int(in_frame / dots_per_line);
    const int dot = int(in_frame % dots_per_line);
    const std::int64_t line_end = rendered_position_ - dot + dots_per_line;
    const std::int64_t span_end = std::min(target, line_end);
    if (line < timing_.display_lines) {
      if (rendering_this_frame_ && dot < timing_.display_dots) {
        render_span(line, dot, int(span_end - (rendered_position_ - dot)));
      }
      if (span_end == line_end) end_of_line(line);
    }
    rendered_position_ = span_end;
    if (span_end == line_end && line == timing_.total_lines - 1) {
      begin_frame(epoch_frame_ + std::uint64_t(rendered_position_ / timing_.frame_dots));
    }
  }
}

void Vga::end_of_line(int line) {
  if (line == int(line_compare())) {
    scan_ = Scan{0, 0, false};
    return;
  }
  if (crtc_[9] & 0x80) {
    scan_.double_scan_second = !scan_.double_scan_second;
    if (scan_.double_scan_second) return;
  }
  if (scan_.row_scan >= (crtc_[9] & 0x1F)) {
    scan_.row_scan = 0;
    scan_.row_start = (scan_.row_start + 2u * crtc_[0x13]) & 0xFFFF;
  } else {
    ++scan_.row_scan;
  }
}

Vga::AddressMap Vga::address_map() const {
  if (crtc_[0x14] & 0x40) return {2, 0, false};      // double-word
  if (crtc_[0x17] & 0x40) return {0, 0, false};      // byte
  return {1, (crtc_[0x17] & 0x20) ? 15 : 13, true};  // word, MA15 or MA13 into bit 0
}

std::uint32_t Vga::AddressMap::of(std::uint32_t crtc_address) const {
  crtc_address &= 0xFFFF;
  std::uint32_t address = crtc_address << shift;
  if (low_bit_from_ma) address |= (crtc_address >> low_bit_source) & 1;
  return address & 0xFFFF;
}

std::uint32_t Vga::attribute_to_rgb(int colour) const {
  std::uint8_t index = attr_[colour & 0x0F] & 0x3F;
  if (attr_[0x10] & 0x80) index = std::uint8_t((index & 0x0F) | (attr_[0x14] & 0x03) << 4);
  index = std::uint8_t(index | (attr_[0x14] & 0x0C) << 4);
  return dac_rgb_[index & pel_mask_];
}

void Vga::render_span(int line, int from_dot, int to_dot) {
  to_dot = std::min(to_dot, timing_.display_dots);
  if (line >= frame_.height || from_dot >= to_dot) return;
  std::uint32_t* out = frame_.pixels.data() + std::size_t(line) * frame_.width;
  if ((seq_[1] & 0x20) || !(attr_index_ & 0x20)) {  // screen off, or palette being loaded
    std::fill(out + from_dot, out + to_dot, 0);
    return;
  }
  if (gc_[6] & 0x01) {
    render_graphics_span(out, from_dot, to_dot);
  } else {
    render_text_span(out, from_dot, to_dot);
  }
}

void Vga::render_text_span(std::uint32_t* out, int from_dot, int to_dot) {
  const int char_dots = timing_.char_dots;
  const std::uint8_t* chars = planes_[0].data();
  const std::uint8_t* attrs = planes_[1].data();
  const std::uint8_t* font = planes_[2].data();
  // Character map A serves attribute bit 3 set, map B bit 3 clear.
  const auto map_base = [](int map) { return std::uint32_t((map & 3) << 14 | (map & 4) << 11); };
  const std::uint8_t select = seq_[3];
  const std::uint32_t font_base[2] = {map_base((select & 3) | ((select >> 2) & 4)),
                                      map_base(((select >> 2) & 3) | ((select >> 3) & 4))};
  const std::uint32_t row_scan = std::uint32_t(scan_.row_scan);
  const bool blink_enabled = attr_[0x10] & 0x08;
  const bool blink_visible = (current_frame_ & 16) == 0;
  const bool line_graphics = char_dots == 9 && (attr_[0x10] & 0x04);
  const std::uint32_t cursor_at = std::uint32_t(crtc_[0x0E] << 8 | crtc_[0x0F]);
  const bool cursor_row = !(crtc_[0x0A] & 0x20) && (current_frame_ & 8) == 0 &&
                          scan_.row_scan >= (crtc_[0x0A] & 0x1F) &&
                          scan_.row_scan <= (crtc_[0x0B] & 0x1F);
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = attribute_to_rgb(i);
  const AddressMap map = address_map();
  // A local copy: the dot stores below could otherwise alias the counter.
  const std::uint32_t row_start = scan_.row_start;
  for (int c = from_dot / char_dots; c * char_dots < to_dot; ++c) {
    const std::uint32_t ma = (row_start + std::uint32_t(c)) & 0xFFFF;
    const std::uint32_t address = map.of(ma);
    const std::uint8_t ch = chars[address];
    const std::uint8_t attribute = attrs[address];
    std::uint32_t bits = font[(font_base[(attribute >> 3) & 1] + ch * 32u + row_scan) & 0xFFFF];
    int background = attribute >> 4;
    if (blink_enabled) {
      background &= 7;
      if ((attribute & 0x80) && !blink_visible) bits = 0;
    }
    // Nine columns, column 0 in bit 8; the ninth repeats the eighth for the
    // line-drawing characters C0h-DFh and is background otherwise.
    bits <<= 1;
    if (line_graphics && ch >= 0xC0 && ch <= 0xDF) bits |= (bits >> 1) & 1;
    if (cursor_row && ma == cursor_at) bits = 0x1FF;
    const std::uint32_t fg = colours[attribute & 0x0F];
    const std::uint32_t bg = colours[background];
    const int cell_start = c * char_dots;
    // Without branches: glyph bits are too irregular for the branch predictor.
    const std::uint32_t diff = fg ^ bg;
    const std::uint32_t* masks = kDotMasks[bits & 0x1FF].data();
    if (cell_start >= from_dot && cell_start + char_dots <= to_dot) {
      std::uint32_t* cell = out + cell_start;
      put_eight_dots(cell, masks, bg, diff);
      if (char_dots == 9) cell[8] = bg ^ (diff & masks[8]);
      continue;
    }
    const int first = std::max(from_dot, cell_start);
    const int last = std::min(to_dot, cell_start + char_dots);
    for (int d = first; d < last; ++d) out[d] = bg ^ (diff & masks[d - cell_start]);
  }
}

void Vga::render_graphics_span(std::uint32_t* out, int from_dot, int to_dot) {
  const int char_dots = timing_.char_dots;
  const bool colour_256 = attr_[0x10] & 0x40;
  const AddressMap map = address_map();
  const std::uint32_t row_start = scan_.row_start;  // see render_text_span
  const std::uint8_t* planes[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(),
                                   planes_[3].data()};
  for (int c = from_dot / char_dots; c * char_dots < to_dot; ++c) {
    const std::uint32_t address = map.of(row_start + std::uint32_t(c));
    const int cell_start = c * char_dots;
    const bool whole = cell_start >= from_dot && cell_start + char_dots <= to_dot;
    std::uint32_t partial[9];
    std::uint32_t* cell = whole ? out + cell_start : partial;
    if (colour_256) {
      // One byte of each plane, four pixels two dots wide.
      for (int p = 0; p < 4; ++p) {
        const std::uint32_t rgb = dac_rgb_[planes[p][address] & pel_mask_];
        cell[2 * p] = rgb;
        cell[2 * p + 1] = rgb;
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        int colour = 0;
        for (int p = 0; p < 4; ++p)
          colour |= ((planes_[std::size_t(p)][address] >> (7 - i)) & 1) << p;
        cell[i] = attribute_to_rgb(colour & attr_[0x12]);
      }
    }
    if (char_dots == 9) cell[8] = cell[7];
    if (whole) continue;
    const int first = std::max(from_dot, cell_start);
    const int last = std::min(to_dot, cell_start + char_dots);
    for (int d = first; d < last; ++d) out[d] = partial[d - cell_start];
  }
}

void Vga::update_dac_rgb(int entry) {
  dac_rgb_[entry] = six_bit_to_rgb(dac_[entry][0], dac_[entry][1], dac_[entry][2]);
}

// --- registers ---------------------------------------------------------------------

std::uint16_t Vga::line_compare() const {
  return std::uint16_t(crtc_[0x18] | (crtc_[7] & 0x10) << 4 | (crtc_[9] & 0x40) << 3);
}

void Vga::load_misc(std::uint8_t value) {
  catch_up();
  misc_ = value;
  timing_may_have_changed();
}

void Vga::load_sequencer(int index, std::uint8_t value) {
  catch_up();
  seq_[index] = value;
  if (index == 1) timing_may_have_changed();
}

void Vga::load_crtc(int index, std::uint8_t value) {
  catch_up();
  crtc_[index] = value;
  if (index <= 7 || (index >= 0x10 && index <= 0x12)) timing_may_have_changed();
}

void Vga::load_graphics(int index, std::uint8_t value) {
  catch_up();
  gc_[index] = value;
}

void Vga::load_attribute(int index, std::uint8_t value) {
  catch_up();
  attr_[index] = value;
}

void Vga::load_dac(int entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  catch_up();
  dac_[entry & 0xFF] = {std::uint8_t(red & 0x3F), std::uint8_t(green & 0x3F),
                        std::uint8_t(blue & 0x3F)};
  update_dac_rgb(entry & 0xFF);
}

void Vga::write_crtc(std::uint8_t index, std::uint8_t value) {
  if (index >= kCrtcCount) {
    note_ignored(machine_, "crtc index %02x ignored", index);
    return;
  }
  // 11h bit 7 protects registers 00h-07h, all but the line compare bit of 07h.
  if ((crtc_[0x11] & 0x80) && index <= 7) {
    if (index != 7) return;
    value = std::uint8_t((crtc_[7] & ~0x10) | (value & 0x10));
  }
  load_crtc(index, value);
}

void Vga::write_sequencer(std::uint8_t index, std::uint8_t value) {
  if (index >= kSequencerCount) {
    note_ignored(machine_, "sequencer index %02x ignored", index);
    return;
  }
  load_sequencer(index, value);
}

void Vga::write_graphics(std::uint8_t index, std::uint8_t value) {
  if (index >= kGraphicsCount) {
    note_ignored(machine_, "graphics index %02x ignored", index);
    return;
  }
  load_graphics(index, value);
}

void Vga::write_attribute_port(std::uint8_t value) {
  if (!attr_flip_flop_data_) {
    catch_up();
    attr_index_ = value & 0x3F;
  } else {
    const int index = attr_index_ & 0x1F;
    if (index < kAttributeCount) {
      load_attribute(index, value);
    } else {
      machine_.trace().note_once("attribute index above 14h ignored");
    }
  }
  attr_flip_flop_data_ = !attr_flip_flop_data_;
}

std::uint8_t Vga::read_port(std::uint16_t port) {
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + 0x0A) {  // the busy-wait loops' port comes first
    attr_flip_flop_data_ = false;
    return input_status_1();
  }
  if (port == crtc + 4) return crtc_index_;
  if (port == crtc + 5) return crtc_index_ < kCrtcCount ? crtc_[crtc_index_] : 0xFF;
  switch (port) {
    case 0x3C0:
      return attr_index_;
    case 0x3C1:
      return (attr_index_ & 0x1F) < kAttributeCount ? attr_[attr_index_ & 0x1F] : 0xFF;
    case 0x3C2:
      return 0x10;  // input status #0: switch sense
    case 0x3C4:
      return seq_index_;
    case 0x3C5:
      return seq_index_ < kSequencerCount ? seq_[seq_index_] : 0xFF;
    case 0x3C6:
      return pel_mask_;
    case 0x3C7:
      return dac_reading_ ? 0x03 : 0x00;
    case 0x3C8:
      return dac_write_index_;
    case 0x3C9: {
      const std::uint8_t value = dac_[dac_read_index_][std::size_t(dac_read_step_)];
      if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
      }
      return value;
    }
    case 0x3CC:
      return misc_;
    case 0x3CE:
      return gc_index_;
    case 0x3CF:
      return gc_index_ < kGraphicsCount ? gc_[gc_index_] : 0xFF;
    default:
      break;
  }
  note_ignored(machine_, "read of port %x ignored", port);
  return 0xFF;
}

void Vga::write_port(std::uint16_t port, std::uint8_t value) {
  const std::uint16_t crtc = crtc_base();
  if (port == crtc + 4) {
    crtc_index_ = value;
    return;
  }
  if (port == crtc + 5) {
    write_crtc(crtc_index_, value);
    return;
  }
  switch (port) {
    case 0x3C0:
      write_attribute_port(value);
      return;
    case 0x3C2:
      load_misc(value);
      return;
    case 0x3C4:
      seq_index_ = value;
      return;
    case 0x3C5:
      write_sequencer(seq_index_, value);
      return;
    case 0x3C6:
      catch_up();
      pel_mask_ = value;
      return;
    case 0x3C7:
      dac_read_index_ = value;
      dac_read_step_ = 0;
      dac_reading_ = true;
      return;
    case 0x3C8:
      dac_write_index_ = value;
      dac_write_step_ = 0;
      dac_reading_ = false;
      return;
    case 0x3C9:
      dac_pending_[std::size_t(dac_write_step_)] = value & 0x3F;
      if (++dac_write_step_ == 3) {
        dac_write_step_ = 0;
        load_dac(dac_write_index_, dac_pending_[0], dac_pending_[1], dac_pending_[2]);
        ++dac_write_index_;
      }
      return;
    case 0x3CE:
      gc_index_ = value;
      return;
    case 0x3CF:
      write_graphics(gc_index_, value);
      return;
    default:
      break;
  }
  note_ignored(machine_, "write to port %x ignored", port);
}

void Vga::write_port_word(std::uint16_t port, std::uint16_t value) {
  // An index port written as a word takes the index and its data in one step.
  write_port(port, std::uint8_t(value));
  write_port(std::uint16_t(port + 1), std::uint8_t(value >> 8));
}

// --- the CPU's memory window ------------------------------------------------------

std::uint8_t Vga::read_memory(std::uint32_t linear) {
  static constexpr std::uint32_t kWindowBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kWindowSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const int map = (gc_[6] >> 2) & 3;
  if (linear < kWindowBase[map] || linear >= kWindowBase[map] + kWindowSize[map]) return 0xFF;
  const std::uint32_t offset = linear - kWindowBase[map];
  std::uint32_t address = offset & 0xFFFF;
  int plane = gc_[4] & 3;
  if (seq_[4] & 0x08) {  // chain 4
    plane = int(offset & 3);
    address = offset & 0xFFFC;
  } else if (gc_[5] & 0x10) {  // odd/even
    plane = int((plane & 2) | (offset & 1));
    address = offset & 0xFFFE;
  }
  for (int p = 0; p < 4; ++p) latches_[std::size_t(p)] = planes_[std::size_t(p)][address];
  if (gc_[5] & 0x08) {  // read mode 1: colour compare
    std::uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
      if (!(gc_[7] & (1 << p))) continue;
      const std::uint8_t want = (gc_[2] >> p) & 1 ? 0xFF : 0x00;
      result &= std::uint8_t(~(latches_[std::size_t(p)] ^ want));
    }
    return result;
  }
  return latches_[std::size_t(plane)];
}

void Vga::write_memory(std::uint32_t linear, std::uint8_t value) {
  static constexpr std::uint32_t kWindowBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
  static constexpr std::uint32_t kWindowSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const int map = (gc_[6] >> 2) & 3;
  if (linear < kWindowBase[map] || linear >= kWindowBase[map] + kWindowSize[map]) return;
  if (rendering_this_frame_) catch_up();
  const std::uint32_t offset = linear - kWindowBase[map];
  std::uint32_t address = offset & 0xFFFF;
  std::uint8_t planes = seq_[2] & 0x0F;
  if (seq_[4] & 0x08) {  // chain 4: the two low address bits pick the plane
    planes &= std::uint8_t(1u << (offset & 3));
    address = offset & 0xFFFC;
  } else if (!(seq_[4] & 0x04)) {  // odd/even: even to planes 0 and 2, odd to 1 and 3
    planes &= (offset & 1) ? 0x0A : 0x05;
    address = offset & 0xFFFE;
  }
  const int write_mode = gc_[5] & 3;
  const int rotate = gc_[3] & 7;
  const int function = (gc_[3] >> 3) & 3;
  const std::uint8_t rotated = std::uint8_t((value >> rotate) | (value << (8 - rotate)));
  for (int p = 0; p < 4; ++p) {
    if (!(planes & (1 << p))) continue;
    const std::size_t plane = std::size_t(p);
    std::uint8_t data;
    std::uint8_t mask = gc_[8];
    switch (write_mode) {
      case 1:
        planes_[plane][address] = latches_[plane];
        continue;
      case 2:
        data = (value >> p) & 1 ? 0xFF : 0x00;
        break;
      case 3:
        data = (gc_[0] >> p) & 1 ? 0xFF : 0x00;
        mask &= rotated;
        break;
      default:
        data = (gc_[1] >> p) & 1 ? ((gc_[0] >> p) & 1 ? 0xFF : 0x00) : rotated;
        break;
    }
    switch (function) {
      case 1:
        data &= latches_[plane];
        break;
      case 2:
        data |= latches_[plane];
        break;
      case 3:
        data ^= latches_[plane];
        break;
      default:
        break;
    }
    planes_[plane][address] = std::uint8_t((data & mask) | (latches_[plane] & std::uint8_t(~mask)));
  }
}

}  // namespace pc
