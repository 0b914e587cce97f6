// The sound card's output as a WAV file: 16-bit PCM mono at the rate of the
// first samples. Samples that come at another rate later are converted to it
// with SDL's audio stream.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

class WavWriter {
 public:
  // The rate written when no sample came at all.
  static constexpr int kSilentRateHz = 22050;

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, std::string& error);
  void write(const std::int16_t* samples, std::size_t count, int rate_hz);
  // Appends silence until the file lasts `seconds` (no card, or a silent one).
  void pad_with_silence_to(double seconds);
  // Writes what a conversion still holds and fixes up the RIFF sizes.
  bool close(std::string& error);

  int rate_hz() const { return rate_hz_; }
  std::uint32_t sample_count() const { return data_bytes_ / 2; }

 private:
  void write_header();
  void write_samples(const std::int16_t* samples, std::size_t count);
  void finish_conversion();
  // Writes what the conversion has ready, up to `limit` samples in all.
  void drain_conversion(std::uint64_t limit);

  std::FILE* file_ = nullptr;
  std::string path_;
  int rate_hz_ = 0;  // the file's rate: that of the first samples
  std::uint32_t data_bytes_ = 0;
  bool write_failed_ = false;
  SDL_AudioStream* conversion_ = nullptr;
  int conversion_from_hz_ = 0;
  std::uint64_t conversion_read_ = 0;     // samples put into the conversion
  std::uint64_t conversion_written_ = 0;  // samples it gave to the file
  std::vector<std::int16_t> converted_;
};

}  // namespace host
