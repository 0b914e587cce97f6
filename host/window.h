// The window front end (SDL2): the frames scaled to 4:3, virtual time paced
// to real time at the VGA's frame rate, host keys as set-1 scan codes, and
// the sound card on the audio device.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/core/machine.h"
#include "platform/vga/vga.h"
#include "runner.h"
#include "sdl_audio.h"

namespace host {

class Window {
 public:
  // Opens the window; nullptr with a message when there is no display.
  static std::unique_ptr<Window> open(const RunOptions& options, const ProgramInfo& program,
                                      std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The PC whose keyboard gets the host's keys.
  void attach(pc::Machine& machine) { machine_ = &machine; }
  // Starts the audio device; false with a message when it cannot.
  bool open_audio(double frames_per_second, std::string& error);
  SdlAudio& audio() { return audio_; }

  // Shows a finished frame, waits for its moment in real time and handles
  // the host's events. While the program runs, closing the window switches
  // the PC off (PowerOff with status 0).
  void show_frame(const pc::Frame& frame);
  // After the program: keeps time running on the DOS screen until a key is
  // pressed or the window is closed.
  void show_until_key_or_close();

 private:
  Window(const ProgramInfo& program, SDL_Window* window, SDL_Renderer* renderer);
  void present(const pc::Frame& frame);
  void pace(const pc::Frame& frame);
  void handle_events(const pc::Frame& frame);
  void handle_key(const SDL_KeyboardEvent& key, const pc::Frame& frame);
  void release_held_keys();
  void toggle_fullscreen();
  void save_screenshot(const pc::Frame& frame);

  std::string program_name_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  pc::Machine* machine_ = nullptr;
  SdlAudio audio_;
  bool audio_open_ = false;

  bool program_running_ = true;
  bool closed_ = false;
  bool key_after_end_ = false;
  std::set<SDL_Scancode> held_keys_;  // sent to the PC as down
  std::set<SDL_Scancode> host_keys_;  // down and kept from the PC (F11, F12, Alt+Enter)

  // Real time of frame `paced_frame_`'s deadline, in performance-counter units.
  bool pacing_started_ = false;
  std::uint64_t paced_frame_ = 0;
  double paced_counter_ = 0;
  double paced_fps_ = 0;
};

}  // namespace host
