// The web front end's machine side: a player for the page's JavaScript
// (web/kestravo.js), which calls these functions and does the rest itself:
// the canvas, Web Audio, the keys, pacing and the page around the picture.
//
// A frame is asked for by web_run_frame() and read by the getters after it.
// The calls that switch to the guest's fiber return nothing: a fiber swap
// unwinds the JavaScript call into this module and rewinds it, and a value
// it returned would be lost on the way.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/dump.h"
#include "host/keys.h"
#include "host/player.h"
#include "host/runner.h"
#include "infoview/viewer.h"
#include "intro/sequence.h"
#include "testcard/testcard.h"

namespace host {

namespace {

// The DOS current directory: the show's data files, packed into the build
// (and replaced by the files a visitor drops on the page).
constexpr const char* kDataDirectory = "/demo";

constexpr ProgramInfo kPrograms[] = {
    {"intro", intro::IntroProgram},
    {"infoview", infoview::InfoviewProgram},
    {"testcard", testcard::RunTestcard},
};

struct WebRun {
  std::unique_ptr<Player> player;
  pc::FarPtr vector_09_at_boot;
  PlayedFrame::Kind kind = PlayedFrame::Kind::powered_off;
  std::uint64_t frame_number = 0;
  const pc::Frame* picture = nullptr;  // the newest frame, while its run lasts
  std::vector<SoundBlock> sound;       // the card's output in the last step
  std::vector<std::uint32_t> rgba;     // the picture as the canvas takes it
  std::string text;                    // the last message or state dump handed out
};

WebRun g_run;

}  // namespace

}  // namespace host

using host::g_run;

extern "C" {

// Switches a PC on with `program` ("intro", "infoview", "testcard") and the
// key script (the runner's --keys syntax, may be empty). Returns 0, or 1 with
// a message in web_message() for an unknown program or a bad script. A run
// still going must have been stopped with web_stop() first.
EMSCRIPTEN_KEEPALIVE int web_start(const char* program, const char* key_script) {
  const host::ProgramInfo* chosen = nullptr;
  for (const host::ProgramInfo& info : host::kPrograms) {
    if (std::string(program) == info.name) chosen = &info;
  }
  if (g_run.player) {
    g_run.text = "a run is still going";
    return 1;
  }
  if (!chosen) {
    g_run.text = std::string("no program named '") + program + "'";
    return 1;
  }
  host::RunOptions options;
  options.data_directory = host::kDataDirectory;
  std::string error;
  if (*key_script && !host::parse_key_script(key_script, options.keys, error)) {
    g_run.text = error;
    return 1;
  }
  g_run.player =
      std::make_unique<host::Player>(options, *chosen, host::machine_config_for(options, *chosen));
  if (!g_run.player->open_outputs(error)) {
    g_run.player.reset();
    g_run.text = error;
    return 1;
  }
  g_run.vector_09_at_boot = g_run.player->machine().vector(0x09);
  g_run.player->set_draw_every_frame(true);
  g_run.kind = host::PlayedFrame::Kind::frame;
  g_run.frame_number = 0;
  g_run.picture = nullptr;
  g_run.sound.clear();
  return 0;
}

// Switches the PC off (the program abandoned where it is) and forgets the run.
EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (!g_run.player) return;
  g_run.player->power_off(0);
  g_run.player->finish();
  g_run.player.reset();
  g_run.picture = nullptr;
  g_run.sound.clear();
  g_run.kind = host::PlayedFrame::Kind::powered_off;
}

// Whether every frame is drawn (the page shows them) or only those the page
// asks for in time (the check mode draws the frame it hashes).
EMSCRIPTEN_KEEPALIVE void web_set_draw_every_frame(int on) {
  if (g_run.player) g_run.player->set_draw_every_frame(on != 0);
}

// Runs to the end of the next displayed frame, the program's end or power-off.
EMSCRIPTEN_KEEPALIVE void web_run_frame() {
  if (!g_run.player) return;
  const host::PlayedFrame played = g_run.player->run_frame();
  g_run.kind = played.kind;
  g_run.frame_number = played.number;
  if (played.picture) g_run.picture = played.picture;
  g_run.sound = played.sound ? *played.sound : std::vector<host::SoundBlock>{};
}

// What the last web_run_frame() made: 0 a frame, 1 the program's end, 2 off.
EMSCRIPTEN_KEEPALIVE int web_frame_kind() {
  switch (g_run.kind) {
    case host::PlayedFrame::Kind::frame:
      return 0;
    case host::PlayedFrame::Kind::program_ended:
      return 1;
    case host::PlayedFrame::Kind::powered_off:
      break;
  }
  return 2;
}

// The frame's number counted from power-on (a double holds it exactly).
EMSCRIPTEN_KEEPALIVE double web_frame_number() { return double(g_run.frame_number); }

EMSCRIPTEN_KEEPALIVE int web_exit_status() {
  return g_run.player ? g_run.player->result().exit_status : 0;
}

EMSCRIPTEN_KEEPALIVE int web_program_running() {
  return g_run.player && g_run.player->program_running();
}

EMSCRIPTEN_KEEPALIVE double web_frames_per_second() {
  return g_run.player ? g_run.player->machine().vga().frames_per_second() : 0;
}

// The newest drawn frame as RGBA bytes for an ImageData of
// web_picture_width() x web_picture_height(); null before the first.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_picture_rgba() {
  const pc::Frame* frame = g_run.picture;
  if (!frame) return nullptr;
  g_run.rgba.resize(frame->pixels.size());
  // 0x00RRGGBB dots to the bytes R, G, B, 255 in memory (a little-endian word).
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
    const std::uint32_t dot = frame->pixels[i];
    g_run.rgba[i] = 0xFF000000u | (dot & 0xFF) << 16 | (dot & 0xFF00) | (dot >> 16 & 0xFF);
  }
  return g_run.rgba.data();
}
EMSCRIPTEN_KEEPALIVE int web_picture_width() { return g_run.picture ? g_run.picture->width : 0; }
EMSCRIPTEN_KEEPALIVE int web_picture_height() { return g_run.picture ? g_run.picture->height : 0; }
EMSCRIPTEN_KEEPALIVE double web_picture_number() {
  return g_run.picture ? double(g_run.picture->number) : -1;
}

// The sound of the last step: blocks of 16-bit mono samples, each at one rate.
EMSCRIPTEN_KEEPALIVE int web_sound_blocks() { return int(g_run.sound.size()); }
EMSCRIPTEN_KEEPALIVE int web_sound_rate(int block) { return g_run.sound.at(block).rate_hz; }
EMSCRIPTEN_KEEPALIVE int web_sound_length(int block) {
  return int(g_run.sound.at(block).samples.size());
}
EMSCRIPTEN_KEEPALIVE const std::int16_t* web_sound_samples(int block) {
  return g_run.sound.at(block).samples.data();
}

// A key of the browser (KeyboardEvent.code) going down or up; it reaches the
// PC when the next frame begins, while the program runs. Returns whether the
// key is one of the PC's, whether or not a program runs.
EMSCRIPTEN_KEEPALIVE int web_key(const char* code, int down) {
  const std::optional<host::ScanCode> mapped = host::scan_code_for_web_key(code);
  if (!mapped) return 0;
  if (g_run.player && g_run.player->program_running()) {
    if (down) {
      g_run.player->key_down(*mapped);
    } else {
      g_run.player->key_up(*mapped);
    }
  }
  return 1;
}

// The machine's state as the --dump option writes it (the screen's text
// among it), for the browser tests.
EMSCRIPTEN_KEEPALIVE const char* web_state_json() {
  if (!g_run.player) return "{}";
  g_run.text = host::machine_state_json(g_run.player->machine(), g_run.player->result(),
                                        g_run.vector_09_at_boot);
  return g_run.text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_message() { return g_run.text.c_str(); }

}  // extern "C"

// The page drives everything; main only lets the runtime start.
int main() { return 0; }
