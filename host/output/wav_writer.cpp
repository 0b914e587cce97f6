#include "host/output/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

constexpr std::size_t kHeaderBytes = 44;
// Samples go to the disk in blocks this large, and the sizes follow each.
constexpr std::size_t kBufferBytes = 64 * 1024;
// A stream's sizes: unknown.
constexpr std::uint64_t kUnknownSize = 0xFFFFFFFFu;

void put_le(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = std::uint8_t(value >> (8 * i));
}

std::array<std::uint8_t, kHeaderBytes> header_for(int rate, std::uint64_t riff_bytes,
                                                  std::uint64_t data_bytes) {
  std::array<std::uint8_t, kHeaderBytes> header{};
  std::uint8_t* at = header.data();
  std::memcpy(at, "RIFF", 4);
  put_le(at + 4, riff_bytes, 4);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  put_le(at + 16, 16, 4);                       // format chunk size
  put_le(at + 20, 1, 2);                        // PCM
  put_le(at + 22, 1, 2);                        // mono
  put_le(at + 24, std::uint32_t(rate), 4);      // samples per second
  put_le(at + 28, std::uint32_t(rate) * 2, 4);  // bytes per second
  put_le(at + 32, 2, 2);                        // bytes per sample frame
  put_le(at + 34, 16, 2);                       // bits per sample
  std::memcpy(at + 36, "data", 4);
  put_le(at + 40, data_bytes, 4);
  return header;
}

// "4 GiB", or the bytes of a smaller limit.
std::string size_text(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t(1) << 30)) {
    return std::to_string((bytes + (std::uint64_t(1) << 29)) >> 30) + " GiB";
  }
  return std::to_string(bytes) + " bytes";
}

// "27 h 3 min", "12.5 s".
std::string duration_text(double seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%d h %d min", int(seconds / 3600), int(seconds / 60) % 60);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  }
  return text;
}

}  // namespace

WavWriter::WavWriter(std::uint64_t max_data_bytes)
    : max_data_bytes_(std::min(max_data_bytes, kMaxDataBytes) & ~std::uint64_t(1)) {}

WavWriter::~WavWriter() {
  std::string ignored;
  close(ignored);
}

bool WavWriter::open(const std::string& path, std::string& error) {
  if (!file_.open(path, error)) return false;
  fd_ = file_.descriptor();
  path_ = path;
  struct stat status {};
  stream_ = ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode);
  buffer_.reserve(kBufferBytes);
  // A stream's header names the rate, which comes with the first samples.
  if (stream_) return true;
  // A file starts as one of no sound; its sizes and rate follow the samples.
  const auto header = header_for(kSilentRateHz, 36, 0);
  int failure = 0;
  if (!write_all(header.data(), header.size(), failure)) {
    error = path + ": " + std::strerror(failure);
    file_.discard();
    fd_ = -1;
    return false;
  }
  return true;
}

bool WavWriter::write_all(const std::uint8_t* bytes, std::size_t size, int& error_number) {
  while (size > 0) {
    const ssize_t done =
        stream_ ? write_some(fd_, bytes, size) : ::pwrite(fd_, bytes, size, off_t(file_bytes_));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error_number = done < 0 ? errno : ENOSPC;
      return false;
    }
    file_bytes_ += std::uint64_t(done);
    bytes += done;
    size -= std::size_t(done);
  }
  return true;
}

void WavWriter::write_sizes() {
  const std::uint64_t data =
      file_bytes_ > kHeaderBytes ? (file_bytes_ - kHeaderBytes) & ~std::uint64_t(1) : 0;
  const auto header = header_for(rate_hz_ ? rate_hz_ : kSilentRateHz, 36 + data, data);
  // The header's bytes are on the disk already: writing them again takes no room.
  if (::pwrite(fd_, header.data(), header.size(), 0) != ssize_t(header.size()) && error_.empty()) {
    error_ = path_ + ": " + std::strerror(errno);
  }
}

void WavWriter::write_stream_header() {
  stream_header_ = true;
  const auto header = header_for(rate_hz_ ? rate_hz_ : kSilentRateHz, kUnknownSize, kUnknownSize);
  int failure = 0;
  if (!write_all(header.data(), header.size(), failure)) fail(failure);
}

void WavWriter::fail(int error_number) {
  write_failed_ = true;
  if (error_.empty()) error_ = path_ + ": " + std::strerror(error_number);
  if (stream_ || file_bytes_ < kHeaderBytes) return;
  // What reached the disk stays, its last sample whole, under sizes that say so.
  file_bytes_ = kHeaderBytes + ((file_bytes_ - kHeaderBytes) & ~std::uint64_t(1));
  if (::ftruncate(fd_, off_t(file_bytes_)) != 0) {
    // Left longer: the sizes written next still say how much is whole.
  }
  write_sizes();
}

void WavWriter::flush() {
  if (buffer_.empty() || fd_ < 0 || !error_.empty()) {
    buffer_.clear();
    return;
  }
  int failure = 0;
  const bool written = write_all(buffer_.data(), buffer_.size(), failure);
  buffer_.clear();
  if (!written) return fail(failure);
  if (!stream_) write_sizes();
}

void WavWriter::write_samples(const std::int16_t* samples, std::size_t count) {
  if (fd_ < 0 || !error_.empty() || count == 0) return;
  if (stream_ && !stream_header_) write_stream_header();
  for (std::size_t i = 0; i < count && error_.empty(); ++i) {
    // A stream's sizes are unknown anyway: only a file stops at the limit.
    if (!stream_ && data_bytes_ + 2 > max_data_bytes_) {
      flush();
      if (error_.empty()) {
        error_ = path_ + ": the WAV format holds at most " + size_text(max_data_bytes_) +
                 " of sound (" + duration_text(double(max_data_bytes_) / 2 / rate_hz_) +
                 " here); the sound after that is not in the file";
      }
      return;
    }
    const std::uint16_t sample = std::uint16_t(samples[i]);
    buffer_.push_back(std::uint8_t(sample));
    buffer_.push_back(std::uint8_t(sample >> 8));
    data_bytes_ += 2;
    if (buffer_.size() >= kBufferBytes) flush();
  }
}

void WavWriter::write(const std::int16_t* samples, std::size_t count, int rate_hz) {
  if (fd_ < 0 || !error_.empty() || count == 0 || rate_hz <= 0) return;
  if (rate_hz_ == 0) {
    rate_hz_ = rate_hz;
    conversion_.emplace(rate_hz);
  }
  // Everything passes the resampler, so that a change of rate has no seam.
  converted_.clear();
  conversion_->convert(samples, count, rate_hz, converted_);
  write_samples(converted_.data(), converted_.size());
}

void WavWriter::pad_with_silence_to(double seconds) {
  if (fd_ < 0) return;
  if (rate_hz_ == 0) rate_hz_ = kSilentRateHz;
  const double wanted = seconds * rate_hz_;
  static constexpr std::int16_t kZeros[1024] = {};
  while (double(sample_count()) + 1 <= wanted && error_.empty()) {
    const double missing = wanted - double(sample_count());
    write_samples(kZeros, std::size_t(std::min<double>(missing, std::size(kZeros))));
  }
}

bool WavWriter::close(std::string& error) {
  if (fd_ >= 0) {
    flush();
    if (stream_ && !stream_header_ && error_.empty()) write_stream_header();
    // The final sizes, with the rate of the first samples.
    if (!stream_) write_sizes();
    fd_ = -1;
    // A file cut short by a failed write does not replace one that was
    // there; one at the format's limit is whole, as far as a WAV goes.
    if (write_failed_) {
      file_.settle_unfinished();
    } else if (std::string failure; !file_.commit(failure) && error_.empty()) {
      error_ = failure;
    }
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
