// The video module: FFmpeg's encoders and muxers behind VideoWriter, and the
// 4:3 pictures of shots made with swscale. Loaded by the program when a run
// first asks for a video or a 4:3 shot (host/run/modules.h); the program
// checks the settings before.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/output/output_paths.h"
#include "host/output/sharp_scale.h"
#include "host/output/video_writer.h"
#include "host/run/runner.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <filesystem>

namespace host {

namespace {

constexpr int kMaxSide = 4096;

struct Encoder {
  const char* name;
  const char* options;  // key=value:key=value, the encoder's own options
};

// Per container the encoders to use, the first one FFmpeg has.
struct Container {
  const char* extension;
  const char* muxer;
  Encoder video[2];
  Encoder audio[2];
  // 0: one encoder with threads of its own. Else the picture is encoded in
  // runs of this many frames, each beginning with a key frame, by several
  // encoders of one thread each, a run each in turn (segment_encoders()).
  int segment_frames = 0;
};

// The preset from speed against size (docs/performance.md): superfast exports
// the show at five times real time in under 200 MB; veryfast's files are
// 0.55 of the size at 0.6 of the speed. Three B-frames always (b_strategy 0)
// and no scene-cut key frames spare x264 most of its look-ahead analysis
// (15% of the export's CPU; the same size and quality on the show), and a
// threaded look-ahead of two frames instead of four keeps fewer in hand.
constexpr Encoder kH264{
    "libx264", "preset=superfast:crf=18:b_strategy=0:sc_threshold=0:x264-params=sync-lookahead=2"};
// Lossless: FFV1 version 3, every frame a key frame, so that frames are
// independent and several encoders each take a whole frame of their own; in
// slices, each with its own checksum, so that a damaged file loses only a
// slice.
constexpr Encoder kFfv1{"ffv1", "level=3:slices=16:slicecrc=1"};
constexpr Encoder kFlac{"flac", ""};
constexpr Encoder kMpeg4{"mpeg4", "b=12M"};
// WebM: VP8, which every browser that plays WebM plays, at libvpx's fastest
// fixed speed (a negative cpu-used: a positive one in real-time mode slows
// down to the frame rate). Its own threads wait for each other spinning,
// hundreds of times slower on a busy host, so each encoder has one thread
// and several encode runs of frames side by side (Container::segment_frames).
// No look-ahead: a packet for each frame as it goes in. VP9 (the same way,
// about 1.6 times VP8's time a frame) where FFmpeg has no VP8.
constexpr Encoder kVp8{"libvpx", "deadline=realtime:cpu-used=-16:lag-in-frames=0:crf=8:b=16M"};
constexpr Encoder kVp9{"libvpx-vp9", "deadline=realtime:cpu-used=8:lag-in-frames=0:crf=24:b=0"};
constexpr Encoder kAac{"aac", "b=160k"};

constexpr Container kContainers[] = {
    {".mp4", "mp4", {kH264, kMpeg4}, {kAac, {}}},
    {".mkv", "matroska", {kH264, kMpeg4}, {kFlac, kAac}},
    // Runs of 18 frames (a key frame every quarter second): the file is as
    // large as with 140, the encoders' bit rate bounding it.
    {".webm", "webm", {kVp8, kVp9}, {{"libopus", "b=128k"}, {"libvorbis", "b=128k"}}, 18},
};

// The card's dots as they are.
constexpr Container kLossless{".mkv", "matroska", {kFfv1, {}}, {kFlac, {}}};

// Frames converted and waiting or being encoded: enough to keep the converter
// and the encoder both busy, few enough to keep memory small. A lossless
// video has one for each frame encoder, the one compared with and the next.
constexpr int kSlots = 3;

// How much nicer than the thread that opens the video the writer's threads
// run (and the encoders' own threads, which inherit it): a window's pacing
// and the PC come first when the host's cores are busy.
constexpr int kWorkerNiceness = 5;

int cores() { return std::max(1, int(std::thread::hardware_concurrency())); }

// Lowers the calling thread's priority by kWorkerNiceness. Raising one's own
// niceness needs no privilege; on Linux it is the thread's own, not the
// process's.
void run_below_caller() {
#if defined(__linux__)
  const id_t thread = id_t(syscall(SYS_gettid));
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(19, niceness + kWorkerNiceness));
#endif
}

// The encoder's threads: the host's cores but the one that runs the PC. Each
// of H.264's threads has frames of its own in hand (about 12 MB at 1280x960),
// so at most six: more add memory faster than speed (docs/performance.md).
int encoder_threads() { return std::min(std::max(1, cores() - 1), 6); }

// A lossless video's encoders, a frame each at a time, each frame's slices on
// threads of the encoder's own: the cores but one in all. Each FFV1 encoder
// keeps a zeroed buffer as large as a frame could ever need (43 MB at
// 720x400), so a few encoders of several threads each: as fast on this host
// as one encoder per core, at a third of the memory (docs/performance.md).
constexpr int kMaxFrameEncoders = 4;
int frame_encoders() { return std::clamp(cores() - 1, 1, kMaxFrameEncoders); }
int threads_per_frame_encoder() {
  const int encoders = frame_encoders();
  return std::max(1, (cores() - 1 + encoders - 1) / encoders);
}

// The converters: a band of the picture each, so that scaling keeps ahead of
// the encoder; a few are enough.
int converter_threads() { return std::clamp(cores() / 3, 1, 4); }

// The encoders of a picture encoded in runs, one thread each: the cores
// left by the PC and the converters, at most six. Each holds about 35 MB at
// 1280x960, and the frames of the runs they have in hand wait converted,
// 1.8 MB each: six make the show's WebM at about 500 MB, four at about 360 MB
// and a quarter slower (docs/performance.md).
constexpr int kMaxSegmentEncoders = 6;
int segment_encoders() {
  return std::clamp(cores() - 1 - converter_threads(), 1, kMaxSegmentEncoders);
}

const Container* container_for(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const Container& container : kContainers)
    if (extension == container.extension) return &container;
  return nullptr;
}

std::string av_error_text(int av_error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(av_error, text, sizeof text);
  return text;
}

const AVCodec* find_encoder(const Encoder (&choices)[2], const Encoder*& chosen) {
  for (const Encoder& encoder : choices) {
    if (encoder.name == nullptr) continue;
    if (const AVCodec* codec = avcodec_find_encoder_by_name(encoder.name)) {
      chosen = &encoder;
      return codec;
    }
  }
  return nullptr;
}

// The rate the encoder takes nearest above `wanted`, else its highest.
int sound_rate_for(const AVCodec* codec, int wanted) {
  if (codec->supported_samplerates == nullptr) return wanted;
  int above = 0, highest = 0;
  for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
    if (*rate >= wanted && (above == 0 || *rate < above)) above = *rate;
    highest = std::max(highest, *rate);
  }
  return above != 0 ? above : highest;
}

AVSampleFormat sample_format_for(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
      if (*format == wanted) return wanted;
  return codec->sample_fmts[0];
}

// The file's bytes through FFmpeg's buffer into a WholeFile's descriptor.
int write_to_file(void* opaque, std::uint8_t* bytes, int size) {
  const int fd = static_cast<WholeFile*>(opaque)->descriptor();
  for (int done = 0; done < size;) {
    const ssize_t wrote = write_some(fd, bytes + done, std::size_t(size - done));
    if (wrote <= 0) return AVERROR(wrote < 0 ? errno : ENOSPC);
    done += int(wrote);
  }
  return size;
}

std::int64_t seek_in_file(void* opaque, std::int64_t offset, int whence) {
  const int fd = static_cast<WholeFile*>(opaque)->descriptor();
  if (whence == AVSEEK_SIZE) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? std::int64_t(status.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

// FFmpeg's messages are the program's: one line each, dropped unless the
// run asked for the libraries' messages (host/run/runner.h).
void log_library_message(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_WARNING || !library_messages_wanted()) return;
  static thread_local int print_prefix = 1;
  char line[1024];
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
  library_message("FFmpeg", line);
}

}  // namespace

// The writer behind VideoWriter: FFmpeg's encoders and muxers, the scaling
// converters (or, for a lossless video, the frame encoders) and the encoder
// thread.
class FfmpegWriter final : public VideoWriter {
 public:
  static std::unique_ptr<FfmpegWriter> open(const VideoSettings& settings, std::string& error);
  ~FfmpegWriter() override;  // closes the file if close() was not called

  bool add_frame(const std::uint32_t* pixels, int width, int height) override;
  bool add_sound(const std::int16_t* samples, std::size_t count, int rate_hz) override;
  bool close(std::string& error) override;
  std::string error() const override;

 private:
  // What the encoder thread does next, in the order the caller gave it.
  struct Job {
    enum class Kind { picture, sound, end };
    Kind kind = Kind::end;
    int slot = -1;       // a picture: the frame it is converted into, -1 once given back
    bool ready = false;  // a picture: converted (or, lossless, encoded)
    std::int64_t frame = 0;
    // A lossless picture: its encoded frame, or none when its dots are the
    // frame before's, whose packet it repeats (an intra-only frame decodes
    // to the same picture wherever it stands).
    AVPacket* packet = nullptr;
    std::vector<std::int16_t> samples;
    int rate_hz = 0;
  };
  // The caller's frame the converters are reading.
  struct Conversion {
    const std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int slot = -1;
    std::int64_t frame = 0;
    std::uint64_t number = 0;  // counts the conversions begun
    int bands_left = 0;
    bool taken = false;  // lossless: a frame encoder has it
  };

  // A frame given before the file was begun, kept until it is.
  struct EarlyFrame {
    std::vector<std::uint32_t> dots;
    int width = 0, height = 0;
  };
  // At most so many are kept; another waits for the file to be begun.
  static constexpr std::size_t kMaxEarlyFrames = 16;
  // Early frames handed on at each later frame, so that they are caught up
  // within a few frames without holding the caller up.
  static constexpr int kEarlyFramesAFrame = 3;

  bool start();        // on the encoder thread: the encoders, the file, the threads
  void run_encoder();  // the encoder thread
  AVCodecContext* open_video_codec(const AVCodec* video, const char* options_text);
  void convert_frames(int band);  // a converter thread
  void convert(const Conversion& conversion, int band, SharpYuvScaler::Scratch& scratch);
  void encode_frames(int encoder);    // a frame encoder's thread (lossless)
  void encode_segments(int encoder);  // a segment encoder's thread
  bool same_as_reference(const Conversion& conversion) const;
  void stop_picture_threads();
  void encode_jobs();
  void finish_file();
  bool fail(const std::string& what, int av_error = 0);
  bool failed() const;
  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  bool add_picture(Job& job);
  // Hands a frame to the converters; the frame before is read to the end first.
  bool convert_frame(const std::uint32_t* pixels, int width, int height);
  void wait_until_read();
  // Whether the file is begun (waiting for it when `wait`); false once it failed.
  bool begun(bool wait);
  // Hands early frames on, up to `count`, the oldest first; without `wait`
  // only while the encoder has a frame free.
  bool hand_on_early_frames(std::size_t count, bool wait);
  bool encode_sound_block(const std::vector<std::int16_t>& samples, int rate_hz);
  bool convert_sound(const std::int16_t* samples, std::size_t count);
  bool end_conversion();
  bool encode_sound(bool finishing);
  void free_all();
  // Frees the file's FFmpeg context and puts the file in place (or not).
  void close_file();
  // A buffer of its own for an encoder's frame, black where bars go; an
  // FFmpeg error code.
  int give_buffer(AVFrame* slot) const;

  // The file's bytes pass FFmpeg's buffer of this size.
  static constexpr int kFileBufferBytes = 64 * 1024;

  VideoSettings settings_;
  WholeFile file_;
  bool closed_ = false;
  bool begun_ = false;  // the caller has seen the file begun
  std::deque<EarlyFrame> early_frames_;
  EarlyFrame early_frame_read_;  // the early frame handed on last, until it is read
  AVFormatContext* format_ = nullptr;
  // The picture's encoder; a lossless video has one per frame encoder
  // thread, each opened alike, and the first describes the stream.
  std::vector<AVCodecContext*> video_codecs_;
  AVCodecContext* audio_codec_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::vector<AVFrame*> slots_;  // the encoder's own frames, each converted into in turn
  AVFrame* sound_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* last_picture_ = nullptr;  // lossless: the packet of the last picture written
  SwrContext* converter_ = nullptr;
  AVAudioFifo* sound_queue_ = nullptr;
  // The converters' scaling, for the frame size it was made for.
  std::unique_ptr<const SharpYuvScaler> scaler_;
  int converter_rate_hz_ = 0;
  std::vector<std::uint8_t> converted_;
  std::int64_t frames_ = 0;          // picture frames queued: the next one's time stamp
  std::int64_t frames_encoded_ = 0;  // picture frames sent to the encoder
  std::int64_t sound_samples_ = 0;   // sound samples sent: the next one's time stamp
  int sound_delay_samples_ = 0;      // added to the sound's stamps (see start)
  int bands_ = 0;                    // converter threads, a band of the picture each

  // Shared by the caller and the threads.
  mutable std::mutex mutex_;
  std::condition_variable caller_;  // started, a frame was read, a slot freed, or writing failed
  std::condition_variable converters_;  // a frame to read, or the converters end
  std::condition_variable encoder_;     // a job is ready
  std::string error_;
  bool started_ = false;  // the file is begun and the threads run
  std::deque<Job> jobs_;
  std::vector<int> free_slots_;
  // Lossless: the slot with the dots of the last frame copied, which the next
  // frame is compared with; it is given back when another takes its place.
  int reference_slot_ = -1;
  std::vector<bool> slot_encoding_;  // lossless: a frame encoder has the slot
  // Encoded in runs (Container::segment_frames): the frames converted for
  // each encoder, in order, and the frames a run has (0: not in runs).
  struct SegmentFrame {
    int slot = -1;
    std::int64_t frame = 0;
  };
  std::vector<std::deque<SegmentFrame>> segment_queues_;
  std::condition_variable segments_;  // a frame for a segment encoder, or they end
  int segment_frames_ = 0;
  Conversion conversion_;                     // pixels null: none under way
  bool stopping_ = false;                     // the converters end
  std::vector<std::thread> picture_threads_;  // the converters or the frame encoders
  std::thread encoder_thread_;
};

std::unique_ptr<FfmpegWriter> FfmpegWriter::open(const VideoSettings& settings,
                                                 std::string& error) {
  std::unique_ptr<FfmpegWriter> writer(new FfmpegWriter);
  writer->settings_ = settings;
  // The encoders are opened on the encoder thread, below this thread's
  // priority, so that the threads they start inherit it; this one waits for
  // the file to be begun or to fail.
  writer->encoder_thread_ = std::thread([w = writer.get()] { w->run_encoder(); });
  if (!settings.open_waits) return writer;
  bool started = false;
  {
    std::unique_lock<std::mutex> lock(writer->mutex_);
    writer->caller_.wait(lock, [&] { return writer->started_ || !writer->error_.empty(); });
    started = writer->started_;
    error = writer->error_;
  }
  if (started) return writer;
  writer->encoder_thread_.join();
  // A file begun but never started holds nothing worth keeping: it goes
  // with the writer, and the path stays as it was.
  writer->file_.discard();
  return nullptr;
}

void FfmpegWriter::run_encoder() {
  run_below_caller();
  const bool started = start();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = started;
    caller_.notify_all();
  }
  if (started) encode_jobs();
}

AVCodecContext* FfmpegWriter::open_video_codec(const AVCodec* video, const char* options_text) {
  AVCodecContext* codec = avcodec_alloc_context3(video);
  if (codec == nullptr) return nullptr;
  video_codecs_.push_back(codec);
  AVRational rate{};
  av_reduce(&rate.num, &rate.den, settings_.fps_num, settings_.fps_den, INT_MAX);
  codec->width = settings_.width;
  codec->height = settings_.height;
  codec->pix_fmt = settings_.lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
  codec->time_base = av_inv_q(rate);
  codec->framerate = rate;
  if (settings_.lossless) {
    codec->gop_size = 1;  // every frame a key frame
    codec->thread_count = threads_per_frame_encoder();
    // Shown 4:3 whatever the dots: each dot is (4/3) / (width/height) as wide as high.
    av_reduce(&codec->sample_aspect_ratio.num, &codec->sample_aspect_ratio.den,
              4 * std::int64_t(settings_.height), 3 * std::int64_t(settings_.width), INT_MAX);
    codec->color_range = AVCOL_RANGE_JPEG;
    codec->colorspace = AVCOL_SPC_RGB;
  } else if (segment_frames_ > 0) {
    codec->gop_size = segment_frames_;  // each run begins with a key frame
    codec->thread_count = 1;
  } else {
    codec->gop_size = std::max(1, 2 * rate.num / rate.den);  // a key frame every 2 s
    codec->thread_count = encoder_threads();
  }
  if (!settings_.lossless) {
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    // The colour planes are the means of 2x2 blocks of dots.
    codec->chroma_sample_location = AVCHROMA_LOC_CENTER;
  }
  codec->color_primaries = AVCOL_PRI_BT709;
  codec->color_trc = AVCOL_TRC_IEC61966_2_1;
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_parse_string(&options, options_text, "=", ":", 0);
  const int r = avcodec_open2(codec, video, &options);
  av_dict_free(&options);
  if (r < 0) {
    fail("cannot start the " + std::string(video->name) + " encoder", r);
    return nullptr;
  }
  return codec;
}

bool FfmpegWriter::start() {
  const VideoSettings& settings = settings_;
  const Container* chosen = settings.lossless ? &kLossless : container_for(settings.path);
  if (chosen == nullptr) return fail("no container for " + settings.path);
  const Container& container = *chosen;
  av_log_set_callback(log_library_message);  // its chatter would mix with the program's output

  int r = avformat_alloc_output_context2(&format_, nullptr, container.muxer, settings.path.c_str());
  if (r < 0) return fail("no " + std::string(container.muxer) + " writer in FFmpeg", r);
  AVFormatContext* format = format_;
  const bool global_header = format->oformat->flags & AVFMT_GLOBALHEADER;

  // The picture: 4:2:0 at the output size, or the card's dots as they are,
  // stamped in frames at the exact rate.
  const Encoder* video_encoder = nullptr;
  const AVCodec* video = find_encoder(container.video, video_encoder);
  if (video == nullptr) return fail("no video encoder for " + settings.path);
  video_stream_ = avformat_new_stream(format, nullptr);
  if (video_stream_ == nullptr) return fail("out of memory");
  segment_frames_ = settings.lossless ? 0 : container.segment_frames;
  const int video_encoders = settings.lossless     ? frame_encoders()
                             : segment_frames_ > 0 ? segment_encoders()
                                                   : 1;
  for (int i = 0; i < video_encoders; ++i) {
    const AVCodecContext* codec = open_video_codec(video, video_encoder->options);
    if (codec == nullptr) return fail("out of memory");
    // The stream is described once: every encoder must write it alike.
    const AVCodecContext* first = video_codecs_.front();
    if (codec->extradata_size != first->extradata_size ||
        (codec->extradata_size > 0 &&
         std::memcmp(codec->extradata, first->extradata, std::size_t(codec->extradata_size)) != 0))
      return fail("the " + std::string(video->name) + " encoders differ");
  }
  const AVCodecContext* picture_codec = video_codecs_.front();
  avcodec_parameters_from_context(video_stream_->codecpar, picture_codec);
  video_stream_->time_base = picture_codec->time_base;
  video_stream_->avg_frame_rate = picture_codec->framerate;
  video_stream_->sample_aspect_ratio = picture_codec->sample_aspect_ratio;

  // The sound: mono, stamped in samples.
  if (settings.sample_rate_hz > 0) {
    const Encoder* audio_encoder = nullptr;
    const AVCodec* audio = find_encoder(container.audio, audio_encoder);
    if (audio == nullptr) return fail("no audio encoder for " + settings.path);
    AVCodecContext* sound_codec = audio_codec_ = avcodec_alloc_context3(audio);
    audio_stream_ = avformat_new_stream(format, nullptr);
    if (sound_codec == nullptr || audio_stream_ == nullptr) return fail("out of memory");
    sound_codec->sample_rate = sound_rate_for(audio, settings.sample_rate_hz);
    sound_codec->sample_fmt = sample_format_for(audio);
    av_channel_layout_default(&sound_codec->ch_layout, 1);
    sound_codec->time_base = AVRational{1, sound_codec->sample_rate};
    if (global_header) sound_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, audio_encoder->options, "=", ":", 0);
    r = avcodec_open2(sound_codec, audio, &options);
    av_dict_free(&options);
    if (r < 0) return fail("cannot start the " + std::string(audio->name) + " encoder", r);
    avcodec_parameters_from_context(audio_stream_->codecpar, sound_codec);
    audio_stream_->time_base = sound_codec->time_base;
    // Matroska stores the Opus encoder's delay as the track's CodecDelay, which
    // players take off the stored times: so stamp the sound that much later, or
    // it would play that much early.
    if (audio->id == AV_CODEC_ID_OPUS) sound_delay_samples_ = sound_codec->initial_padding;
    sound_queue_ = av_audio_fifo_alloc(sound_codec->sample_fmt, 1, 4096);
    sound_ = av_frame_alloc();
    if (sound_queue_ == nullptr || sound_ == nullptr) return fail("out of memory");
    sound_->format = sound_codec->sample_fmt;
    sound_->sample_rate = sound_codec->sample_rate;
    av_channel_layout_copy(&sound_->ch_layout, &sound_codec->ch_layout);
  }

  packet_ = av_packet_alloc();
  last_picture_ = av_packet_alloc();
  if (packet_ == nullptr || last_picture_ == nullptr) return fail("out of memory");
  // Lossless: a frame for each encoder at work, the one compared with and
  // the next. In runs: every encoder's run, and as many again for the
  // converters to go on with; their buffers are made when first used.
  const int slots = settings.lossless     ? video_encoders + 2
                    : segment_frames_ > 0 ? video_encoders * segment_frames_ + kSlots
                                          : kSlots;
  slot_encoding_.assign(std::size_t(slots), false);
  for (int i = 0; i < slots; ++i) {
    AVFrame* slot = av_frame_alloc();
    if (slot == nullptr) return fail("out of memory");
    slots_.push_back(slot);
    const bool made_when_used = segment_frames_ > 0 && i >= kSlots;
    if (!made_when_used && (r = give_buffer(slot)) < 0) return fail("out of memory", r);
    free_slots_.push_back(i);
  }

  // The file takes the place of the one at the path once it is finished; a
  // FIFO or device is written as it is, without seeking.
  std::string error;
  if (!file_.open(settings.path, error)) return fail("cannot create " + error);
  struct stat status {};
  const bool seekable = ::fstat(file_.descriptor(), &status) == 0 && S_ISREG(status.st_mode);
  std::uint8_t* buffer = static_cast<std::uint8_t*>(av_malloc(kFileBufferBytes));
  if (buffer == nullptr) return fail("out of memory");
  format->pb = avio_alloc_context(buffer, kFileBufferBytes, 1, &file_, nullptr, write_to_file,
                                  seekable ? seek_in_file : nullptr);
  if (format->pb == nullptr) {
    av_free(buffer);
    return fail("out of memory");
  }
  // The same run gives the same file: no random identifiers, no version strings.
  format->flags |= AVFMT_FLAG_BITEXACT;
  if ((r = avformat_write_header(format, nullptr)) < 0)
    return fail("cannot write " + settings.path, r);

  // Started from here, the picture threads run as nicely as this one.
  if (settings.lossless) {
    for (int encoder = 0; encoder < video_encoders; ++encoder)
      picture_threads_.emplace_back([this, encoder] { encode_frames(encoder); });
  } else {
    bands_ = converter_threads();
    for (int band = 0; band < bands_; ++band)
      picture_threads_.emplace_back([this, band] { convert_frames(band); });
    if (segment_frames_ > 0) {
      segment_queues_.resize(std::size_t(video_encoders));
      for (int encoder = 0; encoder < video_encoders; ++encoder)
        picture_threads_.emplace_back([this, encoder] { encode_segments(encoder); });
    }
  }
  return true;
}

FfmpegWriter::~FfmpegWriter() {
  if (!closed_) {
    std::string ignored;
    close(ignored);
  }
  free_all();
}

int FfmpegWriter::give_buffer(AVFrame* slot) const {
  slot->format = video_codecs_.front()->pix_fmt;
  slot->width = settings_.width;
  slot->height = settings_.height;
  if (const int r = av_frame_get_buffer(slot, 0); r < 0) return r;
  if (!settings_.lossless) {
    // Black where the 4:3 picture leaves bars; the picture is written over the rest.
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? settings_.height : settings_.height / 2;
      const int row_bytes = plane == 0 ? settings_.width : settings_.width / 2;
      for (int y = 0; y < rows; ++y)
        std::memset(slot->data[plane] + std::ptrdiff_t(y) * slot->linesize[plane],
                    plane == 0 ? 16 : 128, std::size_t(row_bytes));
    }
  }
  return 0;
}

void FfmpegWriter::free_all() {
  for (AVCodecContext*& codec : video_codecs_) avcodec_free_context(&codec);
  video_codecs_.clear();
  avcodec_free_context(&audio_codec_);
  for (AVFrame*& slot : slots_) av_frame_free(&slot);
  slots_.clear();
  for (Job& job : jobs_) av_packet_free(&job.packet);
  jobs_.clear();
  av_frame_free(&sound_);
  av_packet_free(&packet_);
  av_packet_free(&last_picture_);
  swr_free(&converter_);
  if (sound_queue_ != nullptr) av_audio_fifo_free(sound_queue_);
  sound_queue_ = nullptr;
  if (format_ != nullptr) {
    close_file();
    avformat_free_context(format_);
    format_ = nullptr;
  }
  file_.discard();  // a file never finished leaves the path as it was
}

void FfmpegWriter::close_file() {
  if (format_->pb == nullptr) return;
  av_freep(&format_->pb->buffer);
  avio_context_free(&format_->pb);
  // In place of the one at the path once whole; cut short by a failed
  // write, it replaces nothing that was there.
  std::string error;
  if (!failed()) {
    if (!file_.commit(error)) fail("cannot write " + error);
  } else {
    file_.settle_unfinished();
  }
}

bool FfmpegWriter::fail(const std::string& what, int av_error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error_.empty()) error_ = av_error != 0 ? what + ": " + av_error_text(av_error) : what;
  caller_.notify_all();
  converters_.notify_all();
  encoder_.notify_all();
  return false;
}

bool FfmpegWriter::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !error_.empty();
}

std::string FfmpegWriter::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// --- the caller's side ---------------------------------------------------------------

bool FfmpegWriter::add_frame(const std::uint32_t* pixels, int width, int height) {
  if (closed_) return false;
  // The frame before is read to the end, whatever happens to this one: its
  // dots are the caller's again when this returns.
  wait_until_read();
  if (pixels == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    return fail("a frame of impossible size " + std::to_string(width) + "x" +
                std::to_string(height));
  if (settings_.lossless && (width != settings_.width || height != settings_.height))
    return fail("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                " in a lossless video of " + std::to_string(settings_.width) + "x" +
                std::to_string(settings_.height));
  // Kept while the file is not begun (up to kMaxEarlyFrames, then waited
  // for), and after it while earlier ones are still kept.
  const bool keep = !begun(early_frames_.size() >= kMaxEarlyFrames) || !early_frames_.empty();
  if (failed()) return false;
  if (!keep) return convert_frame(pixels, width, height);
  // Kept behind the frames before it; the oldest are handed on once the
  // file is begun.
  EarlyFrame early;
  early.dots.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
  early.width = width;
  early.height = height;
  early_frames_.push_back(std::move(early));
  return !begun_ ||
         hand_on_early_frames(kEarlyFramesAFrame, early_frames_.size() > kMaxEarlyFrames);
}

bool FfmpegWriter::begun(bool wait) {
  if (begun_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (wait) caller_.wait(lock, [this] { return started_ || !error_.empty(); });
  begun_ = started_;
  return begun_;
}

bool FfmpegWriter::hand_on_early_frames(std::size_t count, bool wait) {
  for (; count > 0 && !early_frames_.empty(); --count) {
    if (!wait) {
      // Only while the encoder has a frame free (only this thread takes
      // them): the caller waits at most for a frame being read, not for
      // the encoders to warm up, unless the kept frames are many.
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_slots_.empty()) break;
    }
    // The early frame handed on before is read to the end before it goes.
    wait_until_read();
    early_frame_read_ = std::move(early_frames_.front());
    early_frames_.pop_front();
    const EarlyFrame& frame = early_frame_read_;
    if (!convert_frame(frame.dots.data(), frame.width, frame.height)) return false;
  }
  return true;
}

void FfmpegWriter::wait_until_read() {
  std::unique_lock<std::mutex> lock(mutex_);
  caller_.wait(lock, [this] { return conversion_.pixels == nullptr; });
}

bool FfmpegWriter::convert_frame(const std::uint32_t* pixels, int width, int height) {
  wait_until_read();  // the converters read one frame at a time
  std::unique_lock<std::mutex> lock(mutex_);
  // A frame of the encoder's is free (only this thread begins conversions).
  caller_.wait(lock, [this] { return !error_.empty() || !free_slots_.empty(); });
  if (!error_.empty()) return false;
  const int slot = free_slots_.back();
  // The encoder may keep a reference to a frame it has had; then this one
  // gets a buffer of its own. Nothing of the old one's is needed: the frame
  // is written whole again (a lossless one is compared with another slot).
  // A copy, as av_frame_make_writable() makes, would read the old buffer
  // here while the encoder's thread frees it once its reference goes, which
  // libavutil's atomic count orders where ThreadSanitizer cannot see it.
  if (AVFrame* frame = slots_[std::size_t(slot)]; !av_frame_is_writable(frame)) {
    av_frame_unref(frame);
    if (const int r = give_buffer(frame); r < 0) {
      lock.unlock();
      return fail("out of memory", r);
    }
  }
  free_slots_.pop_back();
  if (!settings_.lossless &&
      (!scaler_ || scaler_->source_width() != width || scaler_->source_height() != height)) {
    scaler_ =
        std::make_unique<const SharpYuvScaler>(width, height, settings_.width, settings_.height);
  }
  Job job;
  job.kind = Job::Kind::picture;
  job.slot = slot;
  job.frame = frames_++;
  jobs_.push_back(std::move(job));
  conversion_ = {pixels, width, height, slot, frames_ - 1, conversion_.number + 1, bands_, false};
  if (settings_.lossless)
    converters_.notify_one();
  else
    converters_.notify_all();
  return true;
}

bool FfmpegWriter::add_sound(const std::int16_t* samples, std::size_t count, int rate_hz) {
  if (closed_) return false;
  // Queued for the encoder thread, begun or not: a file with a sound track
  // has a sound encoder once begun.
  if (settings_.sample_rate_hz <= 0 || count == 0) return !failed();
  if (samples == nullptr || rate_hz < 1000 || rate_hz > 384000)
    return fail("sound at an impossible rate: " + std::to_string(rate_hz) + " Hz");
  Job job;
  job.kind = Job::Kind::sound;
  job.samples.assign(samples, samples + count);
  job.rate_hz = rate_hz;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) return false;
  jobs_.push_back(std::move(job));
  encoder_.notify_one();
  return true;
}

bool FfmpegWriter::close(std::string& error) {
  if (!closed_) {
    // The frames still kept go in first, once the file is begun.
    if (begun(true)) hand_on_early_frames(early_frames_.size(), true);
    early_frames_.clear();
    closed_ = true;
    if (encoder_thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{});  // the end: the encoder finishes the file
        encoder_.notify_one();
      }
      encoder_thread_.join();
      stop_picture_threads();
    }
    if (format_ != nullptr && format_->pb != nullptr) {
      avio_flush(format_->pb);
      if (format_->pb->error < 0) fail("cannot write " + settings_.path, format_->pb->error);
      close_file();
    }
    free_all();
  }
  error = this->error();
  return error.empty();
}

void FfmpegWriter::stop_picture_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    converters_.notify_all();
    segments_.notify_all();
  }
  for (std::thread& thread : picture_threads_) thread.join();
}

// --- the converter threads -----------------------------------------------------------

void FfmpegWriter::convert_frames(int band) {
  SharpYuvScaler::Scratch scratch;
  std::uint64_t done = 0;  // the last conversion this band was made for
  for (;;) {
    Conversion conversion;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      converters_.wait(lock, [&] {
        return stopping_ || (conversion_.pixels != nullptr && conversion_.number != done);
      });
      if (conversion_.pixels == nullptr || conversion_.number == done) return;  // stopping
      conversion = conversion_;
    }
    done = conversion.number;
    if (error().empty()) convert(conversion, band, scratch);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--conversion_.bands_left > 0) continue;
    // The last band: the frame is the encoder's (in runs, the encoder of its
    // run's), the caller's dots are free.
    if (segment_frames_ > 0) {
      const std::size_t encoder =
          std::size_t(conversion.frame / segment_frames_) % segment_queues_.size();
      segment_queues_[encoder].push_back({conversion.slot, conversion.frame});
      segments_.notify_all();
    } else {
      for (Job& job : jobs_)
        if (job.kind == Job::Kind::picture && job.frame == conversion.frame) job.ready = true;
      encoder_.notify_one();
    }
    conversion_.pixels = nullptr;
    caller_.notify_one();
  }
}

void FfmpegWriter::convert(const Conversion& conversion, int band,
                           SharpYuvScaler::Scratch& scratch) {
  AVFrame* frame = slots_[std::size_t(conversion.slot)];
  const int bands = bands_;
  // Bands of whole row pairs, for the half-height colour planes.
  const int rows = scaler_->geometry().picture_height;
  const int first_row = rows / 2 * band / bands * 2;
  const int end_row = band + 1 == bands ? rows : rows / 2 * (band + 1) / bands * 2;
  const YuvPlanes planes{{frame->data[0], frame->data[1], frame->data[2]},
                         {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
  scaler_->scale(conversion.pixels, planes, first_row, end_row, scratch);
}

// --- the frame encoders (lossless) ------------------------------------------------------

// Each takes the caller's next frame whole: compares it with the last one
// copied, copies it unless it is the same, lets the caller go on, and
// encodes it into a packet of its own for the encoder thread to write in
// order. Taking a frame is one at a time (the caller hands the next only
// when this one is copied), so the comparison always sees the frame before.
void FfmpegWriter::encode_frames(int encoder) {
  AVCodecContext* codec = video_codecs_[std::size_t(encoder)];
  for (;;) {
    Conversion conversion;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      converters_.wait(
          lock, [&] { return stopping_ || (conversion_.pixels != nullptr && !conversion_.taken); });
      if (conversion_.pixels == nullptr || conversion_.taken) return;  // stopping
      conversion_.taken = true;
      conversion = conversion_;
    }
    const bool working = error().empty();
    const bool same = working && same_as_reference(conversion);
    AVFrame* frame = slots_[std::size_t(conversion.slot)];
    if (working && !same) {
      const std::size_t row_bytes = std::size_t(conversion.width) * 4;
      for (int y = 0; y < conversion.height; ++y) {
        std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                    conversion.pixels + std::size_t(y) * std::size_t(conversion.width), row_bytes);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (working && !same) {
        // This frame is the one the next is compared with.
        const int before = reference_slot_;
        reference_slot_ = conversion.slot;
        slot_encoding_[std::size_t(conversion.slot)] = true;
        if (before >= 0 && !slot_encoding_[std::size_t(before)]) free_slots_.push_back(before);
      } else {
        free_slots_.push_back(conversion.slot);
      }
      for (Job& job : jobs_) {
        if (job.kind != Job::Kind::picture || job.frame != conversion.frame) continue;
        job.slot = -1;  // given back here, not by the encoder thread
        job.ready = !working || same;
      }
      conversion_.pixels = nullptr;  // the caller's dots are free
      caller_.notify_one();
      encoder_.notify_one();
    }
    if (!working || same) continue;

    frame->pts = conversion.frame;
    AVPacket* packet = av_packet_alloc();
    int r = packet == nullptr ? AVERROR(ENOMEM) : avcodec_send_frame(codec, frame);
    if (r >= 0) r = avcodec_receive_packet(codec, packet);
    if (r >= 0 && packet->buf != nullptr &&
        packet->buf->size > std::size_t(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE + 4096) {
      // The encoder's packets are as large as a frame could ever need:
      // those waiting to be written keep only the bytes they hold.
      AVPacket* exact = av_packet_alloc();
      r = exact == nullptr ? AVERROR(ENOMEM) : av_new_packet(exact, packet->size);
      if (r >= 0) r = av_packet_copy_props(exact, packet);
      if (r >= 0) std::memcpy(exact->data, packet->data, std::size_t(packet->size));
      av_packet_free(&packet);
      packet = exact;
    }
    if (r < 0) {
      av_packet_free(&packet);
      fail("cannot encode for " + settings_.path, r);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    slot_encoding_[std::size_t(conversion.slot)] = false;
    if (conversion.slot != reference_slot_) free_slots_.push_back(conversion.slot);
    for (Job& job : jobs_) {
      if (job.kind != Job::Kind::picture || job.frame != conversion.frame) continue;
      job.packet = packet;
      job.ready = true;
    }
    caller_.notify_one();
    encoder_.notify_one();
  }
}

// --- the segment encoders (a picture in runs) ----------------------------------------------

// Each encodes every segment_encoders()-th run of frames, a packet for each
// frame as it goes in, for the encoder thread to write in order. Its frames
// are stamped one after another, as if its runs followed each other, so that
// its rate control sees a steady rate; the packets get their own times when
// written.
void FfmpegWriter::encode_segments(int encoder) {
  AVCodecContext* codec = video_codecs_[std::size_t(encoder)];
  std::deque<SegmentFrame>& queue = segment_queues_[std::size_t(encoder)];
  std::int64_t stamp = 0;
  for (;;) {
    SegmentFrame next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      segments_.wait(lock, [&] { return stopping_ || !queue.empty(); });
      if (queue.empty()) return;  // stopping
      next = queue.front();
      queue.pop_front();
    }
    AVPacket* packet = nullptr;
    if (error().empty()) {
      AVFrame* frame = slots_[std::size_t(next.slot)];
      frame->pts = stamp++;
      frame->pict_type =
          next.frame % segment_frames_ == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
      packet = av_packet_alloc();
      int r = packet == nullptr ? AVERROR(ENOMEM) : avcodec_send_frame(codec, frame);
      if (r >= 0) r = avcodec_receive_packet(codec, packet);
      if (r < 0) {
        av_packet_free(&packet);
        fail("cannot encode for " + settings_.path, r);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    free_slots_.push_back(next.slot);
    for (Job& job : jobs_) {
      if (job.kind != Job::Kind::picture || job.frame != next.frame) continue;
      job.slot = -1;  // given back here, not by the encoder thread
      job.packet = packet;
      job.ready = true;
    }
    caller_.notify_one();
    encoder_.notify_one();
  }
}

// Whether the caller's frame has the dots of the last one copied.
bool FfmpegWriter::same_as_reference(const Conversion& conversion) const {
  int reference = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reference = reference_slot_;
  }
  if (reference < 0) return false;
  const AVFrame* frame = slots_[std::size_t(reference)];
  const std::size_t row_bytes = std::size_t(conversion.width) * 4;
  for (int y = 0; y < conversion.height; ++y) {
    if (std::memcmp(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                    conversion.pixels + std::size_t(y) * std::size_t(conversion.width),
                    row_bytes) != 0)
      return false;
  }
  return true;
}

// --- the encoder thread ----------------------------------------------------------------

void FfmpegWriter::encode_jobs() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      encoder_.wait(lock, [this] {
        return !jobs_.empty() && (jobs_.front().kind != Job::Kind::picture || jobs_.front().ready);
      });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const bool working = !failed();
    switch (job.kind) {
      case Job::Kind::end:
        if (working) finish_file();
        return;
      case Job::Kind::picture:
        if (working) add_picture(job);
        av_packet_free(&job.packet);
        if (job.slot >= 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          free_slots_.push_back(job.slot);
          caller_.notify_one();
        }
        break;
      case Job::Kind::sound:
        if (working) encode_sound_block(job.samples, job.rate_hz);
        break;
    }
  }
}

bool FfmpegWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int r = avcodec_send_frame(codec, frame);
  if (r < 0) return fail("cannot encode for " + settings_.path, r);
  while ((r = avcodec_receive_packet(codec, packet_)) >= 0) {
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    if ((r = av_interleaved_write_frame(format_, packet_)) < 0)
      return fail("cannot write " + settings_.path, r);
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
    return fail("cannot encode for " + settings_.path, r);
  // The file's buffer keeps a failed write's error: disk full shows up here.
  if (format_->pb->error < 0) return fail("cannot write " + settings_.path, format_->pb->error);
  return true;
}

bool FfmpegWriter::add_picture(Job& job) {
  ++frames_encoded_;
  if (!settings_.lossless && segment_frames_ == 0) {
    AVFrame* picture = slots_[std::size_t(job.slot)];
    picture->pts = job.frame;
    return encode(video_codecs_.front(), video_stream_, picture);
  }
  // Encoded already (lossless or in runs); a lossless frame like the one
  // before has that one's packet again, with its own time.
  if (job.packet != nullptr) {
    av_packet_unref(last_picture_);
    av_packet_move_ref(last_picture_, job.packet);
  }
  if (last_picture_->data == nullptr) return fail("cannot encode for " + settings_.path);
  int r = av_packet_ref(packet_, last_picture_);
  if (r < 0) return fail("out of memory", r);
  packet_->pts = packet_->dts = job.frame;
  packet_->duration = 1;
  av_packet_rescale_ts(packet_, video_codecs_.front()->time_base, video_stream_->time_base);
  packet_->stream_index = video_stream_->index;
  if ((r = av_interleaved_write_frame(format_, packet_)) < 0)
    return fail("cannot write " + settings_.path, r);
  if (format_->pb->error < 0) return fail("cannot write " + settings_.path, format_->pb->error);
  return true;
}

bool FfmpegWriter::encode_sound_block(const std::vector<std::int16_t>& samples, int rate_hz) {
  if (rate_hz != converter_rate_hz_) {
    if (!end_conversion()) return false;
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    int r = swr_alloc_set_opts2(&converter_, &audio_codec_->ch_layout, audio_codec_->sample_fmt,
                                audio_codec_->sample_rate, &mono, AV_SAMPLE_FMT_S16, rate_hz, 0,
                                nullptr);
    if (r < 0 || (r = swr_init(converter_)) < 0)
      return fail("cannot convert sound at " + std::to_string(rate_hz) + " Hz", r);
    converter_rate_hz_ = rate_hz;
  }
  return convert_sound(samples.data(), samples.size()) && encode_sound(false);
}

bool FfmpegWriter::convert_sound(const std::int16_t* samples, std::size_t count) {
  const int bytes_per_sample = av_get_bytes_per_sample(audio_codec_->sample_fmt);
  do {
    // In pieces, so that sample counts fit FFmpeg's ints; none at all drains the converter.
    const int piece = int(std::min<std::size_t>(count, 1 << 16));
    const int room = swr_get_out_samples(converter_, piece);
    if (room < 0) return fail("cannot convert sound", room);
    converted_.resize(std::size_t(room + 1) * std::size_t(bytes_per_sample));
    std::uint8_t* out[1] = {converted_.data()};
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    const int done = swr_convert(converter_, out, room, samples != nullptr ? in : nullptr, piece);
    if (done < 0) return fail("cannot convert sound", done);
    if (av_audio_fifo_write(sound_queue_, reinterpret_cast<void**>(out), done) < done)
      return fail("out of memory");
    if (samples != nullptr) samples += piece;
    count -= std::size_t(piece);
  } while (count > 0);
  return true;
}

bool FfmpegWriter::end_conversion() {
  if (converter_ == nullptr) return true;
  const bool drained = convert_sound(nullptr, 0);
  swr_free(&converter_);
  converter_rate_hz_ = 0;
  return drained;
}

bool FfmpegWriter::encode_sound(bool finishing) {
  const int frame_size = audio_codec_->frame_size > 0 ? audio_codec_->frame_size : 1024;
  const bool short_last = audio_codec_->codec->capabilities &
                          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  for (int queued = av_audio_fifo_size(sound_queue_);
       queued >= frame_size || (finishing && queued > 0);
       queued = av_audio_fifo_size(sound_queue_)) {
    const int take = std::min(queued, frame_size);
    sound_->nb_samples = frame_size;
    int r = sound_->data[0] == nullptr ? av_frame_get_buffer(sound_, 0)
                                       : av_frame_make_writable(sound_);
    if (r < 0) return fail("out of memory", r);
    av_audio_fifo_read(sound_queue_, reinterpret_cast<void**>(sound_->data), take);
    if (take < frame_size) {
      if (short_last)
        sound_->nb_samples = take;
      else
        av_samples_set_silence(sound_->data, take, frame_size - take, 1, audio_codec_->sample_fmt);
    }
    sound_->pts = sound_samples_ + sound_delay_samples_;
    sound_samples_ += sound_->nb_samples;
    if (!encode(audio_codec_, audio_stream_, sound_)) return false;
  }
  return true;
}

// The sound padded with silence to the picture's end, the encoders drained
// and the file's index written.
void FfmpegWriter::finish_file() {
  if (audio_codec_ != nullptr && end_conversion()) {
    // Silence to the picture's end, so that the sound track lasts as long.
    const std::int64_t picture_end =
        av_rescale_q(frames_encoded_, video_codecs_.front()->time_base, audio_codec_->time_base);
    std::int64_t missing = picture_end - sound_samples_ - av_audio_fifo_size(sound_queue_);
    const AVSampleFormat format = audio_codec_->sample_fmt;
    std::vector<std::uint8_t> silence(4096 * std::size_t(av_get_bytes_per_sample(format)));
    std::uint8_t* planes[1] = {silence.data()};
    av_samples_set_silence(planes, 0, 4096, 1, format);
    // Straight into the queue: it holds sound at the encoder's rate already.
    bool queued = true;
    for (; missing > 0 && queued; missing -= 4096) {
      const int piece = int(std::min<std::int64_t>(missing, 4096));
      if (av_audio_fifo_write(sound_queue_, reinterpret_cast<void**>(planes), piece) < piece)
        queued = fail("out of memory");
    }
    if (!queued || !encode_sound(true) || !encode(audio_codec_, audio_stream_, nullptr)) return;
  }
  // The frame encoders of a lossless video and the encoders of runs hold
  // nothing back.
  if (settings_.lossless || segment_frames_ > 0 ||
      encode(video_codecs_.front(), video_stream_, nullptr)) {
    const int r = av_write_trailer(format_);
    if (r < 0) fail("cannot finish " + settings_.path, r);
  }
}

// --- 4:3 pictures ----------------------------------------------------------------------

namespace {

// The frame as a 4:3 picture: whole multiples, then swscale's area filter
// (the bytes of shots and screenshots are its).
pc::Frame swscale_picture_4_3(const pc::Frame& frame, int width, int height) {
  pc::Frame picture;
  picture.number = frame.number;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t(width) * std::size_t(height), 0);
  if (frame.width < 1 || frame.height < 1) return picture;
  const SharpScale scale = sharp_scale(frame.width, frame.height, width, height);
  std::vector<std::uint32_t> enlarged;
  const std::uint32_t* source =
      enlarge_whole(frame.pixels.data(), frame.width, frame.height, scale, enlarged);
  const int source_width = frame.width * scale.factor_x;
  const int source_height = frame.height * scale.factor_y;
  SwsContext* scaler =
      sws_getContext(source_width, source_height, AV_PIX_FMT_0RGB32, scale.picture_width,
                     scale.picture_height, AV_PIX_FMT_0RGB32, SWS_AREA, nullptr, nullptr, nullptr);
  if (!scaler) return picture;
  const std::uint8_t* const from[1] = {reinterpret_cast<const std::uint8_t*>(source)};
  const int from_stride[1] = {source_width * 4};
  std::uint8_t* const to[1] = {reinterpret_cast<std::uint8_t*>(
      picture.pixels.data() + std::size_t(scale.picture_y) * std::size_t(width) +
      std::size_t(scale.picture_x))};
  const int to_stride[1] = {width * 4};
  sws_scale(scaler, from, from_stride, 0, source_height, to, to_stride);
  sws_freeContext(scaler);
  return picture;
}

}  // namespace

}  // namespace host

// --- the module's entries (host/output/video_writer.cpp, sharp_scale.cpp) ----------------

extern "C" host::VideoWriter* kestravo_open_video(const host::VideoSettings* settings,
                                                  std::string* error) {
  return host::FfmpegWriter::open(*settings, *error).release();
}

extern "C" void kestravo_picture_4_3(const pc::Frame* frame, int width, int height,
                                     pc::Frame* picture) {
  *picture = host::swscale_picture_4_3(*frame, width, height);
}
