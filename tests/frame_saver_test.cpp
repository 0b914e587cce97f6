// The frame saver: the files its workers write are write_png's, byte for
// byte, and hold the frames' dots; the queue holds a bounded number of
// frames; a failed write is reported once and ends the saving.
#include "host/output/frame_saver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/output/png_writer.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

// A frame as the VGA hands it over: a buffer larger than the picture, dots
// that differ from frame to frame.
pc::Frame TestFrame(std::uint64_t number, int width) {
  pc::Frame frame;
  frame.number = number;
  frame.width = width;
  frame.height = 400;
  frame.pixels.assign(std::size_t(pc::Vga::kMaxFrameWidth) * pc::Vga::kMaxFrameHeight, 0xFFFFFF);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame.pixels[std::size_t(y) * width + x] = std::uint32_t((x * 7 + number * 13) & 0xFF) << 16 |
                                                 std::uint32_t((y + number) & 0xFF) << 8 |
                                                 std::uint32_t((x ^ y) & 0xFF);
    }
  }
  return frame;
}

std::string FrameName(std::uint64_t number) { return "frame-" + std::to_string(number) + ".png"; }

TEST(FrameSaver, FilesAreWritePngsWhateverTheThreads) {
  const fs::path directory = scratch_directory();
  const fs::path expected = directory / "expected";
  fs::create_directories(expected);
  // Frames that change, and runs of frames as the one before.
  constexpr int kFrames = 14;
  const auto frame_for = [](int n) {
    const int looks_as = n >= 3 && n <= 6 ? 2 : n == 9 ? 8 : n == 12 ? 11 : n;
    pc::Frame frame = TestFrame(std::uint64_t(looks_as), looks_as % 2 ? 720 : 640);
    frame.number = std::uint64_t(n);
    return frame;
  };
  for (int n = 0; n < kFrames; ++n) {
    std::string error;
    ASSERT_TRUE(host::write_png((expected / FrameName(n)).string(), frame_for(n), error)) << error;
  }
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const fs::path saved = directory / ("saved" + std::to_string(threads));
    fs::create_directories(saved);
    host::FrameSaver saver(threads);
    for (int n = 0; n < kFrames; ++n) {
      pc::Frame frame = frame_for(n);
      ASSERT_TRUE(saver.save((saved / FrameName(n)).string(), frame));
      // The saver took what it needs: what the caller does with its frame next is not saved.
      std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
    }
    saver.finish();
    EXPECT_FALSE(saver.first_error());
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_EQ(read_file(saved / FrameName(n)), read_file(expected / FrameName(n))) << n;
    }
  }
}

// A PNG file holds the picture's dots exactly, as a palette when they have
// at most 256 colours (any 256, wherever they lie in the colour cube) and as
// RGB when they have more; libpng checks every chunk's checksum as it reads.
TEST(PngWriter, FilesDecodeToTheSameDots) {
  const struct {
    const char* what;
    int width, height;
    std::uint32_t (*dot)(int x, int y);
    bool indexed;
  } cases[] = {
      {"one dot", 1, 1, [](int, int) { return 0xFFFFFFu; }, true},
      {"one colour, an odd width", 721, 3, [](int, int) { return 0x123456u; }, true},
      {"256 colours scattered", 640, 400,
       [](int x, int y) { return std::uint32_t((x * 31 + y * 17) % 256) * 0x9E3779u & 0xFFFFFF; },
       true},
      {"257 colours: the greys, and one more", 257, 2,
       [](int x, int) { return std::uint32_t(x % 256) * 0x010101u + std::uint32_t(x / 256); },
       false},
      {"a colour for every dot", 720, 400,
       [](int x, int y) { return std::uint32_t(y * 720 + x) * 0x2F1Du & 0xFFFFFF; }, false},
  };
  const fs::path directory = scratch_directory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Frame frame;
    frame.width = c.width;
    frame.height = c.height;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) frame.pixels.push_back(c.dot(x, y));
    const fs::path path = directory / "picture.png";
    std::string error;
    ASSERT_TRUE(host::write_png(path.string(), frame, error)) << error;
    const std::string file = read_file(path);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[25], c.indexed ? 3 : 2) << "the colour type";
    const pc::Frame read = read_png(path);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_TRUE(read.pixels == frame.pixels);
  }
}

// The dots as a PNG holds them, whichever way they are packed (the vector
// path takes sixteen dots at a time into an aligned buffer and leaves the
// last ones, or an unaligned buffer, to the scalar one).
TEST(FrameSaver, PackedRgbIsRedGreenBlueOfEachDot) {
  for (const std::size_t offset : {0u, 1u}) {
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 32u, 47u, 1001u}) {
      SCOPED_TRACE(testing::Message() << count << " dots at offset " << offset);
      std::vector<std::uint32_t> dots(count);
      for (std::size_t i = 0; i < count; ++i)
        dots[i] = std::uint32_t(i * 0x010203u + 0xA0B0C0u) & 0xFFFFFF;
      std::vector<std::uint8_t> buffer(3 * count + 16 + offset, 0x5A);
      std::uint8_t* rgb = buffer.data() + offset;
      host::pack_rgb(dots.data(), count, rgb);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rgb[3 * i], dots[i] >> 16 & 0xFF) << i;
        EXPECT_EQ(rgb[3 * i + 1], dots[i] >> 8 & 0xFF) << i;
        EXPECT_EQ(rgb[3 * i + 2], dots[i] & 0xFF) << i;
      }
      for (std::size_t i = 0; i < offset; ++i) EXPECT_EQ(buffer[i], 0x5A) << "before the start";
      for (std::size_t i = offset + 3 * count; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0x5A) << "past the end";
    }
  }
}

// A named pipe as the file holds its writer until someone reads: the worker
// stays busy and the queue fills.
TEST(FrameSaver, CallerWaitsWhileTheQueueIsFull) {
  const fs::path directory = scratch_directory();
  host::FrameSaver saver(1);
  const std::size_t capacity = saver.capacity();
  ASSERT_GE(capacity, 1u);
  std::vector<fs::path> pipes;
  for (std::size_t i = 0; i <= capacity; ++i) {
    pipes.push_back(directory / ("pipe" + std::to_string(i)));
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
  }
  // Frames that differ: each one a file to compress.
  std::vector<pc::Frame> frames;
  for (std::size_t i = 0; i <= capacity; ++i) frames.push_back(TestFrame(i, 640));
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_TRUE(saver.save(pipes[i].string(), frames[i]));
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    saver.save(pipes[capacity].string(), frames[capacity]);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned) << "save() returned with " << capacity << " frames in the queue";
  // Reading the pipes lets the worker go on; the waiting caller gets its place.
  for (std::size_t i = 0; i <= capacity; ++i) {
    std::string error;
    const fs::path expected = directory / ("expected" + std::to_string(i) + ".png");
    ASSERT_TRUE(host::write_png(expected.string(), frames[i], error));
    EXPECT_EQ(read_file(pipes[i]), read_file(expected)) << pipes[i];
  }
  caller.join();
  EXPECT_TRUE(returned);
  saver.finish();
  EXPECT_FALSE(saver.first_error());
}

TEST(FrameSaver, FailedWriteReportedOnceAndSavingEnds) {
  for (const int threads : {0, 1}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const fs::path directory = scratch_directory();
    const std::string missing = (directory / "no such folder" / "frame.png").string();
    host::FrameSaver saver(threads);
    const pc::Frame frame = TestFrame(0, 640);
    ASSERT_TRUE(saver.save((directory / FrameName(0)).string(), frame));
    saver.save(missing, frame);
    // With one worker the frames after the failed one are dropped, queued or not.
    for (int n = 1; n <= 4; ++n) saver.save((directory / FrameName(n)).string(), frame);
    saver.finish();
    const std::optional<std::string> error = saver.first_error();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(missing), std::string::npos) << *error;
    EXPECT_FALSE(saver.first_error());
    EXPECT_FALSE(saver.save((directory / "later.png").string(), frame));
    EXPECT_TRUE(fs::exists(directory / FrameName(0)));
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(fs::exists(directory / FrameName(n))) << n;
    EXPECT_FALSE(fs::exists(directory / "later.png"));
  }
}

}  // namespace
