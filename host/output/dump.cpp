#include "host/output/dump.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "formats/code_page_437.h"
#include "platform/bios/bios_data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/bios/video_bios.h"
#include "platform/dos/dos.h"
#include "platform/vga/vga.h"

namespace host {

namespace {

// In the order the fields are written.
using Json = nlohmann::ordered_json;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string far_pointer_text(pc::FarPtr at) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", at.segment, at.offset);
  return text;
}

template <typename Read>
Json number_array(int count, Read read) {
  Json values = Json::array();
  for (int i = 0; i < count; ++i) values.push_back(read(i));
  return values;
}

// Rows of 80 cells of a colour text page, which starts `page_offset` bytes
// into B800h; the characters are the even bytes, in plane 0.
Json text_rows(const pc::Vga& vga, std::uint32_t page_offset, int rows) {
  const std::uint8_t* characters = vga.plane(0);
  Json out = Json::array();
  for (int row = 0; row < rows; ++row) {
    std::string line;
    std::size_t kept = 0;  // length up to the last non-blank
    for (int column = 0; column < 80; ++column) {
      const std::uint32_t at =
          (page_offset + std::uint32_t(row * 80 + column) * 2) % pc::Vga::kPlaneSize;
      line += glyph_utf8(characters[at]);
      if (characters[at] != 0x00 && characters[at] != ' ') kept = line.size();
    }
    line.resize(kept);
    out.push_back(line);
  }
  return out;
}

// The dump's layout: a field a line, and the text pages a row a line.
std::string state_text(const Json& state) {
  std::string out = "{";
  for (const auto& field : state.items()) {
    out += out.size() == 1 ? "\n  " : ",\n  ";
    out += json_text(field.key()) + ": ";
    const Json& value = field.value();
    if (value.is_array() && !value.empty() && value.front().is_string()) {
      const char* lead = "[\n    ";
      for (const Json& row : value) {
        out += lead;
        out += json_text(row);
        lead = ",\n    ";
      }
      out += "]";
    } else {
      out += json_text(value);
    }
  }
  return out + "\n}\n";
}

}  // namespace

std::string glyph_utf8(std::uint8_t code) {
  std::string out;
  append_utf8(out, formats::kCodePage437[code]);
  return out;
}

std::string json_text(const nlohmann::ordered_json& value) {
  const std::string text =
      value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // A backslash is only ever in a string and always starts an escape, so
  // stepping over each escape whole finds every \b and \f (and not `\\b`).
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char escaped = text[++i];
      out += escaped == 'b' ? "\\u0008" : escaped == 'f' ? "\\u000c" : std::string{'\\', escaped};
    } else if (text[i] == 0x7F) {
      out += "\\u007f";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string text_utf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      append_utf8(out, formats::kCodePage437[byte]);
    }
  }
  return out;
}

std::string machine_state_json(pc::Machine& machine, const RunResult& result,
                               pc::FarPtr vector_09_at_boot) {
  pc::Vga& vga = machine.vga();
  Json dac = Json::array();
  for (int entry = 0; entry < 256; ++entry) dac.push_back(vga.dac(entry));
  Json state;
  state["exit_code"] = result.exit_status;
  state["program_ended"] = result.program_ended;
  state["frames"] = result.frames;
  state["video_mode"] = machine.peek(pc::bda::at(pc::bda::kVideoMode));
  state["misc"] = vga.misc();
  state["seq"] = number_array(pc::Vga::kSequencerCount, [&](int i) { return vga.sequencer(i); });
  state["crtc"] = number_array(pc::Vga::kCrtcCount, [&](int i) { return vga.crtc(i); });
  state["gc"] = number_array(pc::Vga::kGraphicsCount, [&](int i) { return vga.graphics(i); });
  state["attr"] = number_array(pc::Vga::kAttributeCount, [&](int i) { return vga.attribute(i); });
  state["dac"] = dac;
  state["start_address"] = vga.start_address();
  state["line_compare"] = vga.line_compare();
  state["interrupts_enabled"] = machine.interrupts_enabled();
  state["cursor"] = {machine.video_bios().cursor_column(), machine.video_bios().cursor_row()};
  state["text"] = text_rows(vga, 0x0000, 25);
  state["text_page1"] = text_rows(vga, 0x1000, 176);
  state["stdout"] = text_utf8(machine.dos().standard_output());
  state["vector_09"] = far_pointer_text(machine.vector(0x09));
  state["vector_09_at_boot"] = far_pointer_text(vector_09_at_boot);
  state["keyboard_buffer"] = text_utf8(machine.keyboard_bios().buffered_text());
  return state_text(state);
}

}  // namespace host
