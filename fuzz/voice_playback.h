// The intro's sound, as RunIntro and ExitIntro drive it: the driver and the
// voice data loaded, playback started, half a second of the card's
// interrupts served, playback stopped.
#pragma once

#include "fuzz_pc.h"
#include "intro/voice.h"
#include "platform/guest/realmode.h"

namespace fuzz {

using namespace ::intro;

inline void play_intro_voice() {
  VoiceDriver = {};  // blocks of an earlier run lie in a machine that is gone
  VoiceData = {};
  run_on_fresh_pc(300, [] {
    LoadVoiceDriver();
    LoadVoiceData();
    StartVoicePlayback();
    // The card's interrupt is served at a bus access, as between the
    // intro's own accesses while it runs its stages.
    for (int ms = 0; ms < 500; ++ms) {
      pc::current_machine().advance(1'000'000);
      pc::in_byte(0x3DA);
    }
    StopVoicePlayback();
  });
  VoiceDriver = {};
  VoiceData = {};
}

}  // namespace fuzz
