#include "dump.h"

#include <cstdio>

#include "platform/dos.h"
#include "platform/keyboard_bios.h"
#include "platform/vga.h"
#include "platform/video_bios.h"

namespace host {

namespace {

// Code page 437 as the character ROM draws it.
constexpr char32_t kCodePage437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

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

// A JSON string of UTF-8 text: quotes, backslashes and controls escaped.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string far_pointer_text(pc::FarPtr at) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", at.segment, at.offset);
  return text;
}

template <typename Read>
std::string number_array(int count, Read read) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    out += std::to_string(read(i));
  }
  return out + "]";
}

// Rows of 80 cells of a colour text page, which starts `page_offset` bytes
// into B800h; the characters are the even bytes, in plane 0.
std::string text_rows(const pc::Vga& vga, std::uint32_t page_offset, int rows) {
  const std::uint8_t* characters = vga.plane(0);
  std::string out = "[";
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
    out += row ? ",\n    " : "\n    ";
    out += json_string(line);
  }
  return out + "]";
}

}  // namespace

std::string glyph_utf8(std::uint8_t code) {
  std::string out;
  append_utf8(out, kCodePage437[code]);
  return out;
}

std::string text_utf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      append_utf8(out, kCodePage437[byte]);
    }
  }
  return out;
}

std::string machine_state_json(pc::Machine& machine, const RunResult& result,
                               pc::FarPtr vector_09_at_boot) {
  pc::Vga& vga = machine.vga();
  std::string dac = "[";
  for (int entry = 0; entry < 256; ++entry) {
    const auto rgb = vga.dac(entry);
    if (entry) dac += ",";
    dac += number_array(3, [&](int i) { return rgb[std::size_t(i)]; });
  }
  dac += "]";
  const int cursor[] = {machine.video_bios().cursor_column(), machine.video_bios().cursor_row()};
  const auto field = [](const char* name, const std::string& value) {
    std::string text = "  \"";
    text += name;
    text += "\": ";
    return text += value;
  };
  const std::string fields[] = {
      field("exit_code", std::to_string(result.exit_status)),
      field("program_ended", result.program_ended ? "true" : "false"),
      field("frames", std::to_string(result.frames)),
      field("video_mode", std::to_string(machine.peek(0x449))),
      field("misc", std::to_string(vga.misc())),
      field("seq", number_array(pc::Vga::kSequencerCount, [&](int i) { return vga.sequencer(i); })),
      field("crtc", number_array(pc::Vga::kCrtcCount, [&](int i) { return vga.crtc(i); })),
      field("gc", number_array(pc::Vga::kGraphicsCount, [&](int i) { return vga.graphics(i); })),
      field("attr",
            number_array(pc::Vga::kAttributeCount, [&](int i) { return vga.attribute(i); })),
      field("dac", dac),
      field("start_address", std::to_string(vga.start_address())),
      field("line_compare", std::to_string(vga.line_compare())),
      field("interrupts_enabled", machine.interrupts_enabled() ? "true" : "false"),
      field("cursor", number_array(2, [&](int i) { return cursor[i]; })),
      field("text", text_rows(vga, 0x0000, 25)),
      field("text_page1", text_rows(vga, 0x1000, 176)),
      field("stdout", json_string(text_utf8(machine.dos().standard_output()))),
      field("vector_09", json_string(far_pointer_text(machine.vector(0x09)))),
      field("vector_09_at_boot", json_string(far_pointer_text(vector_09_at_boot))),
      field("keyboard_buffer", json_string(text_utf8(machine.keyboard_bios().buffered_text()))),
  };
  std::string out = "{\n";
  for (const std::string& f : fields) {
    if (&f != fields) out += ",\n";
    out += f;
  }
  return out + "\n}\n";
}

}  // namespace host
