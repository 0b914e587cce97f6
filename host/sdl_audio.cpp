#include "sdl_audio.h"

#include <algorithm>

namespace host {

namespace {

// Latency: the queue is topped up to two frames when it runs low, and cut
// back when it has grown far beyond that (the host stalled, then caught up).
constexpr double kTargetFrames = 2.0;
constexpr double kLowFrames = 1.0;
constexpr double kHighFrames = 16.0;

}  // namespace

SdlAudio::~SdlAudio() {
  if (stream_) SDL_FreeAudioStream(stream_);
  if (device_) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::open(double frames_per_second, std::string& error) {
  frames_per_second_ = frames_per_second;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  subsystem_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = 48000;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;  // about half a frame: the callback side stays short
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device_spec_, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (!device_) {
    error = SDL_GetError();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

std::uint32_t SdlAudio::bytes_for_frames(double frames) const {
  const std::uint32_t frame_bytes =
      std::uint32_t(SDL_AUDIO_BITSIZE(device_spec_.format) / 8) * device_spec_.channels;
  return std::uint32_t(frames / frames_per_second_ * device_spec_.freq) * frame_bytes;
}

void SdlAudio::queue_converted() {
  for (;;) {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) return;
    buffer_.resize(std::size_t(available));
    const int got = SDL_AudioStreamGet(stream_, buffer_.data(), available);
    if (got <= 0) return;
    SDL_QueueAudio(device_, buffer_.data(), std::uint32_t(got));
  }
}

void SdlAudio::push(const std::int16_t* samples, std::size_t count, int rate_hz) {
  if (!device_ || count == 0 || rate_hz <= 0) return;
  if (rate_hz != stream_from_hz_) {
    if (stream_) {  // what the old rate left in the stream is played first
      SDL_AudioStreamFlush(stream_);
      queue_converted();
      SDL_FreeAudioStream(stream_);
    }
    stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 1, rate_hz, device_spec_.format,
                                 device_spec_.channels, device_spec_.freq);
    stream_from_hz_ = stream_ ? rate_hz : 0;
    if (!stream_) return;
  }
  SDL_AudioStreamPut(stream_, samples, int(count * sizeof(std::int16_t)));
}

void SdlAudio::pump() {
  if (!device_ || !stream_) return;
  queue_converted();
  const std::uint32_t queued = SDL_GetQueuedAudioSize(device_);
  if (queued > bytes_for_frames(kHighFrames)) {
    SDL_ClearQueuedAudio(device_);
  } else if (queued < bytes_for_frames(kLowFrames)) {
    // The card fell behind the device: silence now rather than a click later.
    buffer_.assign(bytes_for_frames(kTargetFrames) - queued, device_spec_.silence);
    SDL_QueueAudio(device_, buffer_.data(), std::uint32_t(buffer_.size()));
  }
}

}  // namespace host
