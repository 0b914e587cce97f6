// The video recording: short videos of synthetic frames and sound written to a
// temporary folder and read back with FFmpeg's decoders: size, exact frame
// rate, frame count, and picture and sound starting together.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <numbers>
#include <vector>

#include "host/output/png_writer.h"
#include "host/output/video_writer.h"
#include "host/run/runner.h"
#include "intro/sequence.h"
#include "platform/guest/realmode.h"
#include "platform/sound/sound_card.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// What a video file holds, as a player sees it.
struct ReadBack {
  int width = 0, height = 0;
  AVRational frame_rate{};
  int frames = 0;
  double first_changed_picture = -1;  // seconds: the first frame unlike frame 0
  double first_sound = -1;            // seconds: the first loud sample
  int left_edge_luma = -1;            // of frame 0, middle row
  std::vector<double> lumas;          // each frame's mean, in the order shown
};

double sample_value(const AVFrame* frame, int i) {
  switch (frame->format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
      return reinterpret_cast<const std::int32_t*>(frame->data[0])[i] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float*>(frame->data[0])[i];
    default:
      ADD_FAILURE() << "sample format " << frame->format;
      return 0;
  }
}

ReadBack read_video(const fs::path& path) {
  ReadBack back;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return back;
  }
  avformat_find_stream_info(format, nullptr);
  AVCodecContext* decoders[2] = {};
  int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                    av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int kind = 0; kind < 2; ++kind) {
    if (streams[kind] < 0) continue;
    const AVCodecParameters* parameters = format->streams[streams[kind]]->codecpar;
    decoders[kind] = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoders[kind], parameters);
    EXPECT_GE(avcodec_open2(decoders[kind], nullptr, nullptr), 0);
  }
  EXPECT_GE(streams[0], 0);
  EXPECT_GE(streams[1], 0);
  if (streams[0] >= 0) {
    back.width = format->streams[streams[0]]->codecpar->width;
    back.height = format->streams[streams[0]]->codecpar->height;
    back.frame_rate = format->streams[streams[0]]->avg_frame_rate;
  }

  double first_luma = -1;
  AVFrame* frame = av_frame_alloc();
  const auto take_frames = [&](int kind) {
    const double time_base = av_q2d(format->streams[streams[kind]]->time_base);
    while (avcodec_receive_frame(decoders[kind], frame) >= 0) {
      const double start = double(frame->best_effort_timestamp) * time_base;
      if (kind == 0) {
        double sum = 0;
        for (int y = 0; y < frame->height; ++y)
          for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
        const double luma = sum / (frame->width * frame->height);
        back.lumas.push_back(luma);
        if (back.frames++ == 0) {
          first_luma = luma;
          back.left_edge_luma = frame->data[0][frame->height / 2 * frame->linesize[0]];
        } else if (back.first_changed_picture < 0 && std::abs(luma - first_luma) > 20) {
          back.first_changed_picture = start;
        }
      } else {
        for (int i = 0; i < frame->nb_samples && back.first_sound < 0; ++i)
          if (std::abs(sample_value(frame, i)) > 0.1)
            back.first_sound = start + double(i) / frame->sample_rate;
      }
    }
  };
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind) {
      if (packet->stream_index == streams[kind] && decoders[kind] != nullptr) {
        avcodec_send_packet(decoders[kind], packet);
        take_frames(kind);
      }
    }
    av_packet_unref(packet);
  }
  for (int kind = 0; kind < 2; ++kind) {
    if (decoders[kind] == nullptr) continue;
    avcodec_send_packet(decoders[kind], nullptr);
    take_frames(kind);
    avcodec_free_context(&decoders[kind]);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avformat_close_input(&format);
  return back;
}

struct VideoCase {
  const char* name;
  int width, height;                  // the recording's size
  int source_width, changed_width;    // the frames' dots per line (400 lines), before and after
  int fps_num, fps_den;               // the mode's rate
  int silent_rate_hz, sound_rate_hz;  // the card's rate before and from the change
  bool exact_rate;                    // the container keeps the frame rate as a fraction
};

constexpr int kChangeFrame = 10;
constexpr int kFrames = 30;

// Frame `frame`'s share of a sound at `rate_hz`, counted so it starts on the frame.
std::size_t samples_for_frame(int frame, int rate_hz, const VideoCase& c) {
  const auto due = [&](std::int64_t f) { return f * rate_hz * c.fps_den / c.fps_num; };
  return std::size_t(due(frame + 1) - due(frame));
}

TEST(VideoWriter, RecordsPictureAndSoundInStep) {
  TestFolder folder;
  const VideoCase cases[] = {
      {"show.mp4", 1280, 960, 640, 640, 25175000, 800 * 449, 22050, 22050, true},
      {"text.mkv", 800, 600, 640, 720, 28322000, 900 * 449, 11025, 22050, false},
      {"wide.webm", 1280, 720, 640, 640, 25175000, 800 * 449, 22050, 8000, false},
  };
  // Opened at once (as the window does), the first frames and their sound
  // are kept until the file is begun, then caught up: the same video.
  for (const bool open_waits : {true, false})
    for (const VideoCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (open_waits ? "" : ", opened at once"));
      host::VideoSettings settings;
      settings.path = (folder.path() / c.name).string();
      settings.width = c.width;
      settings.height = c.height;
      settings.fps_num = c.fps_num;
      settings.fps_den = c.fps_den;
      settings.open_waits = open_waits;
      std::string error;
      std::unique_ptr<host::VideoWriter> writer = host::VideoWriter::open(settings, error);
      ASSERT_NE(writer, nullptr) << error;

      double phase = 0;
      // The writer reads a frame until the next one comes, so two take turns.
      std::vector<std::uint32_t> buffers[2];
      for (int frame = 0; frame < kFrames; ++frame) {
        const bool changed = frame >= kChangeFrame;
        const int width = changed ? c.changed_width : c.source_width;
        std::vector<std::uint32_t>& pixels = buffers[frame % 2];
        pixels.assign(std::size_t(width) * 400, changed ? 0xE0C080u : 0x102040u);
        ASSERT_TRUE(writer->add_frame(pixels.data(), width, 400)) << writer->error();
        const int rate = changed ? c.sound_rate_hz : c.silent_rate_hz;
        std::vector<std::int16_t> sound(samples_for_frame(frame, rate, c));
        for (std::int16_t& sample : sound) {
          sample = changed ? std::int16_t(16000 * std::sin(phase)) : 0;
          phase += changed ? 2 * std::numbers::pi * 440 / rate : 0;
        }
        ASSERT_TRUE(writer->add_sound(sound.data(), sound.size(), rate)) << writer->error();
      }
      ASSERT_TRUE(writer->close(error)) << error;

      const ReadBack back = read_video(settings.path);
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      EXPECT_EQ(back.frames, kFrames);
      const double fps = double(c.fps_num) / c.fps_den;
      if (c.exact_rate) {
        EXPECT_EQ(av_cmp_q(back.frame_rate, AVRational{c.fps_num, c.fps_den}), 0)
            << back.frame_rate.num << "/" << back.frame_rate.den;
      } else {  // kept in milliseconds
        EXPECT_NEAR(av_q2d(back.frame_rate), fps, 0.01 * fps);
      }
      EXPECT_NEAR(back.first_changed_picture, kChangeFrame / fps, 0.25 / fps);
      // Within a quarter frame: encoder delays (AAC's priming, Opus's pre-skip) are accounted for.
      EXPECT_NEAR(back.first_sound, back.first_changed_picture, 0.25 / fps);
      // The 4:3 picture fills a 4:3 recording and is framed in black on a wider one.
      EXPECT_NEAR(back.left_edge_luma, c.width * 3 == c.height * 4 ? 40 : 16, 6);
    }
}

// A WebM's picture is encoded in runs of frames by encoders side by side:
// every frame comes back in its place, whichever encoder had it, over more
// runs than there are encoders.
TEST(VideoWriter, FramesEncodedSideBySideComeBackInOrder) {
  TestFolder folder;
  host::VideoSettings settings;
  settings.path = (folder.path() / "runs.webm").string();
  settings.width = 320;
  settings.height = 240;
  std::string error;
  std::unique_ptr<host::VideoWriter> writer = host::VideoWriter::open(settings, error);
  ASSERT_NE(writer, nullptr) << error;
  // Each frame a grey of its own, far from the frame before's.
  constexpr int kRunsFrames = 400;
  const auto grey = [](int frame) { return 16 + frame * 53 % 224; };
  std::vector<std::uint32_t> buffers[2];
  for (int frame = 0; frame < kRunsFrames; ++frame) {
    std::vector<std::uint32_t>& pixels = buffers[frame % 2];
    pixels.assign(640 * 400, std::uint32_t(grey(frame)) * 0x010101u);
    ASSERT_TRUE(writer->add_frame(pixels.data(), 640, 400)) << writer->error();
  }
  ASSERT_TRUE(writer->close(error)) << error;
  const ReadBack back = read_video(settings.path);
  ASSERT_EQ(back.lumas.size(), std::size_t(kRunsFrames));
  for (int frame = 0; frame < kRunsFrames; ++frame) {
    // Limited-range luma of a grey.
    EXPECT_NEAR(back.lumas[std::size_t(frame)], 16 + grey(frame) * 219.0 / 255, 4) << frame;
  }
}

// A video opened at once and closed before its file was begun keeps every
// frame it was given.
TEST(VideoWriter, FramesGivenBeforeTheFileIsBegunAreKeptToTheClose) {
  TestFolder folder;
  host::VideoSettings settings;
  settings.path = (folder.path() / "short.mp4").string();
  settings.open_waits = false;
  std::string error;
  std::unique_ptr<host::VideoWriter> writer = host::VideoWriter::open(settings, error);
  ASSERT_NE(writer, nullptr) << error;
  std::vector<std::uint32_t> pixels(640 * 400, 0x102040u);
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE(writer->add_frame(pixels.data(), 640, 400)) << writer->error();
    // What the caller does with its dots once the next frame is given is not recorded.
  }
  std::fill(pixels.begin(), pixels.end(), 0);
  ASSERT_TRUE(writer->close(error)) << error;
  const ReadBack back = read_video(settings.path);
  EXPECT_EQ(back.frames, 5);
  EXPECT_NEAR(back.left_edge_luma, 40, 6);
}

TEST(VideoWriter, BadPathsAndSizesAreRefusedWithAReason) {
  TestFolder folder;
  const std::string good = (folder.path() / "ok.mp4").string();
  struct Case {
    std::string path;
    int width, height;
    const char* reason;
  };
  const Case cases[] = {
      {(folder.path() / "show.avi").string(), 1280, 960, "must end in .mp4, .mkv or .webm"},
      {(folder.path() / "show").string(), 1280, 960, "must end in .mp4, .mkv or .webm"},
      {good, 801, 600, "must be even"},
      {good, 8, 6, "must be even and from 16"},
      {good, 5000, 3750, "to 4096"},
      {(folder.path() / "missing" / "show.mkv").string(), 1280, 960, "there is no folder"},
      {(folder.path() / "clip.webm").string(), 1280, 960, "is a folder"},
  };
  fs::create_directory(folder.path() / "clip.webm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string error;
    EXPECT_FALSE(host::check_video_path(c.path, c.width, c.height, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    host::VideoSettings settings;
    settings.path = c.path;
    settings.width = c.width;
    settings.height = c.height;
    std::string open_error;
    EXPECT_EQ(host::VideoWriter::open(settings, open_error), nullptr);
    EXPECT_EQ(open_error, error);
  }
  std::string error;
  EXPECT_TRUE(host::check_video_path(good, 1280, 960, error)) << error;
  EXPECT_FALSE(fs::exists(good));  // a check writes nothing
}

TEST(VideoWriter, WriteFailureIsReportedOnceAndStopsTheRecording) {
  // A file size limit makes writes fail past it as a full disk does.
  TestFolder folder;
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  const rlimit limit{256 * 1024, old_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);

  // The WebM's encoders side by side stop at the failure too.
  for (const char* name : {"full.mp4", "full.webm"}) {
    SCOPED_TRACE(name);
    int failed_at = -1;
    host::VideoSettings settings;
    settings.path = (folder.path() / name).string();
    settings.width = 320;
    settings.height = 240;
    std::string error;
    std::unique_ptr<host::VideoWriter> writer = host::VideoWriter::open(settings, error);
    EXPECT_NE(writer, nullptr) << error;
    if (writer != nullptr) {
      // Noise, so that the encoder's output soon passes the limit; sound with each
      // frame, as in a run, so that the interleaving writes as it goes.
      std::vector<std::uint32_t> buffers[2] = {std::vector<std::uint32_t>(640 * 400),
                                               std::vector<std::uint32_t>(640 * 400)};
      const std::vector<std::int16_t> sound(315);
      std::uint32_t seed = 1;
      // The WebM's encoders hold runs of frames before any is written, so the
      // run goes on until the failure is seen, and a few frames past it.
      for (int frame = 0; frame < 2000 && (failed_at < 0 || frame < failed_at + 5); ++frame) {
        std::vector<std::uint32_t>& pixels = buffers[frame % 2];
        for (std::uint32_t& pixel : pixels) pixel = (seed = seed * 1664525u + 1013904223u) >> 8;
        const bool added = writer->add_frame(pixels.data(), 640, 400) &&
                           writer->add_sound(sound.data(), sound.size(), 22050);
        if (!added && failed_at < 0) failed_at = frame;
        EXPECT_EQ(added, failed_at < 0) << "frame " << frame;
      }
      EXPECT_FALSE(writer->add_sound(sound.data(), sound.size(), 22050));
      EXPECT_NE(writer->error().find("cannot write"), std::string::npos) << writer->error();
      EXPECT_FALSE(writer->close(error));
      EXPECT_EQ(error, writer->error());
    }
    EXPECT_GE(failed_at, 0);
  }
  std::signal(SIGXFSZ, old_handler);
  setrlimit(RLIMIT_FSIZE, &old_limit);
}

}  // namespace

namespace {

// On the first key in the BIOS buffer: the screen turns white and a loud
// tone starts, both at once.
void FlashAndSoundOnAKey() {
  static const std::vector<std::int16_t> tone = [] {
    std::vector<std::int16_t> samples(22050);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 25) % 2 ? 20000 : -20000;
    return samples;
  }();
  for (;;) {
    while (pc::in_byte(0x3DA) & 0x08) {
    }
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
    if (!pc::bios_key_waiting()) continue;
    pc::out_byte(0x3C8, 0);
    for (int i = 0; i < 3; ++i) pc::out_byte(0x3C9, 63);
    pc::SoundCard& card = pc::current_machine().sound_card();
    card.set_speaker(true);
    card.start_transfer(tone, 22050);
    for (;;) pc::in_byte(0x3DA);
  }
}

TEST(VideoWriter, ARecordedRunShowsAKeysPictureAndSoundWithinOneFrame) {
  TestFolder folder;
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 70;
  options.record_video = (folder.path() / "run.mp4").string();
  std::string error;
  ASSERT_TRUE(host::parse_key_script("30:+a", options.keys, error)) << error;
  EXPECT_EQ(host::run_headless(options, {"videotest", FlashAndSoundOnAKey}).exit_status,
            host::kFrameLimitStatus);
  const ReadBack back = read_video(options.record_video);
  EXPECT_EQ(back.width, 1280);
  EXPECT_EQ(back.height, 960);
  // The text mode's rate, exactly: 28.322 MHz over 900 dots by 449 lines.
  EXPECT_EQ(av_cmp_q(back.frame_rate, AVRational{28322000, 900 * 449}), 0);
  EXPECT_EQ(back.frames, 70);
  ASSERT_GT(back.first_changed_picture, 0);
  ASSERT_GT(back.first_sound, 0);
  EXPECT_NEAR(back.first_changed_picture, 30 / 70.0, 2 / 70.0);
  EXPECT_LE(std::abs(back.first_changed_picture - back.first_sound), 1 / 70.0);
}

}  // namespace

namespace {

// A lossless video's frames, as a player decodes them, with the track's shape.
struct LosslessTrack {
  int width = 0, height = 0;
  AVRational sample_aspect{};
  bool has_sound = false;
  std::vector<std::vector<std::uint32_t>> frames;  // 0x00RRGGBB dots
  std::vector<std::int64_t> packet_frames;         // each picture packet's time, in frames
  int repeated_packets = 0;                        // packets with the bytes of the one before
};

LosslessTrack read_lossless(const fs::path& path) {
  LosslessTrack track;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return track;
  }
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  track.has_sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  EXPECT_GE(video, 0);
  if (video < 0) {
    avformat_close_input(&format);
    return track;
  }
  const AVCodecParameters* parameters = format->streams[video]->codecpar;
  EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_FFV1);
  track.width = parameters->width;
  track.height = parameters->height;
  track.sample_aspect = format->streams[video]->sample_aspect_ratio;
  AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
  avcodec_parameters_to_context(decoder, parameters);
  EXPECT_GE(avcodec_open2(decoder, nullptr, nullptr), 0);
  AVFrame* frame = av_frame_alloc();
  const auto take_frames = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      EXPECT_EQ(frame->format, AV_PIX_FMT_0RGB32);
      std::vector<std::uint32_t>& dots = track.frames.emplace_back();
      for (int y = 0; y < frame->height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(frame->data[0] + y * frame->linesize[0]);
        for (int x = 0; x < frame->width; ++x) dots.push_back(row[x] & 0xFFFFFF);
      }
    }
  };
  AVPacket* packet = av_packet_alloc();
  const AVRational frame_time = av_inv_q(format->streams[video]->avg_frame_rate);
  std::vector<std::uint8_t> previous_bytes;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) {
      track.packet_frames.push_back(av_rescale_q_rnd(packet->pts, format->streams[video]->time_base,
                                                     frame_time, AV_ROUND_NEAR_INF));
      const std::vector<std::uint8_t> bytes(packet->data, packet->data + packet->size);
      if (bytes == previous_bytes) ++track.repeated_packets;
      previous_bytes = bytes;
      avcodec_send_packet(decoder, packet);
      take_frames();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  take_frames();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return track;
}

// The show's first frames recorded twice in one run, as PNG files and as the
// lossless video: every frame of the video is the PNG's, dot for dot, at its
// own time. The DOS prompt's text mode gives way to the show's 256 colours at
// frame 65, so the video is two files, each shown 4:3. A frame with the dots
// of the one before is that one's packet again, and only such a frame.
TEST(VideoWriter, LosslessVideoHoldsTheRecordedFramesDotForDot) {
  TestFolder folder;
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 120;
  options.data_directory = DEMO_DIR;
  options.record_directory = (folder.path() / "frames").string();
  options.record_video = (folder.path() / "show.mkv").string();
  options.lossless = true;
  EXPECT_EQ(host::run_headless(options, {"intro", intro::IntroProgram}).exit_status,
            host::kFrameLimitStatus);

  struct Part {
    const char* file;
    std::uint64_t first_frame, end_frame;
    int width;
    AVRational sample_aspect;  // (4/3) / (width/400)
  };
  const Part parts[] = {{"show.mkv", 0, 65, 720, {20, 27}},
                        {"show-000065.mkv", 65, 120, 640, {5, 6}}};
  for (const Part& part : parts) {
    SCOPED_TRACE(part.file);
    const LosslessTrack track = read_lossless(folder.path() / part.file);
    EXPECT_EQ(track.width, part.width);
    EXPECT_EQ(track.height, 400);
    EXPECT_EQ(av_cmp_q(track.sample_aspect, part.sample_aspect), 0)
        << track.sample_aspect.num << ":" << track.sample_aspect.den;
    EXPECT_TRUE(track.has_sound);
    ASSERT_EQ(track.frames.size(), part.end_frame - part.first_frame);
    ASSERT_EQ(track.packet_frames.size(), track.frames.size());
    int repeated_frames = 0;
    std::vector<std::uint32_t> previous;
    for (std::uint64_t n = part.first_frame; n < part.end_frame; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(n));
      pc::Frame png;
      std::string error;
      ASSERT_TRUE(host::read_png((folder.path() / "frames" / name).string(), png, error)) << error;
      ASSERT_EQ(png.width, part.width);
      const std::size_t i = n - part.first_frame;
      EXPECT_TRUE(track.frames[i] == png.pixels) << "frame " << n;
      EXPECT_EQ(track.packet_frames[i], std::int64_t(i)) << "frame " << n;
      if (png.pixels == previous) ++repeated_frames;
      previous = std::move(png.pixels);
    }
    EXPECT_EQ(track.repeated_packets, repeated_frames);
  }
  EXPECT_FALSE(fs::exists(folder.path() / "show-000120.mkv"));
}

}  // namespace
