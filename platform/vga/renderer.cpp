// The lazy, exact renderer: the beam caught up from where it was drawn last,
// a span of a scan line at a time, from the planes and the registers as they
// stand.
#include <algorithm>
#include <cstring>

#include "platform/vga/vga.h"

namespace pc {

using namespace vga;

namespace {

std::uint32_t six_bit_to_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto widen = [](std::uint8_t v) -> std::uint32_t {
    v &= 0x3F;
    return std::uint32_t(v << 2 | v >> 4);
  };
  return widen(r) << 16 | widen(g) << 8 | widen(b);
}

// Four dots stored at once: SSE2 on the PC, SIMD128 in WebAssembly.
using FourDots = std::uint32_t __attribute__((vector_size(16)));
// The same sixteen bytes as two 256-colour pixels, each a colour twice.
using TwoPairs = std::uint64_t __attribute__((vector_size(16)));

// For each glyph row byte, its eight columns as masks of all ones (the
// glyph) or zeros (the background), column 0 (bit 7) first: a cell's dots
// are its background with the difference to its foreground where the mask is set.
struct GlyphMasks {
  FourDots left, right;
};
const std::array<GlyphMasks, 256> kGlyphMasks = [] {
  std::array<GlyphMasks, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int column = 0; column < 4; ++column) {
      masks[std::size_t(bits)].left[column] = (bits >> (7 - column)) & 1 ? ~0u : 0u;
      masks[std::size_t(bits)].right[column] = (bits >> (3 - column)) & 1 ? ~0u : 0u;
    }
  }
  return masks;
}();

// For each byte of a plane, its eight bits spread to the low bit of eight
// nibbles, the leftmost dot (bit 7) in the lowest nibble: the four planes'
// spreads shifted by the plane number and or-ed give each dot's colour.
const std::array<std::uint32_t, 256> kBitsToNibbles = [] {
  std::array<std::uint32_t, 256> spread{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int dot = 0; dot < 8; ++dot) {
      if ((byte >> (7 - dot)) & 1) spread[std::size_t(byte)] |= 1u << (4 * dot);
    }
  }
  return spread;
}();

}  // namespace

// Whether the frame beginning is drawn, and its buffer made ready.
void Vga::prepare_drawing(std::uint64_t number) {
  source_line_ = -1;
  rendering_this_frame_ = rendering_wanted_;
  // The cursor blinks with bit 3 of the frame count, blinking text with bit 4.
  const std::uint64_t blink_phase = number & 0x18;
  if (rendering_this_frame_ && skip_unchanged_ && drawn_changes_ == picture_changes_ &&
      drawn_blink_phase_ == blink_phase) {
    rendering_this_frame_ = false;
  }
  frame_.number = number;
  if (rendering_this_frame_) {
    if (dac_rgb_stale_) {
      for (int entry = 0; entry < 256; ++entry) update_dac_rgb(entry);
      dac_rgb_stale_ = false;
    }
    drawn_changes_ = picture_changes_;
    drawn_blink_phase_ = blink_phase;
    // Every displayed dot of the frame is drawn again, so nothing is cleared.
    frame_.width = timing_.display_dots;
    frame_.height = timing_.display_lines;
    const std::size_t dots = std::size_t(frame_.width) * std::size_t(frame_.height);
    if (frame_.pixels.size() < dots) frame_.pixels.resize(dots);
  }
}

void Vga::stop_drawing_this_frame() {
  if (!rendering_this_frame_) return;
  catch_up();
  rendering_this_frame_ = false;
  drawn_changes_.reset();  // no frame was finished with the changes counted at its start
}

void Vga::walk_beam_to_now() {
  const std::int64_t target = position_at(machine_.now());
  const int dots_per_line = timing_.dots_per_line;
  while (rendered_position_ < target) {
    const auto [frames, line, dot] = place_of(rendered_position_);
    const std::int64_t in_frame = std::int64_t(line) * dots_per_line + dot;
    const std::int64_t frame_begin = rendered_position_ - in_frame;
    if (!rendering_this_frame_) {
      // A frame nobody draws: its lines leave nothing behind (the row
      // counters start again when the next frame begins), so the walk goes
      // straight to the next frame event and in between does nothing.
      const std::int64_t stop = frame_begin + next_frame_event(in_frame);
      rendered_position_ = std::min(target, stop);
      if (rendered_position_ < stop) {
        undrawn_until_ = time_of_position(stop);
        continue;
      }
    } else {
      const std::int64_t line_end = rendered_position_ - dot + dots_per_line;
      const std::int64_t span_end = std::min(target, line_end);
      if (line < timing_.display_lines) {
        if (dot < timing_.display_dots) {
          render_span(line, dot, int(span_end - (rendered_position_ - dot)));
        }
        if (span_end == line_end) end_of_line(line);
      }
      rendered_position_ = span_end;
      if (span_end < line_end) continue;
    }
    // Frame events lie at the ends of lines.
    pass_frame_events(rendered_position_ - frame_begin, epoch_frame_ + frames);
  }
}

void Vga::end_of_line(int line) {
  if (line == source_line_) {
    // The line is whole: what it was drawn from, if one state drew all of it.
    LineSource& kept = line_sources_[std::size_t(drawing_sources_)][std::size_t(line)];
    kept = source_;
    kept.valid = source_consistent_;
    source_line_ = -1;
  }
  if (line == int(line_compare())) {
    scan_ = Scan{0, 0, false};
    return;
  }
  const std::uint8_t maximum_scan_line = crtc_[kCrtcMaxScanLine];
  if (CrtcMaximumScanLine::double_scan.is_set(maximum_scan_line)) {
    scan_.double_scan_second = !scan_.double_scan_second;
    if (scan_.double_scan_second) return;
  }
  if (unsigned(scan_.row_scan) >= CrtcMaximumScanLine::last_row_scan.of(maximum_scan_line)) {
    scan_.row_scan = 0;
    scan_.row_start = (scan_.row_start + 2u * crtc_[kCrtcOffset]) & 0xFFFF;
  } else {
    ++scan_.row_scan;
  }
}

std::uint32_t Vga::AddressMap::of(std::uint32_t crtc_address) const {
  crtc_address &= 0xFFFF;
  std::uint32_t address = crtc_address << shift;
  if (low_bit_from_ma) address |= (crtc_address >> low_bit_source) & 1;
  return address & 0xFFFF;
}

std::uint32_t Vga::attribute_to_rgb(int colour) const {
  std::uint8_t index = std::uint8_t(AttributePalette::colour.of(attr_[colour & 0x0F]));
  const std::uint8_t select = attr_[kAttrColourSelect];
  if (AttributeModeControl::palette_bits_54.is_set(attr_[kAttrModeControl])) {
    index = AttributePalette::bits_54.with(index, AttributeColourSelect::bits_54.of(select));
  }
  index = std::uint8_t(index | AttributeColourSelect::bits_76.of(select) << 6);
  return dac_rgb_[index & pel_mask_];
}

Vga::LineSource Vga::line_source_now() const {
  LineSource source;
  source.render_version = render_version_;
  source.row_start = scan_.row_start;
  source.row_scan = scan_.row_scan;
  source.width = frame_.width;
  if (!GcMisc::graphics.is_set(gc_[kGcMisc])) {
    source.cursor_shown = cursor_on_this_row();
    source.blink_hidden = blink_hides_text();
  }
  return source;
}

bool Vga::blink_hides_text() const {
  return AttributeModeControl::blink.is_set(attr_[kAttrModeControl]) && (current_frame_ & 16) != 0;
}

bool Vga::cursor_on_row_scan() const {
  const std::uint8_t start = crtc_[kCrtcCursorStart];
  const unsigned row_scan = unsigned(scan_.row_scan);
  return !CrtcCursorStart::off.is_set(start) && (current_frame_ & 8) == 0 &&
         row_scan >= CrtcCursorStart::line.of(start) &&
         row_scan <= CrtcCursorEnd::line.of(crtc_[kCrtcCursorEnd]);
}

// Whether the cursor is drawn on this text line.
bool Vga::cursor_on_this_row() const {
  const std::uint32_t cursor_at =
      std::uint32_t(crtc_[kCrtcCursorHigh] << 8 | crtc_[kCrtcCursorLow]);
  return cursor_on_row_scan() &&
         ((cursor_at - scan_.row_start) & 0xFFFF) < std::uint32_t(timing_.display_chars);
}

// Whether a cell of this text row has the blink bit, which shows only when
// blinking is on.
bool Vga::row_has_blinking_cells() const {
  if (!AttributeModeControl::blink.is_set(attr_[kAttrModeControl])) return false;
  const std::uint8_t* attrs = planes_[1].data();
  std::uint8_t any = 0;
  for (int c = 0; c < timing_.display_chars; ++c) {
    any |= attrs[address_map_.of(scan_.row_start + std::uint32_t(c))];
  }
  return any & 0x80;
}

// Whether video memory the current row's cells read (and, in text, the
// font) was written at or after `clock`.
bool Vga::row_memory_written_since(std::uint64_t clock) const {
  if (all_memory_written_ >= clock) return true;
  if (!GcMisc::graphics.is_set(gc_[kGcMisc]) && font_written_ >= clock) return true;
  // The cells' plane offsets, in order, from the first to the last with the
  // low bit MA13 or MA15 may set; past the planes' end they go on at 0.
  const AddressMap& map = address_map_;
  const std::uint32_t first = (scan_.row_start << map.shift) & 0xFFFF;
  const std::uint32_t last = first + ((std::uint32_t(timing_.display_chars) - 1) << map.shift) +
                             ((1u << map.shift) - 1) + 1;
  const auto written = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t block = from >> kBlockShift; block <= to >> kBlockShift; ++block) {
      if (block_written_[block] >= clock) return true;
    }
    return false;
  };
  if (last <= 0xFFFF) return written(first, last);
  return written(first, 0xFFFF) || written(0, last & 0xFFFF);
}

void Vga::render_span(int line, int from_dot, int to_dot) {
  to_dot = std::min({to_dot, timing_.display_dots, frame_.width});
  if (line >= frame_.height || from_dot >= to_dot) return;
  LineSource now = line_source_now();
  if (line != source_line_) {  // the line's first span
    source_line_ = line;
    now.memory_clock = ++memory_clock_;
    source_ = now;
    source_consistent_ = true;
  } else if (!source_.same_state(now)) {
    source_consistent_ = false;
  }
  // The buffer holds this line as drawn from the same state and memory: the
  // dots are there already.
  LineSource& kept = line_sources_[std::size_t(drawing_sources_)][std::size_t(line)];
  if (!redraw_every_line_ && kept.valid && kept.same_state(now) &&
      (kept.blink_hidden == now.blink_hidden || !row_has_blinking_cells()) &&
      !row_memory_written_since(kept.memory_clock)) {
    return;
  }
  kept.valid = false;
  std::uint32_t* out = frame_.pixels.data() + std::size_t(line) * frame_.width;
  if (SequencerClocking::screen_off.is_set(seq_[kSeqClocking]) ||
      !AttributeIndex::palette_output.is_set(attr_index_)) {
    // The screen is off, or the palette is being loaded.
    std::fill(out + from_dot, out + to_dot, 0);
    return;
  }
  if (GcMisc::graphics.is_set(gc_[kGcMisc])) {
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
  // Character map A serves attribute bit 3 set, map B bit 3 clear. Maps
  // 0-3 lie 16 KiB apart, 4-7 8 KiB above them.
  const auto map_base = [](unsigned map) { return (map & 3) << 14 | (map & 4) << 11; };
  const std::uint8_t select = seq_[kSeqCharacterMap];
  using Maps = SequencerCharacterMap;
  const std::uint32_t font_base[2] = {
      map_base(Maps::map_b_low.of(select) | Maps::map_b_high.of(select) << 2),
      map_base(Maps::map_a_low.of(select) | Maps::map_a_high.of(select) << 2)};
  const std::uint32_t row_scan = std::uint32_t(scan_.row_scan);
  const std::uint8_t mode = attr_[kAttrModeControl];
  const bool blink_enabled = AttributeModeControl::blink.is_set(mode);
  // With blink on, attribute bit 7 blinks the glyph and the background has 8 colours.
  const std::uint32_t background_mask = blink_enabled ? 0x07 : 0x0F;
  const std::uint32_t blink_hidden = blink_hides_text();
  const std::uint32_t line_graphics =
      char_dots == 9 && AttributeModeControl::line_graphics.is_set(mode);
  const std::uint32_t cursor_at =
      std::uint32_t(crtc_[kCrtcCursorHigh] << 8 | crtc_[kCrtcCursorLow]);
  const bool cursor_row = cursor_on_row_scan();
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = attribute_to_rgb(i);
  const AddressMap map = address_map_;
  // A local copy: the dot stores below could otherwise alias the counter.
  const std::uint32_t row_start = scan_.row_start;
  // The nine dots of cell c (the eighth and ninth as 8-dot cells need), made
  // without branches on the glyph's bits, which no predictor could follow.
  const auto cell_dots = [&](int c, std::uint32_t* cell) {
    const std::uint32_t ma = (row_start + std::uint32_t(c)) & 0xFFFF;
    const std::uint32_t address = map.of(ma);
    const std::uint8_t ch = chars[address];
    const std::uint8_t attribute = attrs[address];
    std::uint32_t bits = font[(font_base[(attribute >> 3) & 1] + ch * 32u + row_scan) & 0xFFFF];
    bits &= ((attribute >> 7) & blink_hidden) - 1;
    // The ninth column repeats the eighth for the line-drawing characters
    // C0h-DFh and is background otherwise; the cursor fills all nine.
    std::uint32_t ninth = bits & line_graphics & (std::uint8_t(ch - 0xC0) < 0x20);
    if (cursor_row && ma == cursor_at) {
      bits = 0xFF;
      ninth = 1;
    }
    const std::uint32_t bg = colours[(attribute >> 4) & background_mask];
    const std::uint32_t diff = colours[attribute & 0x0F] ^ bg;
    const FourDots background = {bg, bg, bg, bg};
    const FourDots difference = {diff, diff, diff, diff};
    const GlyphMasks& glyph = kGlyphMasks[bits];
    const FourDots left = background ^ (difference & glyph.left);
    const FourDots right = background ^ (difference & glyph.right);
    std::memcpy(cell, &left, sizeof left);
    std::memcpy(cell + 4, &right, sizeof right);
    cell[8] = bg ^ (diff & (0u - ninth));
  };
  // Cells wholly inside the span are drawn in place, a ninth dot over the
  // next cell's first; a cell cut by either end of the span is drawn aside.
  const int first_whole = (from_dot + char_dots - 1) / char_dots;
  const int end_whole = to_dot / char_dots;
  const auto cut_cell = [&](int c, int first, int last) {
    std::uint32_t cell[9];
    cell_dots(c, cell);
    for (int d = first; d < last; ++d) out[d] = cell[d - c * char_dots];
  };
  if (first_whole >= end_whole) {  // inside one cell, or across one boundary
    for (int c = from_dot / char_dots; c * char_dots < to_dot; ++c) {
      cut_cell(c, std::max(from_dot, c * char_dots), std::min(to_dot, (c + 1) * char_dots));
    }
    return;
  }
  if (from_dot < first_whole * char_dots) {
    cut_cell(first_whole - 1, from_dot, first_whole * char_dots);
  }
  // The last whole cell's ninth dot must not pass the span's end.
  const int last_in_place = char_dots == 9 ? end_whole : end_whole - 1;
  for (int c = first_whole; c < last_in_place; ++c) cell_dots(c, out + c * char_dots);
  if (last_in_place < end_whole) cut_cell(last_in_place, last_in_place * 8, end_whole * 8);
  if (end_whole * char_dots < to_dot) cut_cell(end_whole, end_whole * char_dots, to_dot);
}

// A graphics line's dots depend on the row's start, the registers and DAC
// (render_version_) and the row's memory, never on the row scan: the line
// below one drawn from the same of each repeats its dots, copied.
bool Vga::graphics_span_repeats_line_above(int from_dot, int to_dot) const {
  const GraphicsLineDrawn& above = graphics_line_drawn_;
  return above.pixels == frame_.pixels.data() && above.frame == frame_.number &&
         above.line + 1 == source_line_ && above.memory_clock + 1 == source_.memory_clock &&
         above.render_version == render_version_ && above.row_start == scan_.row_start &&
         above.width == frame_.width && above.from_dot <= from_dot && to_dot <= above.to_dot &&
         !row_memory_written_since(above.memory_clock);
}

void Vga::render_graphics_span(std::uint32_t* out, int from_dot, int to_dot) {
  if (graphics_span_repeats_line_above(from_dot, to_dot)) {
    std::memcpy(out + from_dot, out - frame_.width + from_dot,
                std::size_t(to_dot - from_dot) * sizeof *out);
  } else {
    draw_graphics_dots(out, from_dot, to_dot);
  }
  const GraphicsLineDrawn now = {frame_.pixels.data(), frame_.number,   source_line_,
                                 source_.memory_clock, render_version_, scan_.row_start,
                                 frame_.width,         from_dot,        to_dot};
  GraphicsLineDrawn& drawn = graphics_line_drawn_;
  if (drawn.pixels == now.pixels && drawn.frame == now.frame && drawn.line == now.line &&
      drawn.memory_clock == now.memory_clock && drawn.render_version == now.render_version &&
      drawn.row_start == now.row_start && drawn.width == now.width && drawn.to_dot == from_dot) {
    drawn.to_dot = to_dot;  // the line goes on from the same state
  } else {
    drawn = now;
  }
}

void Vga::draw_graphics_dots(std::uint32_t* out, int from_dot, int to_dot) {
  const int char_dots = timing_.char_dots;
  const bool colour_256 = AttributeModeControl::colour_256.is_set(attr_[kAttrModeControl]);
  const AddressMap map = address_map_;
  const std::uint32_t row_start = scan_.row_start;  // see render_text_span
  const std::uint8_t* planes[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(),
                                   planes_[3].data()};
  const std::uint8_t pel_mask = pel_mask_;  // a local: see render_text_span
  const std::uint32_t* dac = dac_rgb_.data();
  std::uint32_t colours[16];
  if (!colour_256) {
    const std::uint8_t enable = attr_[kAttrColourPlaneEnable];
    for (int i = 0; i < 16; ++i) colours[i] = attribute_to_rgb(i & enable);
  }
  // The eight dots of the cell at CRT controller address `ma` (a ninth dot
  // repeats the eighth), two stores of four.
  const auto cell_dots = [&](std::uint32_t ma, std::uint32_t* cell) {
    const std::uint32_t address = map.of(ma);
    const std::uint8_t b0 = planes[0][address], b1 = planes[1][address];
    const std::uint8_t b2 = planes[2][address], b3 = planes[3][address];
    FourDots left, right;
    if (colour_256) {  // a byte of each plane: four pixels two dots wide
      const std::uint32_t p0 = dac[b0 & pel_mask], p1 = dac[b1 & pel_mask];
      const std::uint32_t p2 = dac[b2 & pel_mask], p3 = dac[b3 & pel_mask];
      left = FourDots{p0, p0, p1, p1};
      right = FourDots{p2, p2, p3, p3};
    } else {  // a bit of each plane per dot
      const std::uint32_t nibbles = kBitsToNibbles[b0] | kBitsToNibbles[b1] << 1 |
                                    kBitsToNibbles[b2] << 2 | kBitsToNibbles[b3] << 3;
      left = FourDots{colours[nibbles & 15], colours[(nibbles >> 4) & 15],
                      colours[(nibbles >> 8) & 15], colours[(nibbles >> 12) & 15]};
      right = FourDots{colours[(nibbles >> 16) & 15], colours[(nibbles >> 20) & 15],
                       colours[(nibbles >> 24) & 15], colours[nibbles >> 28]};
    }
    std::memcpy(cell, &left, sizeof left);
    std::memcpy(cell + 4, &right, sizeof right);
  };
  // Cells wholly inside the span are drawn in place; a cell cut by either
  // end of the span is drawn aside and the dots inside copied.
  const int first_whole = (from_dot + char_dots - 1) / char_dots;
  const int end_whole = to_dot / char_dots;
  const auto cut_cell = [&](int c, int first, int last) {
    std::uint32_t cell[9];
    cell_dots(row_start + std::uint32_t(c), cell);
    cell[8] = cell[7];
    for (int d = first; d < last; ++d) out[d] = cell[d - c * char_dots];
  };
  if (first_whole >= end_whole) {  // inside one cell, or across one boundary
    for (int c = from_dot / char_dots; c * char_dots < to_dot; ++c) {
      cut_cell(c, std::max(from_dot, c * char_dots), std::min(to_dot, (c + 1) * char_dots));
    }
    return;
  }
  if (from_dot < first_whole * char_dots)
    cut_cell(first_whole - 1, from_dot, first_whole * char_dots);
  std::uint32_t* cell = out + first_whole * char_dots;
  if (colour_256 && char_dots == 8) {
    // The common case, a pixel of two dots a load and a store. Without the
    // low address bit from elsewhere (the 256-colour modes' usual doubleword
    // or byte addressing) each cell's address is the one before's plus a
    // step, and a mask of all ones needs no masking.
    const std::uint64_t* pairs = dac_rgb_pairs_.data();
    const auto cells = [&](auto mask_of) {
      const std::uint8_t* p0 = planes[0];
      const std::uint8_t* p1 = planes[1];
      const std::uint8_t* p2 = planes[2];
      const std::uint8_t* p3 = planes[3];
      // A cell's four pixels, two 16-byte stores: the stores, not the
      // lookups, are what a frame of these costs.
      const auto store_pixels = [&](std::uint32_t* to, std::uint32_t address) {
        const TwoPairs left = {pairs[mask_of(p0[address])], pairs[mask_of(p1[address])]};
        const TwoPairs right = {pairs[mask_of(p2[address])], pairs[mask_of(p3[address])]};
        std::memcpy(to, &left, sizeof left);
        std::memcpy(to + 4, &right, sizeof right);
      };
      if (!map.low_bit_from_ma) {
        // Runs of cells up to the planes' end, where the address wraps to
        // 0; within a run one pointer walks all four planes, which lie
        // kPlaneSize apart.
        const std::uint32_t step = 1u << map.shift;
        std::uint32_t address = map.of(row_start + std::uint32_t(first_whole));
        for (int c = first_whole; c < end_whole;) {
          const int run = std::min(end_whole - c, int((0x10000 - address + step - 1) / step));
          static_assert(sizeof planes_ == 4 * kPlaneSize, "the planes lie end to end");
          const std::uint8_t* at = planes_[0].data() + address;
          for (const std::uint32_t* run_end = cell + 8 * run; cell < run_end;
               cell += 8, at += step) {
            const TwoPairs left = {pairs[mask_of(at[0])], pairs[mask_of(at[kPlaneSize])]};
            const TwoPairs right = {pairs[mask_of(at[2 * kPlaneSize])],
                                    pairs[mask_of(at[3 * kPlaneSize])]};
            std::memcpy(cell, &left, sizeof left);
            std::memcpy(cell + 4, &right, sizeof right);
          }
          c += run;
          address = (address + std::uint32_t(run) * step) & 0xFFFF;
        }
        return;
      }
      for (int c = first_whole; c < end_whole; ++c, cell += 8) {
        store_pixels(cell, map.of(row_start + std::uint32_t(c)));
      }
    };
    if (pel_mask == 0xFF) {
      cells([](std::uint8_t b) { return b; });
    } else {
      cells([pel_mask](std::uint8_t b) { return std::uint8_t(b & pel_mask); });
    }
  } else {
    for (int c = first_whole; c < end_whole; ++c, cell += char_dots) {
      cell_dots(row_start + std::uint32_t(c), cell);
      if (char_dots == 9) cell[8] = cell[7];
    }
  }
  if (end_whole * char_dots < to_dot) cut_cell(end_whole, end_whole * char_dots, to_dot);
}

void Vga::update_dac_rgb(int entry) {
  const std::uint32_t rgb = six_bit_to_rgb(dac_[entry][0], dac_[entry][1], dac_[entry][2]);
  dac_rgb_[entry] = rgb;
  dac_rgb_pairs_[entry] = std::uint64_t(rgb) << 32 | rgb;
}

}  // namespace pc
