// The VGA: its register files, four 64 KiB planes, the CPU's memory window,
// beam timing derived from the CRT controller and the dot clock, and a lazy,
// exact scan-line renderer. Before any access that can change the picture the
// beam is caught up under the old state, so a register or DAC change shows
// from the dot where the beam was when it happened.
//
// Not emulated: horizontal panning and the preset row scan, the border
// (overscan colour) and the blanking and horizontal retrace registers, the
// underline, cursor skew, the sequencer's reset, shift-load and shift-4
// modes, the CRT controller's scan-line and count-by-two dividers and its
// CGA/Hercules address substitution, the graphics controller's shift modes
// (the 256-colour path follows attribute 10h bit 6, text or graphics follows
// graphics 06h bit 0), monochrome emulation, the light pen and the feature
// connector. Cursor and blink follow a fixed frame counter.
//
// Every access to the card's ports is reported to the trace's observer, when
// one watches, as the card decodes it (platform/core/trace.h, VgaAccess).
//
// Files: one per register group, with its writes and loads and the decoding
// of what the hot paths need when a register is written: ports.cpp (the
// ports' decoding and the general registers: misc output, Input Status #0),
// sequencer.cpp, crtc.cpp, graphics_controller.cpp, attribute_controller.cpp,
// dac.cpp (the DAC and the PEL mask). Then memory.cpp (the CPU's memory
// window and the latches), timing.cpp (beam, Input Status #1, the frame
// events: the start address taken, a frame's begin and display end),
// renderer.cpp (the picture). The card's variants are in vga_card.h; the
// ports, indices and register fields in vga_registers.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/machine.h"
#include "platform/core/trace.h"
#include "platform/vga/vga_card.h"
#include "platform/vga/vga_registers.h"

namespace pc {

// One displayed frame: the displayed lines at full dot resolution (720 dots
// in the 9-dot text mode, 640 in mode 13h), 0x00RRGGBB per dot. The pixel
// buffer holds at least width x height dots; rows are `width` apart.
struct Frame {
  std::uint64_t number = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Where the beam is: the frame counted from power-on, the scan line from the
// top of the frame (displayed lines first), the dot from the left edge.
struct BeamPosition {
  std::uint64_t frame = 0;
  int line = 0;
  int dot = 0;
};

// Division by a number that changes only with the timing, as multiplies:
// the quotient from a 64-bit reciprocal is exact or one short, and one step
// corrects it. The hot paths turn times into beam positions all the time.
struct InvariantDivisor {
  std::uint64_t divisor = 1;
  std::uint64_t reciprocal = ~std::uint64_t(0);  // floor((2^64 - 1) / divisor)
  static constexpr InvariantDivisor of(std::uint64_t d) { return {d, ~std::uint64_t(0) / d}; }
  std::uint64_t divide(std::uint64_t n, std::uint64_t& remainder) const {
    std::uint64_t quotient = std::uint64_t((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
    remainder = n - quotient * divisor;
    if (remainder >= divisor) {
      ++quotient;
      remainder -= divisor;
    }
    return quotient;
  }
};

namespace vga {
// What an access the card reports reached, as a person names it: the
// register file ("CRTC", "Misc output", "DAC state" for a read of the DAC
// read index), null for none; for a file of indexed registers the register
// ("Horizontal total", "Palette 3"), null past the file's end.
const char* file_name(VgaAccess::File file, bool read);
bool has_indexed_registers(VgaAccess::File file);
const char* register_name(VgaAccess::File file, int index);
}  // namespace vga

class Vga : public PortDevice, public MemoryDevice, public TimedDevice {
 public:
  // The ports the card decodes, at both of the CRT controller's bases.
  static constexpr PortName kPorts[] = {
      {vga::kMonoBase + vga::kCrtcIndexOffset, "CRTC index"},
      {vga::kMonoBase + vga::kCrtcDataOffset, "CRTC data"},
      {vga::kMonoBase + vga::kInputStatus1Offset, "Input status 1"},
      {vga::kAttributePort, "Attribute index and data"},
      {vga::kAttributeReadPort, "Attribute data (read)"},
      {vga::kMiscWritePort, "Misc output, Input status 0 (read)"},
      {vga::kSequencerIndexPort, "Sequencer index"},
      {vga::kSequencerDataPort, "Sequencer data"},
      {vga::kPelMaskPort, "PEL mask"},
      {vga::kDacReadIndexPort, "DAC read index, DAC state (read)"},
      {vga::kDacWriteIndexPort, "DAC write index"},
      {vga::kDacDataPort, "DAC data"},
      {vga::kMiscReadPort, "Misc output (read)"},
      {vga::kGraphicsIndexPort, "Graphics index"},
      {vga::kGraphicsDataPort, "Graphics data"},
      {vga::kColourBase + vga::kCrtcIndexOffset, "CRTC index"},
      {vga::kColourBase + vga::kCrtcDataOffset, "CRTC data"},
      {vga::kColourBase + vga::kInputStatus1Offset, "Input status 1"},
  };

  static constexpr int kPlaneSize = 65536;
  static constexpr int kSequencerCount = vga::kSequencerCount;
  static constexpr int kCrtcCount = vga::kCrtcCount;
  static constexpr int kGraphicsCount = vga::kGraphicsCount;
  static constexpr int kAttributeCount = vga::kAttributeCount;
  static constexpr int kMaxFrameWidth = 1024;
  static constexpr int kMaxFrameHeight = 512;

  explicit Vga(Machine& machine);

  // --- ports 3B4h-3DAh (ports.cpp and a file per register group) ---------------
  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;
  void write_port_word(std::uint16_t port, std::uint16_t value) override;
  // Input Status #1 is a function of time alone (timing.cpp).
  Match read_until_match(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted, Ticks from,
                         Ticks limit) override;

  // --- the CPU's memory window (A0000h-BFFFFh, as the memory map selects;
  //     memory.cpp) ---------------------------------------------------------------
  std::uint8_t read_memory(std::uint32_t linear) override;
  void write_memory(std::uint32_t linear, std::uint8_t value) override;

  // --- timing (timing.cpp) --------------------------------------------------------
  BeamPosition beam() const;  // at the machine's current time
  BeamPosition beam_at(Ticks time) const;
  std::uint8_t input_status_1() const {
    // Busy-wait loops read this millions of times a second, and it changes
    // only twice a line: the value is kept until the moment it changes next.
    const Ticks now = machine_.now();
    if (now >= status_time_ && now < status_valid_until_) return status_;
    return input_status_1_anew(now);
  }
  int dots_per_line() const { return timing_.dots_per_line; }
  int lines_per_frame() const { return timing_.total_lines; }
  std::int64_t dot_clock_hz() const { return timing_.dot_hz; }
  int displayed_lines() const { return timing_.display_lines; }
  int displayed_dots() const { return timing_.display_dots; }
  // Whether the beam at `line` and `dot` draws the picture: a displayed line,
  // before the horizontal display end and outside the horizontal blanking
  // (CRTC 02h, 03h and 05h) as the registers stand. What it draws in the
  // rest of a line is the blanking or the border, which no frame shows.
  bool in_picture(int line, int dot) const;
  double frames_per_second() const;

  Ticks next_deadline() const override;
  void on_time(Ticks now) override;

  // --- the picture (renderer.cpp) -------------------------------------------------
  // Called when a frame's last displayed line is done, and when a frame begins.
  void set_frame_listener(std::function<void(const Frame&)> listener);
  void set_frame_begin_listener(std::function<void(std::uint64_t frame)> listener);
  // Called when any frame's last displayed line is done, drawn or not, after
  // the frame listener; `drawn` is the finished frame, or null when it was not drawn.
  void set_display_end_listener(
      std::function<void(std::uint64_t frame, const Frame* drawn)> listener);
  // Dots are produced only while rendering is on; a change takes effect when
  // the next frame begins. Beam timing and status are the same either way.
  void set_rendering(bool on) { rendering_wanted_ = on; }
  bool rendering() const { return rendering_wanted_; }
  // While on, a frame that would look as the last one drawn looks is not
  // drawn: nothing the picture is made of (a register, the palette, video
  // memory) was written since that frame began, and the blink is in the
  // same phase. Such a frame ends without a picture, as an undrawn one does.
  void set_skip_unchanged(bool on) { skip_unchanged_ = on; }
  // Within a drawn frame a scan line is drawn only when what it shows may
  // differ from what its buffer holds (the frame drawn two before, the
  // buffers taking turns): its registers and palette, its row and row scan,
  // the video memory it reads. Turned on (it is off unless asked), every
  // line is drawn again: the check that drawing only what changed makes the
  // same frames.
  void set_redraw_every_line(bool on) { redraw_every_line_ = on; }
  // The frame under way ends without a picture, as an undrawn one does: for
  // an owner that finds, after the frame began drawn, that nobody will look
  // at it (frame 0 begins at power-on, before any front end can say).
  void stop_drawing_this_frame();
  // The frame now being drawn, complete up to the beam.
  const Frame& frame_in_progress();
  // The last complete frame.
  const Frame& last_frame() const { return last_frame_; }

  // --- register state, for the BIOS, the runners and the tests -----------------
  std::uint8_t misc() const { return misc_; }
  std::uint8_t sequencer(int index) const { return seq_[index]; }
  std::uint8_t crtc(int index) const { return crtc_[index]; }
  std::uint8_t graphics(int index) const { return gc_[index]; }
  std::uint8_t attribute(int index) const { return attr_[index]; }
  std::array<std::uint8_t, 3> dac(int entry) const { return dac_[entry & 0xFF]; }
  std::uint16_t start_address() const { return vga::start_address(crtc_); }
  std::uint16_t line_compare() const { return vga::line_compare(crtc_); }
  const std::uint8_t* plane(int index) const { return planes_[index & 3].data(); }
  // A plane to write to directly (the BIOS's mode set): the renderer counts
  // all of video memory as written now, so the pointer is for writes made
  // before the next access that can catch the beam up.
  std::uint8_t* plane(int index) {
    ++picture_changes_;
    all_memory_written_ = memory_clock_;  // anywhere, as far as the renderer knows
    return planes_[index & 3].data();
  }
  std::uint8_t pel_mask() const { return pel_mask_; }

  // Direct register loads for the video BIOS's mode set (no cost, no trace).
  void load_misc(std::uint8_t value);
  void load_sequencer(int index, std::uint8_t value);
  void load_crtc(int index, std::uint8_t value);
  void load_graphics(int index, std::uint8_t value);
  void load_attribute(int index, std::uint8_t value);
  void load_dac(int entry, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  void enable_palette_output() {
    ++picture_changes_;
    ++render_version_;
    attr_index_ = vga::AttributeIndex::palette_output.with(attr_index_, 1);
  }

 private:
  struct DotsTime {
    std::int64_t ticks;
    std::int64_t rest;
  };
  static constexpr DotsTime dots_time(std::int64_t dots, std::int64_t dot_hz) {
    return {dots * kTicksPerSecond / dot_hz, dots * kTicksPerSecond % dot_hz};
  }
  // The moment a position (at or after the epoch's) is reached, exactly: the
  // nanoseconds since the epoch time_of_position() rounds up to, and how far
  // that lies past the position, in 1/dot_hz ns (0 <= slack < dot_hz). A
  // later position's moment follows from it by additions alone.
  struct ExactMoment {
    Ticks ticks;
    std::int64_t slack;
  };
  struct Timing {
    std::int64_t dot_hz = 28'322'000;
    int char_dots = 9;
    int chars_per_line = 100;
    int display_chars = 80;
    int dots_per_line = 900;
    int display_dots = 720;
    int total_lines = 449;
    int display_lines = 400;
    int retrace_start = 412;
    int retrace_end = 414;  // first line after the retrace
    std::int64_t frame_dots = 900 * 449;
    // Where in a frame the start address for the next one is taken
    // (start_address_taken_at()); the default's card takes it at the end.
    std::int64_t start_address_dots = 900 * 449;
    InvariantDivisor per_second = InvariantDivisor::of(28'322'000);  // dot_hz
    InvariantDivisor per_line = InvariantDivisor::of(900);           // dots_per_line
    InvariantDivisor per_frame = InvariantDivisor::of(900 * 449);    // frame_dots
    // How long a line's displayed dots and a whole line last, as whole
    // nanoseconds and the rest: dots * 1e9 = ticks * dot_hz + rest.
    DotsTime display_time = dots_time(720, 28'322'000);
    DotsTime line_time = dots_time(900, 28'322'000);
  };
  // A position (dots since the epoch frame began) as frames, line and dot.
  struct Place {
    std::uint64_t frames;
    int line;
    int dot;
  };
  // The renderer's own counters, as the CRT controller keeps them.
  struct Scan {
    std::uint32_t row_start = 0;  // CRT controller address of the current row
    int row_scan = 0;
    bool double_scan_second = false;
  };

  // timing.cpp
  std::uint8_t input_status_1_anew(Ticks now) const;
  struct StatusStretch {
    std::int64_t from, to;  // positions, `to` not included
    std::uint8_t status;
    // The part of a scan line it lies in: the displayed dots or the blanking after them.
    std::int64_t line_start;
    int line;
    bool blanked;
  };
  // The stretch as the last answer about Input Status #1, from `from` on.
  void keep_status(const StatusStretch& stretch, Ticks from) const;
  bool keep_next_stretch_if_it_matches(std::uint8_t mask, std::uint8_t wanted);
  [[gnu::noinline]] Match first_match_from(std::uint8_t mask, std::uint8_t wanted, Ticks from,
                                           Ticks limit);
  std::optional<StatusStretch> first_status_match(std::int64_t start, std::uint8_t mask,
                                                  std::uint8_t wanted, std::int64_t end) const;
  Timing timing_from_registers() const;
  std::int64_t start_address_taken_at(const Timing& timing) const;
  // The frame events the renderer's walk meets, by where they lie in the
  // frame: the next one after `in_frame`, and passing the one at `in_frame`
  // of frame `frame`, if one is there.
  std::int64_t next_frame_event(std::int64_t in_frame) const {
    return in_frame < timing_.start_address_dots ? timing_.start_address_dots : timing_.frame_dots;
  }
  void pass_frame_events(std::int64_t in_frame, std::uint64_t frame);
  void begin_frame(std::uint64_t number);
  void timing_may_have_changed();
  std::int64_t position_at(Ticks time) const;  // dots since the epoch frame began
  Ticks time_of_position(std::int64_t position) const;
  ExactMoment exact_moment(std::int64_t position) const;  // position >= epoch_position_
  ExactMoment later(ExactMoment moment, DotsTime by) const {
    if (by.rest > moment.slack) {
      return {moment.ticks + by.ticks + 1, moment.slack + timing_.dot_hz - by.rest};
    }
    return {moment.ticks + by.ticks, moment.slack - by.rest};
  }
  BeamPosition beam_of_position(std::int64_t position) const;
  Place place_of(std::int64_t position) const;
  std::int64_t frame_base(std::uint64_t frame) const {  // where a frame begins
    return std::int64_t(frame - epoch_frame_) * timing_.frame_dots;
  }
  std::int64_t display_end(std::uint64_t frame) const {  // where its displayed lines end
    return frame_base(frame) + std::int64_t(timing_.display_lines) * timing_.dots_per_line;
  }

  // renderer.cpp

  // Most accesses come while a frame nobody draws is being passed: that
  // test stays at the call.
  void catch_up() {
    if (!rendering_this_frame_ && machine_.now() < undrawn_until_) return;
    walk_beam_to_now();
  }
  void walk_beam_to_now();
  void prepare_drawing(std::uint64_t number);  // when frame `number` begins
  void end_of_line(int line);
  void render_span(int line, int from_dot, int to_dot);
  void render_text_span(std::uint32_t* out, int from_dot, int to_dot);
  void render_graphics_span(std::uint32_t* out, int from_dot, int to_dot);
  void draw_graphics_dots(std::uint32_t* out, int from_dot, int to_dot);
  bool graphics_span_repeats_line_above(int from_dot, int to_dot) const;
  // How a CRT controller address becomes a plane offset: shifted left 0, 1
  // or 2 in byte, word and double-word mode, in word mode with MA13 or MA15
  // into bit 0.
  struct AddressMap {
    int shift;
    int low_bit_source;
    bool low_bit_from_ma;
    std::uint32_t of(std::uint32_t crtc_address) const;
  };
  std::uint32_t attribute_to_rgb(int colour) const;
  void update_dac_rgb(int entry);

  // What a scan line of a frame buffer was drawn from. Video memory is
  // known by when it was last written: block_written_ and the rest hold
  // memory_clock_ as it stood at each write, and a line notes the clock as
  // it began, ticked on, so any write after that is at or past it.
  struct LineSource {
    std::uint64_t render_version = 0;  // render_version_
    std::uint64_t memory_clock = 0;
    std::uint32_t row_start = 0;
    int row_scan = 0;
    int width = 0;  // the frame's
    // Of the frame counter, in text: the cursor drawn on the line, and
    // blinking text hidden (which matters only where a cell blinks).
    bool cursor_shown = false;
    bool blink_hidden = false;
    bool valid = false;
    bool same_state(const LineSource& other) const {
      return render_version == other.render_version && row_start == other.row_start &&
             row_scan == other.row_scan && width == other.width &&
             cursor_shown == other.cursor_shown;
    }
  };
  static constexpr int kBlockShift = 6;  // video memory watched in blocks of 64 bytes
  LineSource line_source_now() const;
  bool blink_hides_text() const;
  bool cursor_on_row_scan() const;
  bool cursor_on_this_row() const;
  bool row_has_blinking_cells() const;
  bool row_memory_written_since(std::uint64_t clock) const;
  void mark_written(std::uint32_t address, std::uint8_t planes) {
    block_written_[address >> kBlockShift] = memory_clock_;
    if (planes & 4) font_written_ = memory_clock_;
  }

  // memory.cpp: the CPU's view of video memory, decoded from the sequencer
  // and the graphics controller whenever one of them is written.
  struct MemoryWindow {
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    bool chain_4 = false;         // the two low address bits pick the plane
    bool odd_even_write = false;  // even addresses to planes 0 and 2, odd to 1 and 3
    bool odd_even_read = false;   // the low address bit picks the plane of the pair
    std::uint8_t map_mask = 0;    // the planes a write may change
    int read_plane = 0;
    bool read_compare = false;  // read mode 1
    int write_mode = 0;
    int rotate = 0;
    int function = 0;  // 0 replace, 1 AND, 2 OR, 3 XOR with the latches
    // Write mode 0 replacing every bit, without rotation or set/reset: the
    // byte written goes as it is to each plane the mask lets through.
    bool plain_write = false;
  };
  [[gnu::noinline]] void write_through_logic(std::uint32_t address, std::uint8_t planes,
                                             std::uint8_t value);
  void decode_memory_window();

  // the register groups' files
  void decode_address_map();  // crtc.cpp
  // `port` is the port the guest addressed: the index port for a word.
  void write_crtc(std::uint8_t index, std::uint8_t value, std::uint16_t port);
  void write_sequencer(std::uint8_t index, std::uint8_t value, std::uint16_t port);
  void write_graphics(std::uint8_t index, std::uint8_t value, std::uint16_t port);
  void write_index(VgaAccess::File file, std::uint8_t& index, std::uint16_t port,
                   std::uint8_t value);
  void write_misc(std::uint8_t value);
  void write_pel_mask(std::uint8_t value);
  void write_attribute_port(std::uint8_t value);
  void write_dac_index(std::uint16_t port, std::uint8_t value);
  // 3C9h, a byte of an entry at a time: the third written loads the entry,
  // and reads move on by one colour each. Inline, as the port dispatch
  // takes them in: three of every four writes of a palette effect.
  void write_dac_data(std::uint8_t value) {
    dac_pending_[std::size_t(dac_write_step_)] = value & 0x3F;
    if (++dac_write_step_ == 3) {
      load_pending_dac_entry();
      return;
    }
    report(VgaAccess::File::dac_data, false, vga::kDacDataPort, dac_write_index_, value & 0x3F,
           value & 0x3F);
  }
  std::uint8_t read_dac_data() {
    const std::uint8_t value = dac_[dac_read_index_][std::size_t(dac_read_step_)];
    report(VgaAccess::File::dac_data, true, vga::kDacDataPort, dac_read_index_, value, value);
    if (++dac_read_step_ == 3) {
      dac_read_step_ = 0;
      ++dac_read_index_;
    }
    return value;
  }
  void load_pending_dac_entry();
  void write_ignored(std::uint16_t port, std::uint8_t value);
  // A note for the trace about an access the card ignores; kept out of the
  // port handlers, which busy-wait loops enter millions of times.
  [[gnu::noinline, gnu::cold]] void note_ignored(const char* format, unsigned value);
  // Tells the trace's observer what an access does, when one watches. The
  // report is made out of line: a record built here would put the stack
  // protector's check into every access of the hardened build.
  void report(VgaAccess::File file, bool read, std::uint16_t port, int index,
              std::uint32_t old_value, std::uint32_t new_value) {
    if (*trace_active_) [[unlikely]]
      send_report(file, read, port, index, old_value, new_value);
  }
  [[gnu::cold, gnu::noinline]] void send_report(VgaAccess::File file, bool read, std::uint16_t port,
                                                int index, std::uint32_t old_value,
                                                std::uint32_t new_value);
  std::uint16_t crtc_base() const { return crtc_base_; }

  Machine& machine_;
  const bool* trace_active_;  // the machine's trace's active(), tested at every access
  std::array<std::array<std::uint8_t, kPlaneSize>, 4> planes_{};
  std::array<std::uint8_t, 4> latches_{};
  std::uint8_t misc_ = 0x67;
  // Where the CRT controller's ports and Input Status #1 are, as misc_ selects.
  std::uint16_t crtc_base_ = vga::kColourBase;
  std::array<std::uint8_t, vga::kSequencerCount> seq_{};
  std::array<std::uint8_t, vga::kCrtcCount> crtc_{};
  std::array<std::uint8_t, vga::kGraphicsCount> gc_{};
  std::array<std::uint8_t, vga::kAttributeCount> attr_{};
  std::uint8_t seq_index_ = 0, crtc_index_ = 0, gc_index_ = 0, attr_index_ = 0;
  bool attr_flip_flop_data_ = false;
  std::array<std::array<std::uint8_t, 3>, 256> dac_{};
  std::array<std::uint32_t, 256> dac_rgb_{};
  std::array<std::uint64_t, 256> dac_rgb_pairs_{};  // each colour twice: a 256-colour pixel
  // The two tables above lag behind dac_ while no frame is drawn (the
  // raster effects load entries on every line); a drawn frame makes them anew.
  bool dac_rgb_stale_ = false;
  std::uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  int dac_write_step_ = 0, dac_read_step_ = 0;
  std::array<std::uint8_t, 3> dac_pending_{};
  bool dac_reading_ = false;
  std::uint8_t pel_mask_ = 0xFF;
  MemoryWindow window_;
  AddressMap address_map_{1, 13, true};

  Timing timing_;
  Ticks epoch_time_ = 0;
  std::uint64_t epoch_frame_ = 0;
  std::int64_t epoch_position_ = 0;  // position within epoch_frame_ at epoch_time_
  std::int64_t rendered_position_ = 0;
  Ticks undrawn_until_ = 0;            // the end of the frame being passed undrawn, or 0
  std::uint64_t current_frame_ = 0;    // the frame the renderer is in
  std::uint64_t begun_frames_ = 1;     // frame-begin events delivered (frame 0 at power-on)
  std::uint64_t finished_frames_ = 0;  // display-end events delivered
  Scan scan_;
  // input_status_1() as read at status_time_, good until status_valid_until_,
  // the end of the part of scan line status_line_ it was read in.
  mutable std::uint8_t status_ = 0;
  mutable Ticks status_time_ = 0;
  mutable Ticks status_valid_until_ = 0;
  mutable std::int64_t status_line_start_ = 0;
  mutable int status_line_ = 0;
  mutable bool status_blanked_ = false;
  // The moment status_line_start_ is reached, when known: the wait for the
  // stretch after the kept one finds that stretch's end by additions from it.
  mutable ExactMoment status_line_moment_{};
  mutable bool status_line_moment_known_ = false;
  // The line of the last beam position answered (its dot 0), and where it
  // begins; kNoBeamLine when the timing changed since.
  static constexpr std::int64_t kNoBeamLine = std::int64_t(1) << 62;
  mutable BeamPosition beam_line_{};
  mutable std::int64_t beam_line_start_ = kNoBeamLine;
  // position_at()'s last whole second since the epoch: when it began and
  // the position there.
  mutable Ticks second_start_ = 0;
  mutable std::int64_t second_position_ = 0;
  // The start address as the CRT controller last took it, for the next
  // frame to begin with (where it takes it: VgaCard::start_address_latch).
  std::uint32_t taken_start_address_ = 0;
  const VgaCard card_;
  bool rendering_wanted_ = false;
  bool skip_unchanged_ = false;
  std::uint64_t picture_changes_ = 0;  // writes the picture may have changed by
  // The last frame drawn: the changes counted when it began, its blink phase.
  std::optional<std::uint64_t> drawn_changes_;
  std::uint64_t drawn_blink_phase_ = 0;
  bool rendering_this_frame_ = false;
  // Drawing only what changed (renderer.cpp): a count of the changes to
  // what the renderer reads besides video memory and the row counters; the
  // memory's clock and when each part was last written; the sources of the
  // lines in frame_'s and last_frame_'s buffers; the line being drawn.
  bool redraw_every_line_ = false;
  std::uint64_t render_version_ = 0;
  std::uint64_t memory_clock_ = 1;
  std::array<std::uint64_t, (kPlaneSize >> kBlockShift)> block_written_{};
  std::uint64_t font_written_ = 0;  // plane 2, the text modes' font
  std::uint64_t all_memory_written_ = 0;
  std::array<std::array<LineSource, kMaxFrameHeight>, 2> line_sources_{};
  int drawing_sources_ = 0;  // frame_'s
  int source_line_ = -1;     // the line of source_, or -1 before a line's first span
  LineSource source_;
  bool source_consistent_ = false;  // every span so far drawn from source_'s state
  // The dots of the graphics line drawn last, [from_dot, to_dot) drawn in
  // spans from one state: a line after it from the same state and memory
  // (the line doubled, or a row of several scan lines) is a copy of it.
  struct GraphicsLineDrawn {
    const std::uint32_t* pixels = nullptr;  // frame_'s buffer
    std::uint64_t frame = 0;
    int line = -1;
    std::uint64_t memory_clock = 0;  // source_'s as the line began
    std::uint64_t render_version = 0;
    std::uint32_t row_start = 0;
    int width = 0;
    int from_dot = 0, to_dot = 0;
  };
  GraphicsLineDrawn graphics_line_drawn_;
  Frame frame_;
  Frame last_frame_;
  std::function<void(const Frame&)> frame_listener_;
  std::function<void(std::uint64_t)> frame_begin_listener_;
  std::function<void(std::uint64_t, const Frame*)> display_end_listener_;
};

}  // namespace pc
