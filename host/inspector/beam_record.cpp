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

constexpr const char* kCrtcNames[kCrtcCount] = {"Horizontal total",
                                                "Horizontal display end",
                                                "Start horizontal blanking",
                                                "End horizontal blanking",
                                                "Start horizontal retrace",
                                                "End horizontal retrace",
                                                "Vertical total",
                                                "Overflow",
                                                "Preset row scan",
                                                "Maximum scan line",
                                                "Cursor start",
                                                "Cursor end",
                                                "Start address high",
                                                "Start address low",
                                                "Cursor location high",
                                                "Cursor location low",
                                                "Vertical retrace start",
                                                "Vertical retrace end",
                                                "Vertical display end",
                                                "Offset",
                                                "Underline location",
                                                "Start vertical blanking",
                                                "End vertical blanking",
                                                "Mode control",
                                                "Line compare"};
constexpr const char* kSequencerNames[kSequencerCount] = {"Reset", "Clocking mode", "Map mask",
                                                          "Character map select", "Memory mode"};
constexpr const char* kGraphicsNames[kGraphicsCount] = {
    "Set/reset", "Enable set/reset", "Colour compare",    "Data rotate", "Read map select",
    "Mode",      "Miscellaneous",    "Colour don't care", "Bit mask"};
constexpr const char* kAttributeNames[kAttributeCount - 16] = {
    "Mode control", "Overscan colour", "Colour plane enable", "Horizontal pixel panning",
    "Colour select"};

// Whether a write changed only `bit` of its register.
bool only_bit_changed(const Access& access, std::uint32_t bit) {
  return (access.old_value ^ access.new_value) == bit;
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

std::uint16_t RegisterState::line_compare() const {
  return std::uint16_t(crtc[kCrtcLineCompare] | (crtc[kCrtcOverflow] & kOverflowLineCompare8) << 4 |
                       (crtc[kCrtcMaxScanLine] & kMaxScanLineCompare9) << 3);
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

std::size_t FrameRecord::memory_bytes() const {
  std::size_t bytes = sizeof(*this) + accesses.capacity() * sizeof(Access) +
                      lines.capacity() * sizeof(LineStats) +
                      picture.runs.capacity() * sizeof(std::uint32_t);
  for (const std::string& text : services) bytes += text.capacity() + sizeof(text);
  return bytes;
}

// --- names -----------------------------------------------------------------------

std::string access_name(const Access& access, const FrameRecord& record) {
  char text[96];
  const int i = access.index;
  const char* read = access.kind == Access::Kind::read ? " (read)" : "";
  switch (access.kind) {
    case Access::Kind::interrupt:
      std::snprintf(text, sizeof text, "IRQ %d%s", i,
                    i == 1   ? " keyboard"
                    : i == 7 ? " sound card"
                             : "");
      return text;
    case Access::Kind::service:
      return access.port < record.services.size() ? record.services[access.port] : "service";
    default:
      break;
  }
  switch (access.target) {
    case Target::misc:
      return std::string("Misc output") + read;
    case Target::pel_mask:
      return std::string("PEL mask") + read;
    case Target::sequencer:
      std::snprintf(text, sizeof text, "Sequencer %02Xh %s%s", i,
                    i < kSequencerCount ? kSequencerNames[i] : "(none)", read);
      return text;
    case Target::crtc:
      if (access.kind == Access::Kind::write && i == kCrtcOverflow &&
          only_bit_changed(access, kOverflowLineCompare8)) {
        return "CRTC 07h Line compare bit 8";
      }
      if (access.kind == Access::Kind::write && i == kCrtcMaxScanLine &&
          only_bit_changed(access, kMaxScanLineCompare9)) {
        return "CRTC 09h Line compare bit 9";
      }
      std::snprintf(text, sizeof text, "CRTC %02Xh %s%s", i,
                    i < kCrtcCount ? kCrtcNames[i] : "(none)", read);
      return text;
    case Target::graphics:
      std::snprintf(text, sizeof text, "Graphics %02Xh %s%s", i,
                    i < kGraphicsCount ? kGraphicsNames[i] : "(none)", read);
      return text;
    case Target::attribute:
      if (i < 16) {
        std::snprintf(text, sizeof text, "Attribute %02Xh Palette %d%s", i, i, read);
      } else {
        std::snprintf(text, sizeof text, "Attribute %02Xh %s%s", i,
                      i < kAttributeCount ? kAttributeNames[i - 16] : "(none)", read);
      }
      return text;
    case Target::dac_entry:
      std::snprintf(text, sizeof text, "DAC entry %d", i);
      return text;
    case Target::sequencer_index:
      return std::string("Sequencer index") + read;
    case Target::crtc_index:
      return std::string("CRTC index") + read;
    case Target::graphics_index:
      return std::string("Graphics index") + read;
    case Target::attribute_index:
      return std::string("Attribute index") + read;
    case Target::dac_write_index:
      return std::string("DAC write index") + read;
    case Target::dac_read_index:
      return access.kind == Access::Kind::read ? "DAC state (read)" : "DAC read index";
    case Target::dac_data:
      return "DAC data (read)";
    case Target::input_status_0:
      return "Input status 0 (read)";
    case Target::other_port:
      break;
  }
  const char* device = access.port == 0x20   ? "PIC command"
                       : access.port == 0x21 ? "PIC mask"
                       : access.port == 0x60 ? "Keyboard data"
                       : access.port == 0x61 ? "Keyboard port B"
                       : access.port == 0x64 ? "Keyboard status"
                                             : nullptr;
  if (device) {
    std::snprintf(text, sizeof text, "%s%s", device, read);
  } else {
    std::snprintf(text, sizeof text, "Port %03Xh%s", access.port, read);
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
      if (access.index == kCrtcLineCompare) return Group::line_compare;
      if (access.kind == Access::Kind::write &&
          ((access.index == kCrtcOverflow && only_bit_changed(access, kOverflowLineCompare8)) ||
           (access.index == kCrtcMaxScanLine && only_bit_changed(access, kMaxScanLineCompare9)))) {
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
      return Group::other_vga;
    case Target::other_port:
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

std::uint16_t BeamRecorder::crtc_base() const {
  return (vga_.misc() & kMiscColourPorts) ? kColourBase : kMonoBase;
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
    settle_pending();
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
  pending_from_ = 0;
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
  settle_pending();
  FrameRecord& live = ring_.back();
  const pc::BeamPosition beam = vga_.beam();
  live.lines_run = beam.frame == live.number ? std::min(beam.line, int(live.lines.size()))
                                             : int(live.lines.size());
}

// The card has now done what the last writes asked: their new values are read back.
void BeamRecorder::settle_pending() {
  if (!recording_) return;
  FrameRecord& record = ring_.back();
  for (std::size_t i = pending_from_; i < record.accesses.size(); ++i) {
    Access& access = record.accesses[i];
    if (access.kind != Access::Kind::write) continue;
    const int index = access.index;
    switch (access.target) {
      case Target::misc:
        access.new_value = vga_.misc();
        break;
      case Target::pel_mask:
        access.new_value = vga_.pel_mask();
        break;
      case Target::sequencer:
        if (index < kSequencerCount) access.new_value = vga_.sequencer(index);
        break;
      case Target::crtc:
        if (index < kCrtcCount) access.new_value = vga_.crtc(index);
        break;
      case Target::graphics:
        if (index < kGraphicsCount) access.new_value = vga_.graphics(index);
        break;
      case Target::attribute:
        if (index < kAttributeCount) access.new_value = vga_.attribute(index);
        break;
      case Target::dac_entry:
        access.new_value = pack_dac(vga_.dac(index));
        break;
      case Target::sequencer_index:
        access.new_value = vga_.sequencer_index();
        break;
      case Target::crtc_index:
        access.new_value = vga_.crtc_index();
        break;
      case Target::graphics_index:
        access.new_value = vga_.graphics_index();
        break;
      case Target::attribute_index:
        access.new_value = vga_.attribute_index();
        break;
      case Target::dac_write_index:
        access.new_value = vga_.dac_write_index();
        break;
      default:
        break;
    }
  }
  pending_from_ = record.accesses.size();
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
  settle_pending();
  FrameRecord& record = ring_.back();
  if (event.frame != record.number || event.line >= int(record.lines.size())) return;
  using Kind = pc::BusEvent::Kind;
  const bool word = event.kind == Kind::out_word || event.kind == Kind::in_word;
  ports_ = {vga_.crtc_index(),      vga_.sequencer_index(),        vga_.graphics_index(),
            vga_.attribute_index(), vga_.attribute_expects_data(), vga_.dac_write_index(),
            vga_.dac_write_step()};
  switch (event.kind) {
    case Kind::in_byte:
    case Kind::in_word:
      if (event.port == crtc_base() + kInputStatus1Offset) {
        ++record.lines[std::size_t(event.line)].status_reads;
        add_span(&LineStats::waiting_ns, event.time - machine_.config().costs.port_ns, event);
        return;
      }
      record_read(event.port, std::uint8_t(event.value), event);
      if (word) record_read(std::uint16_t(event.port + 1), std::uint8_t(event.value >> 8), event);
      return;
    case Kind::out_byte:
      record_write(event.port, std::uint8_t(event.value), event, event.port);
      return;
    case Kind::out_word: {
      // An index port written as a word: the index and its data in one step,
      // recorded as the data register's write.
      const std::uint16_t base = crtc_base();
      const bool index_port = event.port == base + kCrtcIndexOffset ||
                              event.port == kSequencerIndexPort || event.port == kGraphicsIndexPort;
      if (index_port) {
        const std::uint8_t index = std::uint8_t(event.value);
        if (event.port == kSequencerIndexPort) ports_.sequencer_index = index;
        if (event.port == kGraphicsIndexPort) ports_.graphics_index = index;
        if (event.port == base + kCrtcIndexOffset) ports_.crtc_index = index;
      } else {
        record_write(event.port, std::uint8_t(event.value), event, event.port);
      }
      const std::uint16_t high_port = std::uint16_t(event.port + 1);
      record_write(high_port, std::uint8_t(event.value >> 8), event,
                   index_port ? event.port : high_port);
      return;
    }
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

void BeamRecorder::record_write(std::uint16_t port, std::uint8_t value, const pc::BusEvent& event,
                                std::uint16_t addressed_port) {
  Access access;
  access.kind = Access::Kind::write;
  access.line = std::uint16_t(event.line);
  access.dot = std::uint16_t(event.dot);
  access.port = addressed_port;
  access.old_value = access.new_value = value;
  const std::uint16_t base = crtc_base();
  // A register the card does not have keeps the written value as both old and new.
  auto data = [&](Target target, int index, int count, std::uint8_t current) {
    access.target = target;
    access.index = std::uint8_t(index);
    if (index < count) access.old_value = access.new_value = current;
  };
  auto index_write = [&](Target target, std::uint8_t& index) {
    access.target = target;
    access.old_value = access.new_value = index;
    index = value;
  };
  if (port == base + kCrtcIndexOffset) {
    index_write(Target::crtc_index, ports_.crtc_index);
  } else if (port == base + kCrtcDataOffset) {
    const int i = ports_.crtc_index;
    data(Target::crtc, i, kCrtcCount, i < kCrtcCount ? vga_.crtc(i) : 0);
  } else if (port == kAttributePort) {
    if (!ports_.attribute_data) {
      index_write(Target::attribute_index, ports_.attribute_index);
      ports_.attribute_index = value & 0x3F;
    } else {
      const int i = ports_.attribute_index & kAttrIndexMask;
      data(Target::attribute, i, kAttributeCount, i < kAttributeCount ? vga_.attribute(i) : 0);
    }
    ports_.attribute_data = !ports_.attribute_data;
  } else if (port == kMiscWritePort) {
    data(Target::misc, 0, 1, vga_.misc());
  } else if (port == kSequencerIndexPort) {
    index_write(Target::sequencer_index, ports_.sequencer_index);
  } else if (port == kSequencerDataPort) {
    const int i = ports_.sequencer_index;
    data(Target::sequencer, i, kSequencerCount, i < kSequencerCount ? vga_.sequencer(i) : 0);
  } else if (port == kGraphicsIndexPort) {
    index_write(Target::graphics_index, ports_.graphics_index);
  } else if (port == kGraphicsDataPort) {
    const int i = ports_.graphics_index;
    data(Target::graphics, i, kGraphicsCount, i < kGraphicsCount ? vga_.graphics(i) : 0);
  } else if (port == kPelMaskPort) {
    data(Target::pel_mask, 0, 1, vga_.pel_mask());
  } else if (port == kDacReadIndexPort) {
    access.target = Target::dac_read_index;
  } else if (port == kDacWriteIndexPort) {
    index_write(Target::dac_write_index, ports_.dac_write_index);
    ports_.dac_step = 0;
  } else if (port == kDacDataPort) {
    // The third byte loads the entry; the first two only wait in the card.
    if (ports_.dac_step++ < 2) return;
    ports_.dac_step = 0;
    const std::uint8_t entry = ports_.dac_write_index++;
    access.target = Target::dac_entry;
    access.index = entry;
    access.old_value = access.new_value = pack_dac(vga_.dac(entry));
  } else {
    access.target = Target::other_port;
  }
  add(access);
}

void BeamRecorder::record_read(std::uint16_t port, std::uint8_t value, const pc::BusEvent& event) {
  Access access;
  access.kind = Access::Kind::read;
  access.line = std::uint16_t(event.line);
  access.dot = std::uint16_t(event.dot);
  access.port = port;
  access.old_value = access.new_value = value;
  const std::uint16_t base = crtc_base();
  if (port == base + kCrtcIndexOffset) {
    access.target = Target::crtc_index;
  } else if (port == base + kCrtcDataOffset) {
    access.target = Target::crtc;
    access.index = ports_.crtc_index;
  } else if (port == kAttributePort) {
    access.target = Target::attribute_index;
  } else if (port == kAttributeReadPort) {
    access.target = Target::attribute;
    access.index = ports_.attribute_index & kAttrIndexMask;
  } else if (port == kMiscWritePort) {
    access.target = Target::input_status_0;
  } else if (port == kMiscReadPort) {
    access.target = Target::misc;
  } else if (port == kSequencerIndexPort) {
    access.target = Target::sequencer_index;
  } else if (port == kSequencerDataPort) {
    access.target = Target::sequencer;
    access.index = ports_.sequencer_index;
  } else if (port == kGraphicsIndexPort) {
    access.target = Target::graphics_index;
  } else if (port == kGraphicsDataPort) {
    access.target = Target::graphics;
    access.index = ports_.graphics_index;
  } else if (port == kPelMaskPort) {
    access.target = Target::pel_mask;
  } else if (port == kDacReadIndexPort) {
    access.target = Target::dac_read_index;
  } else if (port == kDacWriteIndexPort) {
    access.target = Target::dac_write_index;
  } else if (port == kDacDataPort) {
    access.target = Target::dac_data;
  } else {
    access.target = Target::other_port;
  }
  add(access);
}

}  // namespace host::inspector
