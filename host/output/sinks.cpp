#include "host/output/sinks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/inspector/inspect_outputs.h"
#include "host/output/dump.h"
#include "host/output/output_paths.h"
#include "host/output/png_writer.h"
#include "host/output/sharp_scale.h"
#include "host/run/messages.h"
#include "host/run/runtime_report.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"

namespace host {

namespace {

bool traced_port(const pc::BusEvent& event, const std::vector<std::uint16_t>& ports) {
  if (ports.empty()) return true;
  // A word written to a port reaches that port and the next.
  const bool word = event.kind == pc::BusEvent::Kind::out_word;
  const bool byte = event.kind == pc::BusEvent::Kind::out_byte;
  for (const std::uint16_t port : ports) {
    if ((byte || word) && (event.port == port || (word && event.port + 1 == port))) return true;
  }
  return false;
}

// Workers that compress a recording's PNG frames: the host's cores but the
// machine's own, at least two.
int record_threads() {
  const int cores = int(std::thread::hardware_concurrency());
  return std::max(cores - 1, 2);
}

// Throws the problem with a path, when there is one.
void check_file_path(const char* option, const std::string& path) {
  if (std::string problem = file_path_problem(path); !problem.empty()) {
    throw OutputError{option, std::move(problem)};
  }
}

}  // namespace

// --- the console ----------------------------------------------------------------------

ConsoleEcho::ConsoleEcho(pc::Machine& machine, std::string program_name)
    : machine_(machine), program_name_(std::move(program_name)) {}

void ConsoleEcho::take(const PlayedFrame&) { echo(); }

void ConsoleEcho::program_done(pc::Machine& machine, const RunResult& result) {
  echo();
  if (const auto line = runtime_error_line(machine, result, program_name_)) {
    std::fprintf(stderr, "%s\n", printable(*line).c_str());
  }
}

void ConsoleEcho::echo() {
  const std::string& output = machine_.dos().standard_output();
  if (output.size() <= echoed_) return;
  const std::string text = text_utf8(output.substr(echoed_));
  echoed_ = output.size();
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
}

// --- shots ------------------------------------------------------------------------------

ShotFiles::ShotFiles(std::vector<Shot> shots, bool aspect, int width, int height)
    : shots_(std::move(shots)),
      written_(shots_.size(), false),
      aspect_(aspect),
      width_(width),
      height_(height) {}

bool ShotFiles::wants_picture(std::uint64_t frame) const {
  return std::any_of(shots_.begin(), shots_.end(),
                     [frame](const Shot& shot) { return shot.frame == frame; });
}

void ShotFiles::take(const PlayedFrame& step) {
  if (!step.picture) return;
  const pc::Frame& frame = *step.picture;
  for (std::size_t i = 0; i < shots_.size(); ++i) {
    if (shots_[i].frame != frame.number) continue;
    written_[i] = true;
    std::string error;
    pc::Frame picture;
    const bool written = aspect_ ? picture_4_3(frame, width_, height_, picture, error) &&
                                       write_png(shots_[i].path, picture, error)
                                 : write_png(shots_[i].path, frame, error);
    if (!written) problem({"--shot", error + "; not written"});
  }
}

void ShotFiles::finish(const RunEnd& end) {
  for (std::size_t i = 0; i < shots_.size(); ++i) {
    if (written_[i]) continue;
    problem({"--shot", "frame " + std::to_string(shots_[i].frame) +
                           " was not displayed: the run ended at frame " +
                           std::to_string(end.result.frames) + "; " + shots_[i].path +
                           " not written"});
  }
}

// --- every frame as PNG files -------------------------------------------------------

FrameFolder::FrameFolder(std::string folder)
    : folder_(std::move(folder)), saver_(record_threads()) {
  namespace fs = std::filesystem;
  std::error_code fs_error;
  fs::create_directories(folder_, fs_error);
  if (!fs::is_directory(folder_, fs_error)) {
    throw OutputError{"--record", "cannot make the directory " + folder_};
  }
  if (::access(folder_.c_str(), W_OK) != 0) {
    throw OutputError{"--record", "the directory " + folder_ + " cannot be written (" +
                                      std::strerror(errno) + ")"};
  }
}

void FrameFolder::take(const PlayedFrame& step) {
  if (failed_ || !step.picture) return;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png",
                static_cast<unsigned long long>(step.picture->number));
  // Compressed and written by the saver's workers while the machine runs on.
  saver_.save((std::filesystem::path(folder_) / name).string(), *step.picture);
  stop_if_failed();
}

void FrameFolder::finish(const RunEnd&) {
  saver_.finish();
  stop_if_failed();
}

void FrameFolder::stop_if_failed() {
  if (const std::optional<std::string> error = saver_.first_error()) {
    // One message, and the recording ends there.
    problem({"--record", *error + "; this frame and the rest are not written"});
    failed_ = true;
  }
}

// --- a video ------------------------------------------------------------------------------

VideoRecording::VideoRecording(const std::string& path, int width, int height, const pc::Vga& vga,
                               bool lossless, bool open_waits)
    : path_(path),
      width_(width),
      height_(height),
      lossless_(lossless),
      open_waits_(open_waits),
      vga_(vga) {
  if (lossless_) {
    width_ = vga.displayed_dots();
    height_ = vga.displayed_lines();
  }
  std::string error;
  writer_ = open(path_, width_, height_, error);
  if (!writer_) throw OutputError{lossless_ ? "--lossless" : "--record", error};
}

std::unique_ptr<VideoWriter> VideoRecording::open(const std::string& path, int width, int height,
                                                  std::string& error) const {
  VideoSettings settings;
  settings.path = path;
  settings.width = width;
  settings.height = height;
  settings.lossless = lossless_;
  settings.open_waits = open_waits_;
  // The frame rate of the mode shown now, exactly: dot clock / dots in a frame.
  const std::int64_t frame_dots = std::int64_t(vga_.dots_per_line()) * vga_.lines_per_frame();
  settings.fps_num = int(vga_.dot_clock_hz());
  settings.fps_den = int(frame_dots);
  return VideoWriter::open(settings, error);
}

void VideoRecording::stop(const std::string& error) {
  // The recording ends here, closed with what it has.
  problem({"--record", error + "; the video ends there"});
  ended_early_ = true;
  std::string ignored;
  writer_->close(ignored);
  writer_.reset();
}

void VideoRecording::take(const PlayedFrame& step) {
  if (!writer_) return;
  const pc::Frame* picture = step.picture;
  if (lossless_ && picture && (picture->width != width_ || picture->height != height_)) {
    // Another mode: this file ends, the next begins with this frame.
    std::string error;
    if (!writer_->close(error)) return stop(error);
    const std::filesystem::path path(path_);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%06llu",
                  static_cast<unsigned long long>(picture->number));
    const std::string next =
        (path.parent_path() / path.stem()).string() + suffix + path.extension().string();
    width_ = picture->width;
    height_ = picture->height;
    writer_ = open(next, width_, height_, error);
    if (!writer_) {
      problem({"--record", error + "; the video ends there"});
      ended_early_ = true;
      return;
    }
  }
  bool written = true;
  for (const SoundBlock& block : *step.sound) {
    written =
        written && writer_->add_sound(block.samples.data(), block.samples.size(), block.rate_hz);
  }
  if (picture) {
    written =
        written && writer_->add_frame(picture->pixels.data(), picture->width, picture->height);
  }
  if (!written) stop(writer_->error());
}

void VideoRecording::finish(const RunEnd&) {
  if (!writer_) return;
  std::string error;
  if (!writer_->close(error)) problem({"--record", error});
  writer_.reset();
}

// --- the sound as a WAV file -----------------------------------------------------------

WavRecording::WavRecording(const std::string& path, std::uint64_t max_data_bytes)
    : wav_(max_data_bytes) {
  std::string error;
  if (!wav_.open(path, error)) throw OutputError{"--wav", error};
}

void WavRecording::write(const std::vector<SoundBlock>& sound) {
  for (const SoundBlock& block : sound) {
    wav_.write(block.samples.data(), block.samples.size(), block.rate_hz);
  }
  say_if_ended();
}

void WavRecording::say_if_ended() {
  if (said_ || wav_.error().empty()) return;
  // The file ends there, its header right; the run goes on.
  said_ = true;
  problem({"--wav", wav_.error()});
}

void WavRecording::take(const PlayedFrame& step) { write(*step.sound); }

void WavRecording::finish(const RunEnd& end) {
  write(end.last_sound);
  // Should the card have fallen silent early, the file still lasts as long as the run.
  wav_.pad_with_silence_to(end.seconds);
  std::string error;
  wav_.close(error);
  say_if_ended();
}

// --- the trace ----------------------------------------------------------------------------

TraceFile::TraceFile(const std::string& path, std::vector<std::uint16_t> ports,
                     pc::Machine& machine)
    : path_(path), ports_(std::move(ports)), machine_(machine) {
  std::string error;
  if (!file_.open(path, error)) throw OutputError{"--trace", error};
  open_ = true;
  machine_.trace().set_listener([this](const pc::BusEvent& event) { write(event); }, false);
  listening_ = true;
}

TraceFile::~TraceFile() { stop_listening(); }

void TraceFile::stop_listening() {
  if (listening_) machine_.trace().clear_listener();
  listening_ = false;
}

void TraceFile::write(const pc::BusEvent& event) {
  if (!open_ || !traced_port(event, ports_)) return;
  // "frame line dot " and the event's text; the lines gather in a block of
  // their own and go to the file whole, a block at a time.
  const std::size_t room = 64 + pc::bus_event_text_room(event);
  if (pending_.size() - pending_bytes_ < room) {
    write_pending();
    if (pending_.size() < room) pending_.resize(room);
  }
  // Lines come many to a scan line: its "frame line " is made once and copied.
  if (event.frame != stamp_frame_ || event.line != stamp_line_) {
    char* end = pc::put_decimal(stamp_.data(), event.frame);
    *end++ = ' ';
    end = pc::put_decimal(end, std::uint64_t(event.line));
    *end++ = ' ';
    stamp_bytes_ = std::size_t(end - stamp_.data());
    stamp_frame_ = event.frame;
    stamp_line_ = event.line;
  }
  char* const start = pending_.data() + pending_bytes_;
  std::memcpy(start, stamp_.data(), stamp_.size());
  char* end = pc::put_decimal(start + stamp_bytes_, std::uint64_t(event.dot));
  *end++ = ' ';
  end = pc::put_bus_event(end, event);
  *end++ = '\n';
  pending_bytes_ += std::size_t(end - start);
}

bool TraceFile::write_pending() {
  std::size_t done = 0;
  while (done < pending_bytes_) {
    const ssize_t wrote =
        write_some(file_.descriptor(), pending_.data() + done, pending_bytes_ - done);
    if (wrote <= 0) {
      const int failure = wrote < 0 ? errno : ENOSPC;
      problem({"--trace", path_ + ": " + std::strerror(failure) + "; the trace ends there"});
      // The file ends after the last line that reached the disk whole. The
      // listener stays (it is running now) and writes nothing more.
      const std::string_view reached(pending_.data(), done);
      const std::size_t line_end = reached.rfind('\n');
      const std::size_t whole = line_end == std::string_view::npos ? 0 : line_end + 1;
      // Cut back there (a FIFO keeps what it took); a file that cannot be is dropped.
      if (file_.in_place() || ::ftruncate(file_.descriptor(), off_t(written_bytes_ + whole)) == 0) {
        file_.settle_unfinished();
      } else {
        file_.discard();
      }
      open_ = false;
      pending_bytes_ = 0;
      return false;
    }
    done += std::size_t(wrote);
  }
  written_bytes_ += pending_bytes_;
  pending_bytes_ = 0;
  return true;
}

void TraceFile::finish(const RunEnd&) {
  stop_listening();
  if (!open_ || !write_pending()) return;
  open_ = false;
  std::string error;
  if (!file_.commit(error)) problem({"--trace", error + "; the trace is not written"});
}

// --- the machine's state -------------------------------------------------------------------

DumpFile::DumpFile(std::string path, const pc::Machine& machine)
    : path_(std::move(path)), vector_09_at_boot_(machine.vector(0x09)) {}

void DumpFile::program_done(pc::Machine& machine, const RunResult& result) {
  std::string error;
  if (!write_whole_file(path_, machine_state_json(machine, result, vector_09_at_boot_), error)) {
    problem({"--dump", error + "; not written"});
  }
}

// --- the key script ---------------------------------------------------------------------------

bool write_key_script(const std::string& path, const std::vector<KeyEvent>& events, int& left_out,
                      std::string& error) {
  return write_whole_file(path, format_key_script(events, "\n", left_out) + "\n", error);
}

KeyScriptFile::KeyScriptFile(std::string path, std::vector<KeyEvent> keys)
    : path_(std::move(path)), keys_(std::move(keys)) {}

void KeyScriptFile::finish(const RunEnd&) {
  int left_out = 0;
  std::string error;
  if (!write_key_script(path_, keys_, left_out, error))
    problem({"--keys-out", error + "; not written"});
}

// --- all of them -----------------------------------------------------------------------------

std::unique_ptr<Player> switch_on_with_outputs(const RunOptions& options,
                                               const ProgramInfo& program) {
  try {
    if (std::string problem = data_directory_problem(options.data_directory); !problem.empty()) {
      throw OutputError{"--data", std::move(problem)};
    }
    check_outputs(options);
    auto player = std::make_unique<Player>(options, program, machine_config_for(options, program));
    for (std::unique_ptr<Sink>& sink : open_outputs(options, player->machine())) {
      player->plug(std::move(sink));
    }
    player->plug(std::make_unique<ConsoleEcho>(player->machine(), program.name));
    return player;
  } catch (const OutputError& error) {
    say(program.name, error.text());
    return nullptr;
  }
}

void check_outputs(const RunOptions& options) {
  // Every file the run writes, by the option that names it.
  struct Output {
    const char* option;
    const std::string& path;
  };
  std::vector<Output> files;
  for (const Shot& shot : options.shots) files.push_back({"--shot", shot.path});
  for (const Shot& inspect : options.inspects) files.push_back({"--inspect", inspect.path});
  if (!options.dump_path.empty()) files.push_back({"--dump", options.dump_path});
  if (!options.trace_path.empty()) files.push_back({"--trace", options.trace_path});
  if (!options.wav_path.empty()) files.push_back({"--wav", options.wav_path});
  if (!options.keys_out_path.empty()) files.push_back({"--keys-out", options.keys_out_path});

  if (options.lossless && options.record_video.empty()) {
    throw OutputError{"--lossless", "writes a video: it needs --record FILE.mkv"};
  }
  if (!options.record_video.empty()) {
    std::string error;
    if (!check_video_path(options.record_video, options.record_width, options.record_height, error,
                          options.lossless)) {
      throw OutputError{options.lossless ? "--lossless" : "--record", error};
    }
  }
  for (const Output& file : files) check_file_path(file.option, file.path);
  if (!options.record_directory.empty()) {
    if (std::string problem = folder_path_problem(options.record_directory); !problem.empty()) {
      throw OutputError{"--record", std::move(problem)};
    }
  }
  if (!options.record_video.empty()) files.push_back({"--record", options.record_video});
  std::vector<std::string> paths;
  for (const Output& file : files) paths.push_back(file.path);
  if (const auto shared = shared_output_file(paths)) {
    const Output& first = files[shared->first];
    const Output& second = files[shared->second];
    throw OutputError{second.option, second.path + " is also the " + first.option +
                                         " file: each output needs a file of its own"};
  }
}

std::vector<std::unique_ptr<Sink>> open_outputs(const RunOptions& options, pc::Machine& machine) {
  // Nothing is made at an output's path before every path has been checked
  // (check_outputs), and the files that grow during the run go to unseen
  // files beside their paths until they are finished: a run refused here
  // leaves every path as it was.
  std::vector<std::unique_ptr<Sink>> sinks;
  if (!options.trace_path.empty()) {
    sinks.push_back(std::make_unique<TraceFile>(options.trace_path, options.trace_ports, machine));
  }
  if (!options.record_video.empty()) {
    sinks.push_back(std::make_unique<VideoRecording>(options.record_video, options.record_width,
                                                     options.record_height, machine.vga(),
                                                     options.lossless));
  }
  if (!options.wav_path.empty()) {
    sinks.push_back(std::make_unique<WavRecording>(
        options.wav_path,
        options.wav_limit_bytes ? options.wav_limit_bytes : WavWriter::kMaxDataBytes));
  }
  if (!options.shots.empty()) {
    sinks.push_back(std::make_unique<ShotFiles>(options.shots, options.aspect, options.record_width,
                                                options.record_height));
  }
  if (!options.inspects.empty()) {
    // The recorder first: it closes a frame's record before the files of it are written.
    auto recorder = std::make_unique<inspector::RecorderSink>(machine);
    auto files =
        std::make_unique<inspector::InspectOutputs>(options.inspects, recorder->recorder());
    sinks.push_back(std::move(recorder));
    sinks.push_back(std::move(files));
  }
  if (!options.dump_path.empty()) {
    sinks.push_back(std::make_unique<DumpFile>(options.dump_path, machine));
  }
  // The window writes the keys pressed in it with the script's.
  if (!options.keys_out_path.empty() && options.headless) {
    sinks.push_back(std::make_unique<KeyScriptFile>(options.keys_out_path, options.keys));
  }
  // The folder last, as the one output that shows at once.
  if (!options.record_directory.empty()) {
    sinks.insert(sinks.begin(), std::make_unique<FrameFolder>(options.record_directory));
  }
  return sinks;
}

}  // namespace host
