// The sound card's output on the host's audio device. Samples come in at the
// card's rate; an SDL audio stream converts them to the device's rate and
// format, and once a frame the converted sound is queued on the device.
//
// SDL 2's stream converts in packets of a few hundred input samples, so part
// of the sound is always held back inside it. The latency kept is two frames
// on top of the most it has been seen to hold: the device queue never runs
// dry between packets.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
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
  // Called once per displayed frame: the converted sound to the device.
  void pump();
  // Paused, the device stops at once and what it had queued is dropped.
  void set_paused(bool paused);
  // How many frames of sound, queued and held in the stream, there are
  // beyond the latency kept (negative: fewer); nullopt while none has come.
  std::optional<double> queue_error_frames() const;

 private:
  void queue_converted();
  double device_frames(double bytes) const;  // in displayed frames
  double held_in_stream_frames() const;
  double target_frames() const;

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec device_spec_{};
  double frames_per_second_ = 70.0;
  SDL_AudioStream* stream_ = nullptr;
  int stream_from_hz_ = 0;
  std::uint64_t stream_samples_in_ = 0;  // card samples put into the stream
  std::uint64_t stream_bytes_out_ = 0;   // device bytes taken out of it
  double most_held_frames_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace host
