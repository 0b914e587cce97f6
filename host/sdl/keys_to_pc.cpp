#include "host/sdl/keys_to_pc.h"

#include <algorithm>
#include <cstdio>

#include "host/output/sinks.h"
#include "host/run/key_recorder.h"
#include "host/run/messages.h"

namespace host {

namespace {

// The modifiers of the window's own keys (Ctrl+F12, Alt+Enter).
bool is_window_key_modifier(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_RCTRL ||
         scancode == SDL_SCANCODE_LALT || scancode == SDL_SCANCODE_RALT;
}

}  // namespace

void KeysToPc::key(Player& player, SDL_Scancode scancode, bool down) {
  if (!down && taken_modifiers_.erase(scancode)) return;
  // SDL's scan codes are the keys' USB HID usages.
  const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode));
  if (!mapped) return;
  if (down && is_window_key_modifier(scancode)) {
    // Held back until the next key: it may be the window's.
    if (!held_.count(scancode)) pending_modifiers_.push_back(scancode);
    return;
  }
  const auto pending = std::find(pending_modifiers_.begin(), pending_modifiers_.end(), scancode);
  // Another key sends the modifiers held back before it; a held-back one
  // released alone was pressed and released: the PC has both, now.
  if (down || pending != pending_modifiers_.end()) send_pending_modifiers(player);
  if (down) {
    held_.insert(scancode);
    send(player, *mapped, true);
  } else if (held_.erase(scancode)) {
    send(player, *mapped, false);
  }
}

void KeysToPc::modifiers_taken() {
  taken_modifiers_.insert(pending_modifiers_.begin(), pending_modifiers_.end());
  pending_modifiers_.clear();
}

void KeysToPc::send_pending_modifiers(Player& player) {
  for (const SDL_Scancode modifier : pending_modifiers_) {
    if (const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(modifier))) {
      held_.insert(modifier);
      send(player, *mapped, true);
    }
  }
  pending_modifiers_.clear();
}

void KeysToPc::send(Player& player, ScanCode key, bool down) {
  if (down) {
    player.key_down(key);
  } else {
    player.key_up(key);
  }
  if (recorder_) recorder_->key(key, down);
}

void KeysToPc::release_all(Player& player) {
  for (const SDL_Scancode scancode : held_) {
    if (const std::optional<ScanCode> mapped = scan_code_for_usb_key(int(scancode))) {
      send(player, *mapped, false);
    }
  }
  held_.clear();
  pending_modifiers_.clear();  // never sent: nothing to release
  taken_modifiers_.clear();
}

void KeysToPc::save(const std::string& path, const std::string& program_name) const {
  if (!recorder_) return;
  int left_out = 0;
  std::string error;
  if (!write_key_script(path, recorder_->events(), left_out, error)) {
    say(program_name, error);
    return;
  }
  say(program_name, "keys saved as " + path + " (--keys @" + path + " plays them again)");
  if (left_out > 0) {
    std::fprintf(stderr, "%s: %d presses of grey keys without a name in key scripts left out\n",
                 program_name.c_str(), left_out);
  }
}

}  // namespace host
