// The window's video, Ctrl+F12: a VideoRecording plugged into the player
// while it records. FFmpeg's libraries (the video module) are loaded on a
// thread of their own as the show starts, so that Ctrl+F12 starts at once
// instead of stopping the picture while they load; a stopped video is
// finished on a thread of its own, as its last frames take tens of
// milliseconds to encode, which the picture does not wait for.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "host/run/player.h"

namespace host {

class VideoRecording;

class VideoToggle {
 public:
  explicit VideoToggle(std::string program_name) : program_name_(std::move(program_name)) {}
  ~VideoToggle();
  VideoToggle(const VideoToggle&) = delete;
  VideoToggle& operator=(const VideoToggle&) = delete;

  void load_module_meanwhile();
  bool recording() const { return video_ != nullptr; }
  // The video recording, or the one recorded last.
  const std::string& path() const { return path_; }

  // Starts a video into `path`; returns the note that says so, or why not.
  std::string start(Player& player, const std::string& path);
  // Takes the video out of the player and finishes it beside the show (a
  // video stopped before and not yet ended is waited for first).
  void stop(Player& player);
  // Once the stopped video is finished (with `wait`, waits for that):
  // says how it ended and returns the note to show; empty while none ended.
  std::string end_stopped(Player& player, bool wait);
  // The run is over: the player finishes a video still recording.
  void forget_recording() { video_ = nullptr; }

 private:
  struct Stopped {
    std::unique_ptr<Sink> sink;
    const VideoRecording* video = nullptr;  // the sink
    std::string path;
    std::atomic<bool> done = false;
    std::thread thread;
    ~Stopped() {
      if (thread.joinable()) thread.join();
    }
  };

  std::string program_name_;
  std::thread module_loader_;
  VideoRecording* video_ = nullptr;  // plugged into the player while recording
  std::string path_;
  std::unique_ptr<Stopped> stopped_;
};

// The key script beside a video: NAME-FRAME.keys for NAME-FRAME.mp4.
std::string key_script_beside(const std::string& video_path);

}  // namespace host
