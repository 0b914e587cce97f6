#include "host/inspector/inspector_json.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "host/output/dump.h"

namespace host::inspector {

namespace {

// In the order the fields are written.
using Json = nlohmann::ordered_json;

Json rgb(std::uint32_t value) { return {value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF}; }

bool has_index(Target target) {
  return target == Target::sequencer || target == Target::crtc || target == Target::graphics ||
         target == Target::attribute || target == Target::dac_entry;
}

std::string port_text(std::uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", port);
  return text;
}

// The registers of one moment; the DAC as `dac_entries` names.
Json registers(const RegisterState& state, const std::vector<int>& dac_entries) {
  // Each entry once: added at the end without the map's search for its name.
  Json dac = Json::object();
  Json::object_t& entries = dac.get_ref<Json::object_t&>();
  entries.reserve(dac_entries.size());
  for (const int entry : dac_entries)
    entries.emplace_back(std::to_string(entry), rgb(state.dac[std::size_t(entry)]));
  Json out;
  out["misc"] = state.misc;
  out["pel_mask"] = state.pel_mask;
  out["start_address"] = state.start_address();
  out["offset"] = state.crtc[pc::vga::kCrtcOffset];
  out["line_compare"] = state.line_compare();
  out["sequencer"] = state.sequencer;
  out["crtc"] = state.crtc;
  out["graphics"] = state.graphics;
  out["attribute"] = state.attribute;
  out["dac"] = std::move(dac);
  return out;
}

Json access_json(const Access& access, const FrameRecord& record) {
  Json out;
  out["dot"] = access.dot;
  if (access.kind == Access::Kind::interrupt) {
    out["irq"] = access.index;
    out["name"] = access_name(access, record);
    return out;
  }
  if (access.kind == Access::Kind::service) {
    out["what"] = access_name(access, record);
    return out;
  }
  out["port"] = port_text(access.port);
  out["register"] = access_name(access, record);
  out["group"] = group_name(access_group(access));
  if (has_index(access.target)) out["index"] = access.index;
  if (access.kind == Access::Kind::read) {
    out["value"] = access.new_value;
  } else if (access.target == Target::dac_entry) {
    out["old"] = rgb(access.old_value);
    out["new"] = rgb(access.new_value);
  } else {
    out["old"] = access.old_value;
    out["new"] = access.new_value;
  }
  return out;
}

// `[`, each element's text after `lead`, the elements apart by commas, then `end`.
template <typename Text>
std::string elements_text(const Json& list, const char* lead, const char* end, Text text) {
  std::string out = "[";
  for (const Json& element : list) {
    if (out.size() > 1) out += ',';
    out += lead;
    out += text(element);
  }
  return out + end;
}

// A scan line: its times on its first line, then its registers and each
// list of accesses on a line of their own, an access a line.
std::string line_text(const Json& line) {
  std::string out = "{";
  for (const auto& field : line.items()) {
    if (out.size() > 1) out += ',';
    const Json& value = field.value();
    if (field.key() == "registers" || value.is_array()) out += "\n ";
    out += json_text(field.key()) + ":";
    out += value.is_array() ? elements_text(value, "\n  ", "]", json_text) : json_text(value);
  }
  return out + "}";
}

// The record: a field a line, a scan line or a write in the picture a line.
std::string record_text(const Json& record) {
  std::string out = "{";
  for (const auto& field : record.items()) {
    out += out.size() == 1 ? "\n" : ",\n";
    out += json_text(field.key()) + ":";
    const Json& value = field.value();
    if (field.key() == "lines") {
      out += elements_text(value, "\n", "\n]", line_text);
    } else if (value.is_array()) {
      out += elements_text(value, "\n", "\n]", json_text);
    } else {
      out += json_text(value);
    }
  }
  return out + "\n}\n";
}

}  // namespace

std::string frame_record_json(const FrameRecord& record) {
  std::vector<int> all_entries(256);
  for (int i = 0; i < 256; ++i) all_entries[std::size_t(i)] = i;
  const std::vector<int> written = record.dac_entries_written();
  Json out;
  out["frame"] = record.number;
  out["complete"] = record.complete;
  out["dots_per_line"] = record.dots_per_line;
  out["lines_per_frame"] = record.lines_per_frame;
  out["displayed_lines"] = record.displayed_lines;
  out["displayed_dots"] = record.displayed_dots;
  out["line_ns"] = record.line_ns;
  out["dropped"] = record.dropped;
  out["at_begin"] = registers(record.at_begin, all_entries);
  Json lines = Json::array();
  // The registers are replayed line by line rather than from the frame's begin each time.
  RegisterState state = record.at_begin;
  std::size_t next = 0;
  const int lines_run = std::min(record.lines_run, int(record.lines.size()));
  for (int line = 0; line < lines_run; ++line) {
    const LineStats& stats = record.lines[std::size_t(line)];
    Json& entry = lines.emplace_back();
    entry["line"] = line;
    entry["waiting_ns"] = stats.waiting_ns;
    entry["halted_ns"] = stats.halted_ns;
    entry["working_ns"] =
        std::max<std::int64_t>(0, record.line_ns - stats.waiting_ns - stats.halted_ns);
    entry["status_reads"] = stats.status_reads;
    entry["registers"] = registers(state, written);
    Json writes = Json::array(), reads = Json::array(), interrupts = Json::array(),
         services = Json::array();
    for (; next < record.accesses.size() && record.accesses[next].line <= line; ++next) {
      const Access& access = record.accesses[next];
      Json& into = access.kind == Access::Kind::write       ? writes
                   : access.kind == Access::Kind::read      ? reads
                   : access.kind == Access::Kind::interrupt ? interrupts
                                                            : services;
      into.push_back(access_json(access, record));
      state.apply(access);
    }
    entry["writes"] = std::move(writes);
    entry["reads"] = std::move(reads);
    entry["interrupts"] = std::move(interrupts);
    entry["services"] = std::move(services);
  }
  out["lines"] = std::move(lines);
  // Last, so that everything before it reads as it did before it was added.
  Json in_picture = Json::array();
  for (const std::size_t index : record.writes_in_picture()) {
    const Access& access = record.accesses[index];
    Json& entry = in_picture.emplace_back();
    entry["line"] = access.line;
    entry["dot"] = access.dot;
    entry["register"] = access_name(access, record);
    entry["late"] = access.late();
  }
  out["writes_in_picture"] = std::move(in_picture);
  return record_text(out);
}

}  // namespace host::inspector
