// The window front end (SDL2): drives a player frame by frame, shows the
// frames scaled to 4:3, paces virtual time to real time at the VGA's frame
// rate, sends host keys to the PC as set-1 scan codes and plays the sound
// card on the audio device. Pause, single-frame step, fast-forward and mute
// are the window's own keys, as are full screen, the screenshot and the
// video; what they did is said in a short note over the picture, drawn by
// the window (never into the PC's frame).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/inspector/inspector_panel.h"
#include "host/output/sharp_scale.h"
#include "host/run/frame_pacer.h"
#include "host/run/player.h"
#include "host/run/runner.h"
#include "host/sdl/inspector_view.h"
#include "host/sdl/sdl_audio.h"

namespace host {

class KeyRecorder;
class VideoRecording;

// Sets a window's size, kept within the usable area of the screen it is on
// (and moved back onto it where it would run off an edge).
void set_window_size_on_screen(SDL_Window* window, int width, int height);

class Window {
 public:
  // Opens the window; nullptr with a message when there is no display.
  static std::unique_ptr<Window> open(const RunOptions& options, const ProgramInfo& program,
                                      std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs the player until the PC is switched off, the window is closed (or
  // a signal asks it to end), or a key is pressed on the DOS screen after
  // the program; returns the exit status.
  int run(Player& player, const RunOptions& options);

 private:
  // How well the window kept time: paced, unpaused frames only.
  struct Stats {
    long long frames = 0;           // frames run at the pace
    long long unshown = 0;          // of those, not shown: the host was late
    long long periods = 0;          // frame-to-frame periods timed
    double seconds = 0;             // their real time
    double last_seconds = -1;       // when the last paced frame was done; -1: the pace was broken
    std::vector<float> periods_ms;  // each period, for KESTRAVO_WINDOW_FRAME_TIMES
  };

  Window(const ProgramInfo& program, Filter filter, SDL_Window* window, SDL_Renderer* renderer);
  // Shows the frame when it differs from the one on screen.
  void show(const pc::Frame& frame);
  void present(const pc::Frame& frame);
  void present_on_surface(const pc::Frame& frame);
  // The frame's texture to the window at the largest whole multiple, then filtered.
  void copy_sharply(const pc::Frame& frame);
  void toggle_inspector();
  void handle_events(Player& player);
  void handle_key(const SDL_KeyboardEvent& key, Player& player);
  bool handle_window_key(SDL_Scancode scancode, const SDL_KeyboardEvent& key, Player& player);
  void release_held_keys(Player& player);
  // The Ctrl and Alt held back go to the PC, as the key after them is its.
  void send_pending_modifiers(Player& player);
  // A key to the PC, and to the record of the keys pressed.
  void send_key(Player& player, ScanCode key, bool down);
  // The keys pressed so far, with --keys' own, as a key script file.
  void save_keys(const std::string& path) const;
  static std::string key_script_beside(const std::string& video_path);
  // Says how the closing video ended once it is finished; with `wait`,
  // waits for that.
  void end_closing_video(Player& player, bool wait);
  void set_paused(bool paused);
  void set_fast_forward(bool on);
  void toggle_mute();
  void update_title();
  // A note for a moment over the picture ("Screenshot saved as ...").
  void note(std::string text);
  // The note to show now: a moment's note, else what the window's state says.
  std::string current_note() const;
  // Draws the picture again when the note to show has changed.
  void refresh_note();
  void draw_note_with_renderer();
  void draw_note_on_surface(SDL_Surface* surface, const SDL_Rect& picture);
  // The note as a small surface of its own (nullptr for none).
  SDL_Surface* note_surface();
  void report_stats() const;
  void toggle_fullscreen();
  void save_screenshot(Player& player);
  void toggle_video(Player& player);
  std::string capture_name(const std::string& folder, const char* extension) const;

  std::string program_name_;
  Filter filter_ = Filter::sharp;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none while drawing on the window's surface
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* enlarged_ = nullptr;   // sharp: the frame in whole multiples, a render target
  const pc::Frame* shown_ = nullptr;  // the frame on screen, valid until the next step
  SdlAudio audio_;
  bool audio_open_ = false;
  std::unique_ptr<InspectorView> inspector_;  // F9, made when the run starts

  bool program_running_ = true;
  bool closed_ = false;
  bool key_after_end_ = false;
  bool paused_ = false;
  bool recording_ = false;           // a video started with Ctrl+F12
  VideoRecording* video_ = nullptr;  // that video, plugged into the player
  std::string video_path_;
  // Loads the video module while the show runs, so that Ctrl+F12 starts at
  // once instead of stopping the picture while FFmpeg's libraries load.
  std::thread video_module_loader_;
  // A stopped video, finished on a thread of its own: its last frames take
  // tens of milliseconds to encode, which the picture does not wait for.
  struct ClosingVideo {
    std::unique_ptr<Sink> sink;
    const VideoRecording* video = nullptr;  // the sink
    std::string path;
    std::atomic<bool> done = false;
    std::thread thread;
    ~ClosingVideo() {
      if (thread.joinable()) thread.join();
    }
  };
  std::unique_ptr<ClosingVideo> closing_video_;
  bool step_once_ = false;     // one frame while paused
  bool fast_forward_ = false;  // held: unpaced, sound muted
  bool muted_ = false;
  std::set<SDL_Scancode> held_keys_;  // sent to the PC as down
  // Ctrl and Alt, held back from the PC until the next key says whether
  // they are part of a window key (Ctrl+F12, Alt+Enter), in the order pressed.
  std::vector<SDL_Scancode> pending_modifiers_;
  std::set<SDL_Scancode> taken_modifiers_;  // part of a window key: their release stays too
  KeyRecorder* keys_ = nullptr;             // the keys pressed, plugged into the player
  std::set<SDL_Scancode> host_keys_;        // down and kept from the PC

  std::string note_text_;            // a moment's note
  std::uint64_t note_until_ms_ = 0;  // until then (SDL's ticks)
  std::string drawn_note_;           // the note on screen now
  inspector::Canvas note_canvas_;    // the note's pixels, for note_surface_text_
  std::string note_surface_text_;
  SDL_Surface* note_pixels_ = nullptr;  // over note_canvas_
  SDL_Texture* note_texture_ = nullptr;
  std::string note_texture_text_;

  FramePacer pacer_;
  Stats stats_;
  void write_frame_times(const char* path) const;
  std::vector<std::uint32_t> presented_;  // the dots on screen, to see what changed
  bool draws_in_software_ = false;        // SDL's software renderer, into the window's surface
  bool draws_on_surface_ = false;         // no graphics card: our own scaling, no renderer
  bool surface_stale_ = true;             // the window's surface is drawn whole at the next frame
  int cleared_width_ = 0, cleared_height_ = 0;  // the output size when last cleared
  int presented_width_ = 0;
  int presented_height_ = 0;
  std::vector<bool> changed_rows_;      // of the frame being drawn on the surface
  std::vector<SDL_Rect> update_rects_;  // the window's parts drawn again
};

}  // namespace host
