// The window front end (SDL2): drives a player frame by frame, shows the
// frames scaled to 4:3, paces virtual time to real time at the VGA's frame
// rate, sends host keys to the PC as set-1 scan codes and plays the sound
// card on the audio device. Pause, single-frame step, fast-forward and mute
// are the window's own keys, as are full screen, the screenshot, the video
// and the inspector; what they did is said in a short note over the picture.
// The parts live beside it: picture_presenter (the drawing), note_overlay,
// video_toggle (Ctrl+F12), keys_to_pc, pace_stats (KESTRAVO_WINDOW_STATS),
// inspector_view.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/run/frame_pacer.h"
#include "host/run/player.h"
#include "host/run/runner.h"
#include "host/sdl/inspector_view.h"
#include "host/sdl/keys_to_pc.h"
#include "host/sdl/note_overlay.h"
#include "host/sdl/pace_stats.h"
#include "host/sdl/picture_presenter.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/video_toggle.h"

namespace host {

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
  // What a frame's step came to.
  enum class Step { shown_or_not, program_ended, powered_off };

  Window(const ProgramInfo& program, SDL_Window* window,
         std::unique_ptr<PicturePresenter> presenter);
  // Plugs the window's sinks into the player, opens the sound, starts
  // loading the video module.
  void start(Player& player, const RunOptions& options);
  // Runs a frame; plays its sound and shows it when the pace lets it.
  Step play_frame(Player& player);
  // The program ended: the DOS screen stays, a key closes the window.
  void program_ended(Player& player);
  // Waits for the host's clock and shows the frame, unless the host is too late.
  void pace_and_show(const PlayedFrame& played, bool stepped, double frames_per_second);
  // Ends the run: switches the PC off, finishes the files; the exit status.
  int finish(Player& player);

  // The frame on screen drawn again (window exposed, the note changed).
  void draw_again();
  void handle_events(Player& player);
  void handle_key(const SDL_KeyboardEvent& key, Player& player);
  bool handle_window_key(SDL_Scancode scancode, const SDL_KeyboardEvent& key, Player& player);
  void set_paused(bool paused);
  void set_fast_forward(bool on);
  void toggle_mute();
  void toggle_inspector();
  void update_title();
  // A note for a moment over the picture ("Screenshot saved as ...").
  void note(std::string text);
  // Draws the picture again when the note to show has changed.
  void refresh_note();
  void toggle_fullscreen();
  void save_screenshot(Player& player);
  void toggle_video(Player& player);
  // Says how a stopped video ended once it is finished; with `wait`, waits.
  void end_stopped_video(Player& player, bool wait);
  std::string capture_name(const std::string& folder, const char* extension) const;

  // Closes the window and SDL's video, last: after all drawn in it.
  struct WindowCloser {
    void operator()(SDL_Window* window) const;
  };

  std::string program_name_;
  std::unique_ptr<SDL_Window, WindowCloser> window_;
  std::unique_ptr<PicturePresenter> presenter_;
  const pc::Frame* shown_ = nullptr;  // the frame on screen, valid until the next step
  SdlAudio audio_;
  bool audio_open_ = false;
  std::unique_ptr<InspectorView> inspector_;  // F9, made when the run starts
  NoteOverlay notes_;
  VideoToggle video_;
  FramePacer pacer_;
  std::optional<PaceStats> stats_;  // KESTRAVO_WINDOW_STATS=1

  bool program_running_ = true;
  bool closed_ = false;
  bool key_after_end_ = false;
  bool paused_ = false;
  bool step_once_ = false;     // one frame while paused
  bool fast_forward_ = false;  // held: unpaced, sound muted
  bool muted_ = false;

  KeysToPc keys_to_pc_;
  std::set<SDL_Scancode> host_keys_;  // the window's own keys down, kept from the PC
};

}  // namespace host
