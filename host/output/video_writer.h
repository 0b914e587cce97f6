// A recording of the show as a video file with sound, through FFmpeg's
// libraries. The container follows the file's extension: .mp4 (H.264 + AAC),
// .mkv (H.264 + FLAC), .webm (VP8 + Opus), with fallbacks where FFmpeg lacks
// one (MPEG-4 part 2, AAC, VP9, Vorbis). Frames of any size are shown 4:3 at
// one output size, enlarged sharply: whole-number nearest-neighbour first, then
// an area filter for the rest. A lossless recording (.mkv only) keeps the
// card's exact dots instead: FFV1 at the frames' own size, FLAC sound, and a
// display aspect of 4:3 for players. Picture times come from the frame count
// at the mode's exact rate, sound times from the sample count, so the two stay
// in step.
//
// FFmpeg's libraries are in a module of their own (host/run/modules.h),
// loaded when the first video is opened. The work is off the caller's
// thread: converter threads scale each frame, a band each, into one of a few
// frames of the encoder's own, an encoder thread encodes picture and sound
// and writes the file, and the encoder has threads of its own from the
// host's cores. A WebM's picture is encoded in runs of frames, each from a
// key frame, by a few encoders of one thread each side by side, and written
// in order. A lossless video's frames are all key frames, each encoded
// whole by one of a few encoders side by side and written in order; a frame
// with the dots of the one before is written as that one's packet again.
// All these threads run at a lower priority than the caller's (the encoders
// are opened on the encoder thread, so their own threads inherit it). The
// caller waits only when every frame is in use, so memory stays bounded and
// a slow encoder holds the run back instead of losing frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

struct VideoSettings {
  std::string path;
  // The picture's size; a lossless recording's is the frames' own.
  int width = 1280, height = 960;
  // The frame rate as an exact fraction: dot clock / (dots per line * lines).
  int fps_num = 25175000, fps_den = 800 * 449;
  // The sound track's rate (the nearest the encoder takes); 0: no sound track.
  int sample_rate_hz = 48000;
  // The card's dots as they are, losslessly (the path must end in .mkv).
  bool lossless = false;
  // Whether open() waits until the encoders are open and the file is begun
  // (tens of milliseconds), so that a failure is told there. Without, it
  // returns at once: frames given meanwhile are kept (copies) until the
  // file is begun, and a failure to begin it is told by add_frame() or
  // close(). The window starts a video so, the picture going on.
  bool open_waits = true;
};

// What is wrong with a video size (odd, below 16 or above 4096), or empty.
std::string video_size_problem(int width, int height);
// Checks before a run: known container (.mkv for a lossless one), even size
// of 16 to 4096, writable folder.
bool check_video_path(const std::string& path, int width, int height, std::string& error,
                      bool lossless = false);

class VideoWriter {
 public:
  // Checks the settings and opens the file; FFmpeg's libraries are loaded
  // the first time.
  static std::unique_ptr<VideoWriter> open(const VideoSettings& settings, std::string& error);
  virtual ~VideoWriter() = default;  // closes the file if close() was not called

  // A frame of 0x00RRGGBB pixels, rows `width` apart (a lossless recording
  // takes frames of its own size only). The dots are read after the call
  // returns: they must stay where they are, unchanged, until the next
  // add_frame() or close() is called, as the card's last frame does (its
  // buffer is drawn into again only after the next frame is handed out).
  // False once writing failed.
  virtual bool add_frame(const std::uint32_t* pixels, int width, int height) = 0;
  // Mono 16-bit sound at the card's rate, which may change between calls.
  virtual bool add_sound(const std::int16_t* samples, std::size_t count, int rate_hz) = 0;
  // Pads the sound with silence to the picture's length and finishes the file.
  virtual bool close(std::string& error) = 0;
  // The first failure, empty while all is well.
  virtual std::string error() const = 0;
};

}  // namespace host
