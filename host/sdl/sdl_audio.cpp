#include "sdl_audio.h"

#include <algorithm>

namespace host {

namespace {

// The latency kept beyond what the stream holds back, and the bounds of the
// device queue: topped up with silence below the low mark (the host fell
// behind), cleared above the high one (it stalled, then caught up).
constexpr double kTargetFrames = 2.0;
constexpr double kLowFrames = 0.5;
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
  wanted.samples = 512;  // under a frame: the device takes the queue in small steps
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &device_spec_, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (!device_) {
    error = SDL_GetError();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

double SdlAudio::device_frames(double bytes) const {
  const double frame_bytes = double(SDL_AUDIO_BITSIZE(device_spec_.format) / 8) *
                             device_spec_.channels * device_spec_.freq / frames_per_second_;
  return bytes / frame_bytes;
}

double SdlAudio::held_in_stream_frames() const {
  const double bytes_in = double(stream_samples_in_) * device_spec_.freq / stream_from_hz_ *
                          (SDL_AUDIO_BITSIZE(device_spec_.format) / 8) * device_spec_.channels;
  return std::max(0.0, device_frames(bytes_in - double(stream_bytes_out_)));
}

double SdlAudio::target_frames() const { return kTargetFrames + most_held_frames_; }

void SdlAudio::queue_converted() {
  for (;;) {
    const int available = SDL_AudioStreamAvailable(stream_);
    if (available <= 0) return;
    buffer_.resize(std::size_t(available));
    const int got = SDL_AudioStreamGet(stream_, buffer_.data(), available);
    if (got <= 0) return;
    SDL_QueueAudio(device_, buffer_.data(), std::uint32_t(got));
    stream_bytes_out_ += std::uint64_t(got);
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
    stream_samples_in_ = 0;
    stream_bytes_out_ = 0;
    if (!stream_) return;
  }
  SDL_AudioStreamPut(stream_, samples, int(count * sizeof(std::int16_t)));
  stream_samples_in_ += count;
}

std::optional<double> SdlAudio::queue_error_frames() const {
  if (!device_ || !stream_) return std::nullopt;
  return device_frames(SDL_GetQueuedAudioSize(device_)) + held_in_stream_frames() - target_frames();
}

void SdlAudio::pump() {
  if (!device_ || !stream_) return;
  queue_converted();
  most_held_frames_ = std::max(most_held_frames_, held_in_stream_frames());
  const double queued = device_frames(SDL_GetQueuedAudioSize(device_));
  if (queued > kHighFrames + target_frames()) {
    SDL_ClearQueuedAudio(device_);
  } else if (queued < kLowFrames) {
    // The device is about to run dry: silence now rather than a click later,
    // enough to bring the sound back to the latency kept.
    const double missing = target_frames() - held_in_stream_frames() - queued;
    const double frame_bytes =
        double(SDL_AUDIO_BITSIZE(device_spec_.format) / 8) * device_spec_.channels;
    const std::size_t samples =
        std::size_t(std::max(0.0, missing) / frames_per_second_ * device_spec_.freq);
    buffer_.assign(samples * std::size_t(frame_bytes), device_spec_.silence);
    SDL_QueueAudio(device_, buffer_.data(), std::uint32_t(buffer_.size()));
  }
}

void SdlAudio::set_paused(bool paused) {
  if (!device_) return;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  if (paused) SDL_ClearQueuedAudio(device_);
}

}  // namespace host
