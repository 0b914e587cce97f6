#include "host/inspector/beam_record.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/trace.h"

namespace host::inspector {

using namespace pc::vga;

namespace {

std::uint32_t pack_dac(const std::array<std::uint8_t, 3>& rgb) {
  return std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

}  // namespace

// --- the registers ---------------------------------------------------------------

RegisterState RegisterState::of(const pc::Vga& vga) {
  RegisterState state;
  state.misc = vga.misc();
  state.pel_mask = vga.pel_mask();
  for (int i = 0; i < kSequencerCount; ++i) state.sequencer[i] = vga.sequencer(i);
  for (int i = 0; i < kCrtcCount; ++i) state.crtc[i] = vga.crtc(i);
  for (int i = 0; i < kGraphicsCount; ++i) state.graphics[i] = vga.graphics(i);
  for (int i = 0; i < kAttributeCount; ++i) state.attribute[i] = vga.attribute(i);
  for (int i = 0; i < 256; ++i) state.dac[i] = pack_dac(vga.dac(i));
  return state;
}

void RegisterState::apply(const Access& access) {
  if (access.kind != Access::Kind::write) return;
  const std::uint8_t value = std::uint8_t(access.new_value);
  const int i = access.index;
  switch (access.target) {
    case Target::misc:
      misc = value;
      break;
    case Target::pel_mask:
      pel_mask = value;
      break;
    case Target::sequencer:
      if (i < kSequencerCount) sequencer[i] = value;
      break;
    case Target::crtc:
      if (i < kCrtcCount) crtc[i] = value;
      break;
    case Target::graphics:
      if (i < kGraphicsCount) graphics[i] = value;
      break;
    case Target::attribute:
      if (i < kAttributeCount) attribute[i] = value;
      break;
    case Target::dac_entry:
      dac[i] = access.new_value;
      break;
    default:
      break;
  }
}

// --- pictures --------------------------------------------------------------------

void StoredPicture::store(const pc::Frame& frame) {
  width = std::clamp(frame.width, 0, pc::Vga::kMaxFrameWidth);
  height = std::clamp(frame.height, 0, pc::Vga::kMaxFrameHeight);
  if (frame.pixels.size() < std::size_t(width) * std::size_t(height)) width = height = 0;
  runs.clear();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = frame.pixels.data() + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width;) {
      int count = 1;
      while (x + count < width && row[x + count] == row[x]) ++count;
      runs.push_back(std::uint32_t(count));
      runs.push_back(row[x]);
      x += count;
    }
  }
  runs.shrink_to_fit();
}

void StoredPicture::restore(pc::Frame& frame) const {
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(std::size_t(width) * std::size_t(height), 0);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
    const std::size_t count = std::min<std::size_t>(runs[i], frame.pixels.size() - at);
    std::fill_n(frame.pixels.begin() + std::ptrdiff_t(at), count, runs[i + 1]);
    at += count;
  }
}

// --- a frame's record ------------------------------------------------------------

std::vector<std::size_t> FrameRecord::accesses_on(int line) const {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    if (accesses[i].line == line) found.push_back(i);
  }
  return found;
}

RegisterState FrameRecord::state_at_line(int line) const {
  RegisterState state = at_begin;
  for (const Access& access : accesses) {
    if (access.line >= line) break;
    state.apply(access);
  }
  return state;
}

std::vector<int> FrameRecord::dac_entries_written() const {
  std::array<bool, 256> written{};
  for (const Access& access : accesses) {
    if (access.kind == Access::Kind::write && access.target == Target::dac_entry) {
      written[access.index] = true;
    }
  }
  std::vector<int> entries;
  for (int i = 0; i < 256; ++i) {
    if (written[std::size_t(i)]) entries.push_back(i);
  }
  return entries;
}

std::vector<std::size_t> FrameRecord::writes_in_picture() const {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    if (accesses[i].in_picture) found.push_back(i);
  }
  return found;
}

int FrameRecord::lines_with_late_writes() const {
  std::vector<bool> late(std::size_t(std::max(lines_per_frame, 1)), false);
  for (const Access& access : accesses) {
    if (access.late() && access.line < late.size()) late[access.line] = true;
  }
  return int(std::count(late.begin(), late.end(), true));
}

std::size_t FrameRecord::memory_bytes() const {
  std::size_t bytes = sizeof(*this) + accesses.capacity() * sizeof(Access) +
                      lines.capacity() * sizeof(LineStats) +
                      picture.runs.capacity() * sizeof(std::uint32_t);
  // The string object itself and the text it holds.
  for (const std::string& text : services) {
    bytes += text.capacity() + sizeof(text);  // NOLINT(bugprone-sizeof-container)
  }
  return bytes;
}

// --- names -----------------------------------------------------------------------

bool shapes_picture(const Access& access) {
  if (access.kind != Access::Kind::write) return false;
  switch (access.target) {
    case Target::sequencer:
      return access.index == kSeqClocking || access.index == kSeqCharacterMap;
    case Target::graphics:
      return access.index == kGcMisc;
    case Target::misc:
    case Target::crtc:
    case Target::attribute:
    case Target::dac_entry:
    case Target::pel_mask:
      return true;
    default:
      return false;
  }
}

namespace {

// Writes of CRTC 07h or 09h that changed the line compare's high bit and
// nothing else: they are named, and grouped, as the line compare's.
const char* line_compare_bit_written(const Access& access) {
  if (access.kind != Access::Kind::write || access.target != Target::crtc) return nullptr;
  if (access.index == kCrtcOverflow &&
      CrtcOverflow::line_compare_bit8.only_change(access.old_value, access.new_value)) {
    return "CRTC 07h Line compare bit 8";
  }
  if (access.index == kCrtcMaxScanLine &&
      CrtcMaximumScanLine::line_compare_bit9.only_change(access.old_value, access.new_value)) {
    return "CRTC 09h Line compare bit 9";
  }
  return nullptr;
}

}  // namespace

std::string access_name(const Access& access, const FrameRecord& record) {
  char text[96];
  const int i = access.index;
  const bool is_read = access.kind == Access::Kind::read;
  const char* read = is_read ? " (read)" : "";
  switch (access.kind) {
    case Access::Kind::interrupt: {
      const char* device = pc::request_line_name(i);
      std::snprintf(text, sizeof text, "IRQ %d%s%s", i, device ? " " : "", device ? device : "");
      return text;
    }
    case Access::Kind::service:
      return access.port < record.services.size() ? record.services[access.port] : "service";
    default:
      break;
  }
  if (const char* bit = line_compare_bit_written(access)) return bit;
  if (access.target == Target::dac_entry) {
    std::snprintf(text, sizeof text, "DAC entry %d", i);
    return text;
  }
  // A port the card reported doing nothing, or another device's port.
  if (access.target == Target::none) {
    const char* device = is_vga_port(access.port) ? nullptr : pc::port_name(access.port);
    if (device) {
      std::snprintf(text, sizeof text, "%s%s", device, read);
    } else {
      std::snprintf(text, sizeof text, "Port %03Xh%s", access.port, read);
    }
    return text;
  }
  const char* file = file_name(access.target, is_read);
  if (has_indexed_registers(access.target)) {
    const char* name = register_name(access.target, i);
    std::snprintf(text, sizeof text, "%s %02Xh %s%s", file, i, name ? name : "(none)", read);
  } else {
    std::snprintf(text, sizeof text, "%s%s", file, read);
  }
  return text;
}

Group access_group(const Access& access) {
  if (access.kind == Access::Kind::interrupt) return Group::interrupt;
  if (access.kind == Access::Kind::service) return Group::service;
  switch (access.target) {
    case Target::dac_entry:
    case Target::dac_write_index:
    case Target::dac_read_index:
    case Target::dac_data:
    case Target::pel_mask:
      return Group::dac;
    case Target::crtc:
      if (access.index == kCrtcStartHigh || access.index == kCrtcStartLow ||
          access.index == kCrtcOffset) {
        return Group::start_offset;
      }
      if (access.index == kCrtcLineCompare || line_compare_bit_written(access)) {
        return Group::line_compare;
      }
      return Group::other_vga;
    case Target::sequencer:
    case Target::sequencer_index:
    case Target::graphics:
    case Target::graphics_index:
      return Group::sequencer_graphics;
    case Target::attribute:
    case Target::attribute_index:
      return Group::attribute;
    case Target::misc:
    case Target::crtc_index:
    case Target::input_status_0:
    case Target::input_status_1:
      return Group::other_vga;
    case Target::none:
      break;
  }
  return Group::other_port;
}

const char* group_name(Group group) {
  static constexpr const char* kNames[kGroupCount] = {
      "dac",        "start_offset", "line_compare", "sequencer_graphics", "attribute", "other_vga",
      "other_port", "interrupt",    "service"};
  return kNames[int(group)];
}

// --- the recorder ----------------------------------------------------------------

BeamRecorder::BeamRecorder(pc::Machine& machine) : machine_(machine), vga_(machine.vga()) {}

BeamRecorder::~BeamRecorder() {
  if (observing_) machine_.trace().clear_observer();
}

const FrameRecord* BeamRecorder::find(std::uint64_t frame) const {
  for (const FrameRecord& record : ring_) {
    if (record.number == frame) return &record;
  }
  return nullptr;
}

const FrameRecord* BeamRecorder::kept_before(std::uint64_t frame) const {
  for (auto at = ring_.rbegin(); at != ring_.rend(); ++at) {
    if (at->number < frame) return &*at;
  }
  return nullptr;
}

const FrameRecord* BeamRecorder::kept_after(std::uint64_t frame) const {
  for (const FrameRecord& record : ring_) {
    if (record.number > frame) return &record;
  }
  return nullptr;
}

void BeamRecorder::frame_begins(std::uint64_t frame) {
  if (recording_) {
    FrameRecord& done = ring_.back();
    done.lines_run = int(done.lines.size());
    done.complete = true;
    recording_ = false;
  }
  wanted_.erase(wanted_.begin(), wanted_.lower_bound(frame));
  const bool wanted = continuous_ || wanted_.count(frame);
  if (!wanted) {
    if (observing_) machine_.trace().clear_observer();
    observing_ = false;
    return;
  }
  if (!observing_) {
    machine_.trace().set_observer([this](const pc::BusEvent& event) { observe(event); });
    observing_ = true;
    blanking_seen_ = false;
  }
  FrameRecord record;
  record.number = frame;
  record.dots_per_line = vga_.dots_per_line();
  record.lines_per_frame = vga_.lines_per_frame();
  record.displayed_lines = vga_.displayed_lines();
  record.displayed_dots = vga_.displayed_dots();
  record.line_ns = std::int64_t(double(pc::kTicksPerSecond) /
                                (vga_.frames_per_second() * double(record.lines_per_frame)));
  record.at_begin = RegisterState::of(vga_);
  record.lines.resize(std::size_t(std::clamp(record.lines_per_frame, 1, kMaxLines)));
  ring_.push_back(std::move(record));
  recording_ = true;
  trim();
}

void BeamRecorder::trim() {
  std::size_t bytes = 0;
  for (const FrameRecord& record : ring_) bytes += record.memory_bytes();
  while (ring_.size() > 1 && (ring_.size() > kRingFrames || bytes > kMaxRingBytes)) {
    bytes -= ring_.front().memory_bytes();
    ring_.pop_front();
  }
}

void BeamRecorder::keep_picture(const pc::Frame& frame) {
  for (FrameRecord& record : ring_) {
    if (record.number == frame.number) record.picture.store(frame);
  }
  trim();
}

void BeamRecorder::settle() {
  if (!recording_) return;
  FrameRecord& live = ring_.back();
  const pc::BeamPosition beam = vga_.beam();
  live.lines_run = beam.frame == live.number ? std::min(beam.line, int(live.lines.size()))
                                             : int(live.lines.size());
}

void BeamRecorder::add(const Access& access) {
  FrameRecord& record = ring_.back();
  if (record.accesses.size() >= kMaxAccessesPerFrame) {
    ++record.dropped;
    return;
  }
  record.accesses.push_back(access);
}

// Time from `from` to the event's stamp, shared out over the lines it covers.
void BeamRecorder::add_span(std::int64_t LineStats::*field, pc::Ticks from,
                            const pc::BusEvent& event) {
  FrameRecord& record = ring_.back();
  const std::int64_t duration = event.time - from;
  if (duration <= 0) return;
  const std::int64_t dots = std::max(vga_.dots_per_line(), 1);
  const std::int64_t last_line = std::int64_t(record.lines.size()) - 1;
  const pc::BeamPosition start = vga_.beam_at(from);
  const std::int64_t end = std::int64_t(event.line) * dots + event.dot;
  // Time from before the frame began counts from its first dot.
  const std::int64_t begin = start.frame == record.number ? start.line * dots + start.dot : 0;
  if (begin >= end) {
    record.lines[std::size_t(std::min<std::int64_t>(event.line, last_line))].*field += duration;
    return;
  }
  for (std::int64_t line = begin / dots; line <= end / dots && line <= last_line; ++line) {
    const std::int64_t share = std::min(end, (line + 1) * dots) - std::max(begin, line * dots);
    if (share > 0) record.lines[std::size_t(line)].*field += duration * share / (end - begin);
  }
}

void BeamRecorder::observe(const pc::BusEvent& event) {
  if (!recording_) return;
  FrameRecord& record = ring_.back();
  if (event.frame != record.number || event.line >= int(record.lines.size())) return;
  using Kind = pc::BusEvent::Kind;
  switch (event.kind) {
    case Kind::vga:
      record_vga(event);
      return;
    case Kind::in_byte:
    case Kind::in_word:
    case Kind::out_byte:
    case Kind::out_word:
      // The VGA's own ports come as its reports.
      if (!is_vga_port(event.port)) record_other_port(event);
      return;
    case Kind::interrupt: {
      Access access;
      access.kind = Access::Kind::interrupt;
      access.index = std::uint8_t(event.value);
      access.line = std::uint16_t(event.line);
      access.dot = std::uint16_t(event.dot);
      add(access);
      return;
    }
    case Kind::service: {
      Access access;
      access.kind = Access::Kind::service;
      access.line = std::uint16_t(event.line);
      access.dot = std::uint16_t(event.dot);
      access.port = std::uint16_t(record.services.size());
      if (record.services.size() < 1024) {
        record.services.push_back(event.what);
        add(access);
      } else {
        ++record.dropped;
      }
      return;
    }
    case Kind::halt:
      add_span(&LineStats::halted_ns, event.halted_from, event);
      return;
    case Kind::note:
      return;
  }
}

void BeamRecorder::record_vga(const pc::BusEvent& event) {
  const pc::VgaAccess& reported = event.vga;
  if (reported.file == Target::input_status_1) {
    blanking_seen_ = InputStatus1::display_disabled.is_set(std::uint8_t(reported.new_value));
    ++ring_.back().lines[std::size_t(event.line)].status_reads;
    add_span(&LineStats::waiting_ns, event.time - machine_.config().costs.port_ns, event);
    return;
  }
  // The first two bytes of an entry only wait in the card; the third is the write.
  if (reported.file == Target::dac_data && !reported.read) return;
  Access access;
  access.kind = reported.read ? Access::Kind::read : Access::Kind::write;
  access.target = reported.file;
  access.index = reported.index;
  access.line = std::uint16_t(event.line);
  access.dot = std::uint16_t(event.dot);
  access.port = reported.port;
  access.old_value = reported.old_value;
  access.new_value = reported.new_value;
  // A write of the DAC read index is listed with the index written as both
  // values: the one before it is wherever the last reads left it.
  if (reported.file == Target::dac_read_index && !reported.read)
    access.old_value = access.new_value;
  if (shapes_picture(access)) {
    access.in_picture = vga_.in_picture(event.line, event.dot);
    access.after_blanking_seen = blanking_seen_;
  }
  add(access);
}

// A port of another device, as the bus saw it: a word as its two bytes.
void BeamRecorder::record_other_port(const pc::BusEvent& event) {
  using Kind = pc::BusEvent::Kind;
  Access access;
  access.kind = event.kind == Kind::in_byte || event.kind == Kind::in_word ? Access::Kind::read
                                                                           : Access::Kind::write;
  access.line = std::uint16_t(event.line);
  access.dot = std::uint16_t(event.dot);
  access.port = event.port;
  access.old_value = access.new_value = event.value & 0xFF;
  add(access);
  if (event.kind == Kind::in_word || event.kind == Kind::out_word) {
    access.port = std::uint16_t(event.port + 1);
    access.old_value = access.new_value = event.value >> 8;
    add(access);
  }
}

}  // namespace host::inspector
