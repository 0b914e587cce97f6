// The sound card's output on the host's audio device. Samples come in at the
// card's rate; an SDL audio stream converts them to the device's rate and
// format, and once a frame the converted sound is queued on the device,
// keeping about two frames queued.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SdlAudio {
 public:
  SdlAudio() = default;
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the default device; false with a message when there is none.
  bool open(double frames_per_second, std::string& error);
  void push(const std::int16_t* samples, std::size_t count, int rate_hz);
  // Called once per displayed frame, after the frame's real-time deadline.
  void pump();

 private:
  void queue_converted();
  std::uint32_t bytes_for_frames(double frames) const;

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec device_spec_{};
  double frames_per_second_ = 70.0;
  SDL_AudioStream* stream_ = nullptr;
  int stream_from_hz_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace host
