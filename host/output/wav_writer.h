// The sound card's output as a WAV file: 16-bit PCM mono at the rate of the
// first samples. Samples that come at another rate later are converted to it
// by the resampler the window's sound uses.
//
// The file takes the place of the one at its path when it is closed
// (a WholeFile); until then the old one stays. The file's header is right at
// every moment it can be: each time a block of
// samples reaches the disk the sizes are written again, and after a failed
// write they are those of what reached the disk. A file that is not a
// regular file (a pipe, a FIFO, /dev/stdout) cannot be written again at its
// start: it gets the header of a stream, with its sizes unknown (FFFFFFFFh,
// as sox and FFmpeg write to a pipe), and has no size limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/output/audio_resampler.h"
#include "host/output/output_paths.h"

namespace host {

class WavWriter {
 public:
  // The rate written when no sample came at all.
  static constexpr int kSilentRateHz = 22050;
  // The most sound a WAV file holds: the RIFF size (36 + data bytes) is a
  // 32-bit number. Even, so that the last sample is whole.
  static constexpr std::uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) & ~1ull;

  // `max_data_bytes`: where the file ends (the format's limit; tests set less).
  explicit WavWriter(std::uint64_t max_data_bytes = kMaxDataBytes);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, std::string& error);
  void write(const std::int16_t* samples, std::size_t count, int rate_hz);
  // Appends silence until the file lasts `seconds` (no card, or a silent one).
  void pad_with_silence_to(double seconds);
  // Writes what is buffered and the final sizes, and closes the file. False
  // with the first problem in `error` when the file does not hold all the
  // sound it was given.
  bool close(std::string& error);

  // The first problem, once there is one: a write that failed, or the size
  // limit reached. Nothing is written after it.
  const std::string& error() const { return error_; }

  int rate_hz() const { return rate_hz_; }
  std::uint64_t sample_count() const { return data_bytes_ / 2; }

 private:
  void write_samples(const std::int16_t* samples, std::size_t count);
  void write_stream_header();
  // Writes the buffer out; on a failure keeps what reached the disk.
  void flush();
  // The sizes of what reached the disk, at the file's start (a regular file).
  void write_sizes();
  void fail(int error_number);
  bool write_all(const std::uint8_t* bytes, std::size_t size, int& error_number);

  const std::uint64_t max_data_bytes_;
  WholeFile file_;  // in place of the one at the path once closed
  int fd_ = -1;     // the file's, while it is written
  std::string path_;
  bool stream_ = false;               // not a regular file: no seeking back
  bool stream_header_ = false;        // a stream's header has been written
  int rate_hz_ = 0;                   // the file's rate: that of the first samples
  std::uint64_t data_bytes_ = 0;      // the sound given, as bytes
  std::uint64_t file_bytes_ = 0;      // what reached the disk, header included
  std::vector<std::uint8_t> buffer_;  // samples on their way to the disk
  std::string error_;
  bool write_failed_ = false;                 // a write failed (not the size limit)
  std::optional<AudioResampler> conversion_;  // to rate_hz_, once it is known
  std::vector<std::int16_t> converted_;
};

}  // namespace host
