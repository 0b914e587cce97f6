// Keys as scan codes of set 1: the host's keys and the key scripts' names.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

struct ScanCode {
  std::uint8_t make_code = 0;
  bool extended = false;  // a grey key: E0h comes before its codes
};

// esc, space, enter, tab, backspace, lshift, rshift, ctrl, alt, up, down,
// left, right, a single letter or digit (the main keyboard's), or a decimal
// make code of two or more digits ("01" is Escape, "57" Space).
std::optional<ScanCode> scan_code_by_name(std::string_view name);

// The key of an AT keyboard in the host key's place: the main keyboard, the
// keypad and the grey keys; nullopt for keys it lacks (and F11, F12, which
// the window keeps for itself).
std::optional<ScanCode> scan_code_for_host_key(SDL_Scancode scancode);

}  // namespace host
