/*
 * Switches a video recording on and off while the show goes on. start() hands a recording to the
 * player and keeps only a pointer to it; stop() takes it back out and lets a thread finish it.
 * end_stopped() later joins that thread, has the player report problems and returns the note to
 * show.
 */
#include "host/sdl/video_toggle.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "host/output/sinks.h"
#include "host/run/messages.h"
#include "host/run/modules.h"

namespace host {

VideoToggle::~VideoToggle() {
  // Destroying a std::thread that is still joinable would terminate the program.
  if (module_loader_.joinable()) module_loader_.join();
}

void VideoToggle::load_module_meanwhile() {
  module_loader_ = load_module_in_background(kVideoModule);
}

std::string VideoToggle::start(Player& player, const std::string& path) {
  path_ = path;
  try {
    // Begun beside the show: opening the encoder takes tens of milliseconds.
    video_ = &player.plug(std::make_unique<VideoRecording>(
        path_, player.options().record_width, player.options().record_height,
        player.machine().vga(), /*lossless=*/false, /*open_waits=*/false));
  } catch (const OutputError& error) {
    say(program_name_, error.message);
    return "No video: " + error.message;
  }
  std::fprintf(stderr, "%s: recording a video into %s (Ctrl+F12 stops)\n", program_name_.c_str(),
               path_.c_str());
  return "Recording " + path_ + " (Ctrl+F12 stops)";
}

void VideoToggle::stop(Player& player) {
  if (!video_) return;
  end_stopped(player, true);  // one is finished at a time (said by the caller first)
  auto stopped = std::make_unique<Stopped>();
  Player::EndNow end;
  stopped->video = video_;
  stopped->sink = player.unplug_unfinished(*std::exchange(video_, nullptr), end);
  stopped->path = path_;
  // The reference stays good because moving the unique_ptr into stopped_ leaves the Stopped object
  // where it is; `end` is a local, so it is copied.
  stopped->thread = std::thread([&video = *stopped, end] {
    const std::vector<SoundBlock> none;
    video.sink->finish({end.result, none, end.seconds});
    video.done = true;
  });
  stopped_ = std::move(stopped);
}

std::string VideoToggle::end_stopped(Player& player, bool wait) {
  if (!stopped_ || (!wait && !stopped_->done)) return {};
  stopped_->thread.join();
  // Copied, as reset() below destroys the Stopped that holds it.
  const std::string path = stopped_->path;
  // A failure is said by the player, as during the recording.
  const bool whole = player.report_problems(*stopped_->sink);
  const bool complete = whole && !stopped_->video->ended_early();
  stopped_.reset();
  if (!complete) return "The video " + path + " is incomplete";
  std::fprintf(stderr, "%s: video saved as %s\n", program_name_.c_str(), path.c_str());
  return "Video saved as " + path;
}

std::string key_script_beside(const std::string& video_path) {
  // "a/show-000120.mp4" gives "a/show-000120.keys"; without any dot, rfind returns npos and the
  // whole path is kept.
  return video_path.substr(0, video_path.rfind('.')) + ".keys";
}

}  // namespace host
