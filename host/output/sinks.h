// The outputs a run's options name, each a sink of its own: shots, every
// frame as PNG files, a video, a WAV of the sound, the port-write trace, the
// machine's state at the end; and the program's console on the host's.
// open_outputs() makes them all from the options, checked before the
// program starts.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/output/frame_saver.h"
#include "host/output/output_paths.h"
#include "host/output/video_writer.h"
#include "host/output/wav_writer.h"
#include "host/run/player.h"
#include "host/run/run_options.h"
#include "host/run/sink.h"
#include "platform/core/machine.h"
#include "platform/core/trace.h"

namespace host {

// What the program writes to its standard output, on the host's as it is
// written (in UTF-8, DOS's CR LF as LF), and a run-time error explained in
// one line on standard error when the program ends with one.
class ConsoleEcho : public Sink {
 public:
  ConsoleEcho(pc::Machine& machine, std::string program_name);
  void take(const PlayedFrame& step) override;
  void program_done(pc::Machine& machine, const RunResult& result) override;

 private:
  void echo();

  pc::Machine& machine_;
  std::string program_name_;
  std::size_t echoed_ = 0;  // bytes of the program's standard output
};

// --shot N:FILE.png: displayed frame N, at the card's dots or 4:3 at a size.
class ShotFiles : public Sink {
 public:
  // `aspect`: 4:3 at width x height, as the screen shows it.
  ShotFiles(std::vector<Shot> shots, bool aspect, int width, int height);
  bool wants_picture(std::uint64_t frame) const override;
  void take(const PlayedFrame& step) override;
  void finish(const RunEnd& end) override;

 private:
  std::vector<Shot> shots_;
  std::vector<bool> written_;
  bool aspect_ = false;
  int width_ = 0, height_ = 0;
};

// --record DIR: every frame as DIR/frame-NNNNNN.png, compressed by worker
// threads (the host's cores but one) while the machine runs on. The first
// failed write ends the recording; the run goes on.
class FrameFolder : public Sink {
 public:
  // Makes the folder if need be; throws OutputError when it cannot be written.
  explicit FrameFolder(std::string folder);
  bool wants_picture(std::uint64_t) const override { return !failed_; }
  void take(const PlayedFrame& step) override;
  void finish(const RunEnd& end) override;

 private:
  void stop_if_failed();

  std::string folder_;
  FrameSaver saver_;
  bool failed_ = false;
};

// A video of picture and sound (--record FILE.mp4, the window's Ctrl+F12).
// A failed write closes the file with what it has; the run goes on. The
// card's frame goes to the writer as it is, no copy: its buffer is drawn into
// again only after the next frame is handed out, and the writer has read it
// by then.
//
// Lossless (--lossless, FILE.mkv), the video is the card's own dots, and its
// frames have the size of the mode they were shown in: when the mode changes
// to another size, the file ends and FILE-NNNNNN.mkv goes on from frame
// NNNNNN, at that mode's size and rate.
class VideoRecording : public Sink {
 public:
  // Opens the file for frames at the rate of the mode the card shows now;
  // throws OutputError when it cannot be made.
  // Without `open_waits` the file is begun while the run goes on (see
  // VideoSettings::open_waits), and a failure to begin it ends the video at
  // the next frame.
  VideoRecording(const std::string& path, int width, int height, const pc::Vga& vga,
                 bool lossless = false, bool open_waits = true);
  bool wants_picture(std::uint64_t) const override { return writer_ != nullptr; }
  void take(const PlayedFrame& step) override;
  // The sound after the last frame is not part of the video: its length is
  // the pictures'.
  void finish(const RunEnd& end) override;
  // Whether the video ended before the run did, a write or the file's
  // beginning having failed (which was said then).
  bool ended_early() const { return ended_early_; }

 private:
  // A writer for frames of width x height at the mode's rate now.
  std::unique_ptr<VideoWriter> open(const std::string& path, int width, int height,
                                    std::string& error) const;
  void stop(const std::string& error);

  std::string path_;
  int width_ = 0, height_ = 0;  // the frames' size in a lossless video
  bool lossless_ = false;
  bool open_waits_ = true;
  bool ended_early_ = false;
  const pc::Vga& vga_;
  std::unique_ptr<VideoWriter> writer_;
};

// --wav FILE: the card's output, as long as the run. A failed write or the
// format's size limit ends the file there, said once; the run goes on.
class WavRecording : public Sink {
 public:
  WavRecording(const std::string& path, std::uint64_t max_data_bytes);
  void take(const PlayedFrame& step) override;
  void finish(const RunEnd& end) override;

 private:
  void write(const std::vector<SoundBlock>& sound);
  void say_if_ended();

  WavWriter wav_;
  bool said_ = false;
};

// --trace FILE: one line per port write, BIOS or DOS call, stamped with the
// frame, scan line and dot; --trace-ports keeps some ports' lines only.
class TraceFile : public Sink {
 public:
  TraceFile(const std::string& path, std::vector<std::uint16_t> ports, pc::Machine& machine);
  ~TraceFile() override;
  void finish(const RunEnd& end) override;

 private:
  void write(const pc::BusEvent& event);
  // The lines gathered, to the disk; false (said once) when that failed.
  bool write_pending();
  void stop_listening();

  std::string path_;
  std::vector<std::uint16_t> ports_;  // empty: every port
  pc::Machine& machine_;
  WholeFile file_;
  bool open_ = false;  // lines still go to the file
  // Whole lines not yet written: the first pending_bytes_.
  std::vector<char> pending_ = std::vector<char>(std::size_t(1) << 16);
  std::size_t pending_bytes_ = 0;
  std::uint64_t written_bytes_ = 0;  // what reached the disk
  // "frame line " of the last line written: its first stamp_bytes_.
  std::array<char, 48> stamp_{};
  std::size_t stamp_bytes_ = 0;
  std::uint64_t stamp_frame_ = ~std::uint64_t(0);
  int stamp_line_ = -1;
  bool listening_ = false;
};

// --dump FILE: the machine's state as JSON when the program has ended.
class DumpFile : public Sink {
 public:
  DumpFile(std::string path, const pc::Machine& machine);
  void program_done(pc::Machine& machine, const RunResult& result) override;

 private:
  std::string path_;
  pc::FarPtr vector_09_at_boot_;
};

// --keys-out FILE without the window: the run's key script, written at the end.
class KeyScriptFile : public Sink {
 public:
  KeyScriptFile(std::string path, std::vector<KeyEvent> keys);
  void finish(const RunEnd& end) override;

 private:
  std::string path_;
  std::vector<KeyEvent> keys_;
};

// A key script as a file, one item a line, written whole or not at all;
// `left_out` counts the keys a script has no name for.
bool write_key_script(const std::string& path, const std::vector<KeyEvent>& events, int& left_out,
                      std::string& error);

// Checks every output the options name, before any is made: each path can
// be written, and no two outputs share a file. Throws OutputError for the
// first problem.
void check_outputs(const RunOptions& options);

// Every output the options name, opened in a fixed order on the switched-on
// PC, once check_outputs() has passed; throws OutputError for the first that
// cannot be (nothing of the run has happened then, and no path has changed).
std::vector<std::unique_ptr<Sink>> open_outputs(const RunOptions& options, pc::Machine& machine);

// A switched-on PC for the run with every output the options name plugged
// in, and the console echo, as the headless runner and the window start
// it; null when the data folder or an output cannot be used, which is said
// on standard error (a usage error).
std::unique_ptr<Player> switch_on_with_outputs(const RunOptions& options,
                                               const ProgramInfo& program);

}  // namespace host
