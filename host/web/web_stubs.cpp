// What the player links for files the web build does not write: the page
// shows frames and plays sound itself, and a browser tab has no host folder
// to put a PNG or WAV in. The player asks for these only when a run's
// options name such a file, which the page never does.
#include "host/png_writer.h"
#include "host/wav_writer.h"

namespace host {

bool write_png(const std::string& path, const pc::Frame&, std::string& error) {
  error = path + ": the web build writes no PNG files";
  return false;
}

bool read_png(const std::string& path, pc::Frame&, std::string& error) {
  error = path + ": the web build reads no PNG files";
  return false;
}

WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, std::string& error) {
  error = path + ": the web build writes no WAV files";
  return false;
}

// Never opened: the samples go nowhere.
void WavWriter::write(const std::int16_t*, std::size_t, int) {}
void WavWriter::pad_with_silence_to(double) {}
bool WavWriter::close(std::string&) { return true; }

}  // namespace host
