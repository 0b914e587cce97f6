// The web front end's machine side: a player for the page's JavaScript
// (web/*.js, web/binding.js calls these functions), which does the rest
// itself: the canvas, Web Audio, the keys and the page around the picture.
// What the window and the page share is done here, by the window's own
// code: the picture scaled as the window scales it, the pacing to the host
// clock (host/run/frame_pacer.h) and the table of the front ends' own keys.
//
// A frame is asked for by web_run_frame() and read by the getters after it.
// The calls that switch to the guest's fiber return nothing: a fiber swap
// unwinds the JavaScript call into this module and rewinds it, and a value
// it returned would be lost on the way.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/demo_text.h"
#include "host/inspector/inspector_panel.h"
#include "host/inspector/inspector_session.h"
#include "host/inspector/recorder_sink.h"
#include "host/output/dump.h"
#include "host/output/sharp_scale.h"
#include "host/run/frame_pacer.h"
#include "host/run/front_end_facts.h"
#include "host/run/key_recorder.h"
#include "host/run/keys.h"
#include "host/run/player.h"
#include "host/run/programs.h"
#include "host/run/run_options.h"
#include "platform/core/machine_presets.h"

namespace host {

namespace {

// The DOS current directory: the show's data files, packed into the build
// (and replaced by the files a visitor drops on the page).
constexpr const char* kDataDirectory = "/demo";

struct WebRun {
  std::unique_ptr<Player> player;
  inspector::BeamRecorder* recorder = nullptr;  // plugged into the player, lives with it
  KeyRecorder* keys = nullptr;                  // the keys pressed, plugged in too
  pc::FarPtr vector_09_at_boot;
  PlayedFrame::Kind kind = PlayedFrame::Kind::powered_off;
  std::uint64_t frame_number = 0;
  const pc::Frame* picture = nullptr;  // the newest frame, while its run lasts
  std::vector<SoundBlock> sound;       // the card's output in the last step
  std::vector<std::uint32_t> rgba;     // the picture as the canvas takes it
  std::string text;                    // the last message, state dump or key script handed out
  int keys_left_out = 0;               // by the last key script
};

WebRun g_run;

// The beam inspector beside the picture, as the window has it: the record is
// on while the panel is open; paused, the page walks back through the kept frames.
struct WebInspector {
  std::unique_ptr<inspector::InspectorSession> session;  // from the run's first opening
  inspector::Canvas panel;
  std::vector<std::uint32_t> rgba;  // the kept picture as the canvas takes it
  std::vector<std::int32_t> marks;  // x, y, w, h, 0xRRGGBB of each mark over the picture
  std::string line_text;            // the selected line's accesses, a line each
  int kept_width = 0, kept_height = 0;
};

WebInspector g_inspector;

// The picture as the window shows it, and the run's clock.
struct WebScreen {
  pc::Frame dots;                  // the frame last scaled, red and blue swapped
  std::vector<bool> changed_rows;  // its rows that changed since the picture before
  Filter filter = Filter::sharp;   // the last picture's filter and size
  int width = 0, height = 0;
  std::vector<std::uint32_t> scaled;  // the last picture, as the canvas takes it
  std::int32_t area[4] = {};          // the last web_picture_area(): x, y, width, height
  std::int32_t factors[2] = {};       // the last web_sharp_factors()
  FramePacer pacer;
};

WebScreen g_screen;

// DEMO.TXT made from a visitor's text, until the page has taken it.
std::vector<std::uint8_t> g_demo_text;

// 0x00RRGGBB dots to the bytes R, G, B, 255 in memory (a little-endian word).
const std::uint32_t* rgba_of(const pc::Frame& frame, std::vector<std::uint32_t>& rgba) {
  rgba.resize(frame.pixels.size());
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const std::uint32_t dot = frame.pixels[i];
    rgba[i] = 0xFF000000u | (dot & 0xFF) << 16 | (dot & 0xFF00) | (dot >> 16 & 0xFF);
  }
  return rgba.data();
}

// The inspector of the run going, or null.
inspector::InspectorSession* inspector_session() {
  return g_run.player ? g_inspector.session.get() : nullptr;
}

// The frame on the screen: the kept picture of a frame the inspector walked
// back to, or the newest; null before the first.
const pc::Frame* shown_frame() {
  inspector::InspectorSession* session = inspector_session();
  const pc::Frame* kept = session && session->is_open() ? session->kept_picture() : nullptr;
  return kept ? kept : g_run.picture;
}

}  // namespace

}  // namespace host

using host::g_inspector;
using host::g_run;
using host::g_screen;

extern "C" {

// The programs the page offers, in their order: the page's one list of them.
EMSCRIPTEN_KEEPALIVE int web_program_count() { return int(host::programs().size()); }
EMSCRIPTEN_KEEPALIVE const char* web_program_name(int index) {
  return index >= 0 && index < web_program_count() ? host::programs()[index].name : "";
}

// The PCs the page offers (platform/core/machine_presets.h), in their order,
// and the one a run gets when it names none.
EMSCRIPTEN_KEEPALIVE int web_machine_count() { return int(pc::machine_presets().size()); }
EMSCRIPTEN_KEEPALIVE const char* web_default_machine() { return pc::kDefaultMachine.data(); }
EMSCRIPTEN_KEEPALIVE const char* web_machine_name(int index) {
  // The table's names are string literals: their data ends in a NUL.
  return index >= 0 && index < web_machine_count() ? pc::machine_presets()[index].name.data() : "";
}
EMSCRIPTEN_KEEPALIVE const char* web_machine_summary(int index) {
  return index >= 0 && index < web_machine_count() ? pc::machine_presets()[index].summary.data()
                                                   : "";
}

// Switches a PC on with `program` ("intro", "infoview", "testcard"), the key
// script (the runner's --keys syntax, may be empty) and the machine (a name
// web_machine_name() gives, or empty for the default). Returns 0, or 1 with a
// message in web_message() for an unknown program or machine or a bad
// script. A run still going must have been stopped with web_stop() first.
EMSCRIPTEN_KEEPALIVE int web_start(const char* program, const char* key_script,
                                   const char* machine) {
  const host::ProgramInfo* chosen = host::program_named(program);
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
  if (machine && *machine) {
    if (!pc::find_machine_preset(machine)) {
      g_run.text = std::string("no machine named '") + machine + "'";
      return 1;
    }
    options.machine = machine;
  }
  std::string error;
  if (*key_script && !host::parse_key_script(key_script, options.keys, error)) {
    g_run.text = error;
    return 1;
  }
  g_run.player =
      std::make_unique<host::Player>(options, *chosen, host::machine_config_for(options, *chosen));
  g_run.recorder =
      &g_run.player->plug(std::make_unique<host::inspector::RecorderSink>(g_run.player->machine()))
           .recorder();
  g_run.keys = &g_run.player->plug(std::make_unique<host::KeyRecorder>(options.keys));
  g_run.vector_09_at_boot = g_run.player->machine().vector(0x09);
  g_run.player->set_draw_every_frame(true);
  g_run.kind = host::PlayedFrame::Kind::frame;
  g_run.frame_number = 0;
  g_run.picture = nullptr;
  g_run.sound.clear();
  g_inspector = {};
  g_screen.pacer = {};
  return 0;
}

// Switches the PC off (the program abandoned where it is) and forgets the run.
EMSCRIPTEN_KEEPALIVE void web_stop() {
  if (!g_run.player) return;
  g_run.player->power_off(0);
  g_run.player->finish();
  g_run.recorder = nullptr;
  g_run.keys = nullptr;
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
  return g_run.picture ? host::rgba_of(*g_run.picture, g_run.rgba) : nullptr;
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
    g_run.keys->key(*mapped, down != 0);
  }
  return 1;
}

// The run's key script and the keys pressed since power-on, each at the
// frame it reached the PC in: with the program and a frame number, a moment
// of the run that a fresh run reaches again. Keys the script syntax cannot
// name (grey keys such as Insert) are left out; web_keys_left_out() counts them.
EMSCRIPTEN_KEEPALIVE const char* web_key_script() {
  g_run.keys_left_out = 0;
  g_run.text = g_run.keys ? host::format_key_script(g_run.keys->events(), ",", g_run.keys_left_out)
                          : std::string();
  return g_run.text.c_str();
}
EMSCRIPTEN_KEEPALIVE int web_keys_left_out() { return g_run.keys_left_out; }

// The machine's state as the --dump option writes it (the screen's text
// among it), for the browser tests.
EMSCRIPTEN_KEEPALIVE const char* web_state_json() {
  if (!g_run.player) return "{}";
  g_run.text = host::machine_state_json(g_run.player->machine(), g_run.player->result(),
                                        g_run.vector_09_at_boot);
  return g_run.text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_message() { return g_run.text.c_str(); }

// --- a visitor's own text ----------------------------------------------------------

// Makes DEMO.TXT from a visitor's plain text (UTF-8) as --text does, in the
// glyphs of the HOLLOW.MCF the show runs with. Returns 0 with the file in
// web_demo_text_bytes() and what was added (or "") in web_message(), or 1
// with what the text cannot be in web_message().
EMSCRIPTEN_KEEPALIVE int web_make_demo_text(const char* utf8) {
  std::ifstream file(std::string(host::kDataDirectory) + "/HOLLOW.MCF", std::ios::binary);
  const std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(file),
                                       std::istreambuf_iterator<char>()};
  const formats::DemoText made =
      formats::make_demo_text(utf8, font, formats::DemoPadding::cross_cylinder);
  if (!made.problems.empty()) {
    g_run.text = formats::demo_text_problems(made);
    host::g_demo_text.clear();
    return 1;
  }
  g_run.text = formats::demo_text_note(made);
  host::g_demo_text = made.bytes;
  return 0;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_demo_text_bytes() { return host::g_demo_text.data(); }
EMSCRIPTEN_KEEPALIVE int web_demo_text_length() { return int(host::g_demo_text.size()); }

// --- the beam inspector ------------------------------------------------------------

// Opens (1) or closes (0) the panel: the record runs from the next frame on
// while it is open, and costs nothing while it is closed.
EMSCRIPTEN_KEEPALIVE void web_inspector_open(int on) {
  if (!g_run.player) return;
  if (!g_inspector.session) {
    g_inspector.session = std::make_unique<host::inspector::InspectorSession>(*g_run.recorder);
  }
  g_inspector.session->set_open(on != 0);
}

// The panel's width in pixels beside a picture `height` pixels high.
EMSCRIPTEN_KEEPALIVE int web_inspector_panel_width(int height) {
  return host::inspector::kPanelWidth * host::inspector::panel_zoom(height);
}

// Draws the panel at `width` x `height` for the frame shown: the newest
// picture, or a kept frame walked back to. Returns its RGBA bytes; the marks
// over the picture and the selected line's text are ready after it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_inspector_render(int width, int height) {
  host::inspector::InspectorSession* session = host::inspector_session();
  if (!session || !session->is_open()) return nullptr;
  const pc::Frame* live = g_run.picture;
  session->follow(live);
  g_inspector.panel.resize(width, height);
  session->render_panel(g_inspector.panel);

  g_inspector.marks.clear();
  g_inspector.line_text.clear();
  const host::inspector::FrameRecord* record = session->shown_record();
  if (record && live) {
    const bool kept = session->walked_back() && !record->picture.empty();
    const int picture_width = kept ? record->picture.width : live->width;
    const int picture_height = kept ? record->picture.height : live->height;
    for (const host::inspector::Mark& mark :
         session->picture_marks(0, 0, picture_width, picture_height)) {
      g_inspector.marks.insert(g_inspector.marks.end(),
                               {mark.x, mark.y, mark.w, mark.h, std::int32_t(mark.rgb)});
    }
    g_inspector.line_text = session->selected_line_text();
  }
  return g_inspector.panel.rgba.data();
}

// The marks over the picture from the last render: five numbers each.
EMSCRIPTEN_KEEPALIVE int web_inspector_mark_count() { return int(g_inspector.marks.size() / 5); }
EMSCRIPTEN_KEEPALIVE const std::int32_t* web_inspector_marks() { return g_inspector.marks.data(); }

// The selected scan line (-1 for none) and its accesses, "DOT NAME" a line.
EMSCRIPTEN_KEEPALIVE int web_inspector_selected_line() {
  const host::inspector::InspectorSession* session = host::inspector_session();
  return session ? session->view().selected_line : -1;
}
EMSCRIPTEN_KEEPALIVE const char* web_inspector_line_text() { return g_inspector.line_text.c_str(); }

// The pointer at (x, y) of the picture (`on_panel` 0; its size `width` x
// `height` as shown) or of the panel (1; in its pixels, as drawn): selects the
// scan line and the access nearest to it. Returns whether the view changed.
EMSCRIPTEN_KEEPALIVE int web_inspector_point(int on_panel, int x, int y, int width, int height) {
  host::inspector::InspectorSession* session = host::inspector_session();
  if (!session) return 0;
  return on_panel ? session->point_at_panel(x, y, width, height)
                  : session->point_at_picture(x, y, width, height);
}

// Walks the kept frames: back (-1) or forward (1). Returns whether the view
// moved; forward from the newest frame a new one must run.
EMSCRIPTEN_KEEPALIVE int web_inspector_step(int direction) {
  host::inspector::InspectorSession* session = host::inspector_session();
  if (!session) return 0;
  return direction < 0 ? session->step_back() : session->step_forward();
}

// The kept picture of the frame walked back to, as web_picture_rgba() gives
// the newest; null when the newest is shown or the frame's picture was not kept.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_inspector_picture_rgba() {
  host::inspector::InspectorSession* session = host::inspector_session();
  const pc::Frame* kept = session && session->is_open() ? session->kept_picture() : nullptr;
  if (!kept) return nullptr;
  g_inspector.kept_width = kept->width;
  g_inspector.kept_height = kept->height;
  return host::rgba_of(*kept, g_inspector.rgba);
}
EMSCRIPTEN_KEEPALIVE int web_inspector_picture_width() { return g_inspector.kept_width; }
EMSCRIPTEN_KEEPALIVE int web_inspector_picture_height() { return g_inspector.kept_height; }

// --- the picture as the window shows it ------------------------------------------

// The 4:3 picture's place in a room of `width` x `height` device pixels for
// the filter named ("sharp", "integer", "smooth"): x, y, width, height, or
// null for a name that is none of them.
EMSCRIPTEN_KEEPALIVE const std::int32_t* web_picture_area(const char* filter, int width,
                                                          int height) {
  const std::optional<host::Filter> chosen = host::filter_by_name(filter);
  if (!chosen) return nullptr;
  const host::PictureArea area = host::picture_area(*chosen, width, height);
  g_screen.area[0] = area.x;
  g_screen.area[1] = area.y;
  g_screen.area[2] = area.width;
  g_screen.area[3] = area.height;
  return g_screen.area;
}

// The whole multiples `sharp` takes of a frame's dots in a picture of that
// size: x, y.
EMSCRIPTEN_KEEPALIVE const std::int32_t* web_sharp_factors(int frame_width, int frame_height,
                                                           int picture_width, int picture_height) {
  const host::WholeFactors factors =
      host::sharp_factors(frame_width, frame_height, picture_width, picture_height);
  g_screen.factors[0] = factors.x;
  g_screen.factors[1] = factors.y;
  return g_screen.factors;
}

// The frame on the screen scaled to a picture of `width` x `height` as the
// window's filter of that name scales it (integer: the nearest dot; sharp:
// whole multiples, then bilinear; smooth: bilinear), RGBA bytes for an
// ImageData of that size; null before the first frame, for a filter of
// another name or a size that is no picture. As the window does, only the
// rows of the frame that changed since the last picture of that filter and
// size are scaled again.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_scaled_picture(const char* filter, int width,
                                                             int height) {
  const std::optional<host::Filter> chosen = host::filter_by_name(filter);
  const pc::Frame* frame = host::shown_frame();
  if (!chosen || !frame || frame->width < 1 || frame->height < 1 || width < 1 || height < 1 ||
      width > 8192 || height > 8192) {
    return nullptr;
  }
  // The scalers mix each byte of a dot with its own kind only, so the dots
  // with red and blue swapped come out swapped alike: the canvas's order.
  pc::Frame& dots = g_screen.dots;
  const std::size_t row_dots = std::size_t(frame->width);
  const bool whole = *chosen != g_screen.filter || width != g_screen.width ||
                     height != g_screen.height || frame->width != dots.width ||
                     frame->height != dots.height || dots.pixels.size() != frame->pixels.size();
  std::vector<bool>& changed = g_screen.changed_rows;
  changed.assign(std::size_t(frame->height), whole);
  dots.width = frame->width;
  dots.height = frame->height;
  dots.pixels.resize(frame->pixels.size());
  bool any = whole;
  for (std::size_t row = 0; row < changed.size(); ++row) {
    for (std::size_t i = row * row_dots; i < (row + 1) * row_dots; ++i) {
      const std::uint32_t dot = frame->pixels[i];
      const std::uint32_t swapped = (dot & 0xFF) << 16 | (dot & 0xFF00) | (dot >> 16 & 0xFF);
      if (dots.pixels[i] == swapped) continue;
      dots.pixels[i] = swapped;
      changed[row] = true;
    }
    any = any || changed[row];
  }
  if (whole) {
    g_screen.filter = *chosen;
    g_screen.width = width;
    g_screen.height = height;
    g_screen.scaled.assign(std::size_t(width) * std::size_t(height), 0);
  }
  if (!any) return g_screen.scaled.data();
  std::uint32_t* out = g_screen.scaled.data();
  const std::vector<host::RowRun> written =
      *chosen == host::Filter::integer
          ? host::scale_nearest(dots, changed, out, width, height, std::size_t(width))
          : host::scale_smoothly(
                dots, changed,
                *chosen == host::Filter::sharp
                    ? host::sharp_factors(frame->width, frame->height, width, height)
                    : host::WholeFactors{1, 1},
                out, width, height, std::size_t(width));
  for (const host::RowRun& run : written) {
    std::uint32_t* first = out + std::size_t(run.first) * std::size_t(width);
    std::uint32_t* last = first + std::size_t(run.count) * std::size_t(width);
    for (std::uint32_t* dot = first; dot != last; ++dot) *dot |= 0xFF000000u;
  }
  return out;
}

// --- the run's clock ---------------------------------------------------------------

// A frame ran at host time `now_seconds` at `fps` frames a second of the
// machine's time: the seconds to wait before the next one is due, as the
// window waits (0 when behind: the page runs the next at once).
EMSCRIPTEN_KEEPALIVE double web_pacer_frame_done(double now_seconds, double fps) {
  return g_screen.pacer.frame_done(now_seconds, fps).wait_seconds;
}
// After a pause or a hidden tab: the next frame starts afresh.
EMSCRIPTEN_KEEPALIVE void web_pacer_resume() { g_screen.pacer.resume(); }
EMSCRIPTEN_KEEPALIVE void web_pacer_set_fast_forward(int on) {
  g_screen.pacer.set_fast_forward(on != 0);
}
// Further behind than this, the pacing starts afresh.
EMSCRIPTEN_KEEPALIVE double web_pacer_resync_seconds() { return host::FramePacer::kResyncSeconds; }

// --- the front ends' own keys ------------------------------------------------------

// The rows of host/run/front_end_facts.h: the keys the page keeps for
// itself, their names and what they do make the page's help and buttons.
EMSCRIPTEN_KEEPALIVE int web_front_end_key_count() { return int(host::front_end_keys().size()); }
namespace {
const host::FrontEndKey* front_end_key(int index) {
  return index >= 0 && index < web_front_end_key_count() ? &host::front_end_keys()[index] : nullptr;
}
// The table's texts are string literals: their data ends in a NUL.
const char* text_of(std::string_view text) { return text.data(); }
}  // namespace
EMSCRIPTEN_KEEPALIVE const char* web_front_end_key_name(int index) {
  return front_end_key(index) ? text_of(front_end_key(index)->name) : "";
}
EMSCRIPTEN_KEEPALIVE const char* web_front_end_key_code(int index) {
  return front_end_key(index) ? text_of(front_end_key(index)->code) : "";
}
EMSCRIPTEN_KEEPALIVE const char* web_front_end_key_modifier(int index) {
  return front_end_key(index) ? text_of(front_end_key(index)->modifier) : "";
}
EMSCRIPTEN_KEEPALIVE const char* web_front_end_key_action(int index) {
  return front_end_key(index) ? text_of(front_end_key(index)->action) : "";
}
EMSCRIPTEN_KEEPALIVE int web_front_end_key_in_page(int index) {
  return front_end_key(index) && front_end_key(index)->in_page;
}

}  // extern "C"

// The page drives everything; main only lets the runtime start.
int main() { return 0; }
