// The host's keys on their way to the PC: each key down and up, as its set-1
// scan code, to the player and to the record of the keys pressed (the
// window's --keys-out and a video's key file). Ctrl and Alt are held back
// until the next key says whether they are part of a window key (Ctrl+F12,
// Alt+Enter): then they, and their release, never reach the PC.
#pragma once

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include "host/run/keys.h"
#include "host/run/player.h"

namespace host {

class KeyRecorder;

class KeysToPc {
 public:
  // The record the keys go to besides the PC; nullptr: none (any more).
  void record_into(KeyRecorder* recorder) { recorder_ = recorder; }
  // A key that is not the window's goes down or up.
  void key(Player& player, SDL_Scancode scancode, bool down);
  // The window took the key just pressed: a Ctrl or Alt held back for it
  // is the window's too, down and up.
  void modifiers_taken();
  // Every key the PC has down goes up (the window lost the focus, the
  // program ended).
  void release_all(Player& player);
  // The keys pressed so far, with --keys' own, as a key script file; says
  // where, or why not.
  void save(const std::string& path, const std::string& program_name) const;

 private:
  // The Ctrl and Alt held back go to the PC, as the key after them is its.
  void send_pending_modifiers(Player& player);
  void send(Player& player, ScanCode key, bool down);

  std::set<SDL_Scancode> held_;  // sent to the PC as down
  // Ctrl and Alt held back, in the order pressed.
  std::vector<SDL_Scancode> pending_modifiers_;
  std::set<SDL_Scancode> taken_modifiers_;  // part of a window key: their release stays too
  KeyRecorder* recorder_ = nullptr;
};

}  // namespace host
