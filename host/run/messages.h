// The program's messages on standard error: one line each, "NAME: what",
// whatever bytes the input they quote holds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// `text` as it shows on one line of a terminal: the control bytes in it
// (ESC, BEL, a line break, DEL), which come from what the user typed or a
// file, written as \xHH, so that they neither act on the terminal nor break
// the line.
inline std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 15];
  }
  return shown;
}

// Says `message` as the program's line on standard error: "NAME: message".
inline void say(std::string_view program, std::string_view message) {
  const std::string line = printable(program) + ": " + printable(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace host
