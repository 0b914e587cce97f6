#include "host/output/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAVO_PACK_SSSE3 1
#endif

#include "host/output/output_paths.h"

namespace host {

namespace {

void pack_rgb_scalar(const std::uint32_t* dots, std::size_t count, std::uint8_t* rgb) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t dot = dots[i];
    rgb[3 * i] = std::uint8_t(dot >> 16);
    rgb[3 * i + 1] = std::uint8_t(dot >> 8);
    rgb[3 * i + 2] = std::uint8_t(dot);
  }
}

#if KESTRAVO_PACK_SSSE3
// Sixteen dots at a time: in memory each is B, G, R, 0; a shuffle puts the
// red, green and blue of four in 12 bytes, and shifts fit four such groups
// into three 16-byte stores. The last dots are packed one by one.
__attribute__((target("ssse3"))) inline __m128i pack_four(const std::uint32_t* dots) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dots)), order);
}

// The bytes go to a buffer that a compressing worker read last, on another
// core: ordinary stores would first fetch each line back from that core's
// cache, which took longer than the packing itself. Stores that go straight
// to memory (non-temporal) skip that; the worker reads the bytes from memory
// either way. They need 16-byte alignment, which the allocator gives; the
// fence makes them visible before the buffer is handed over.
__attribute__((target("ssse3"))) void pack_rgb_ssse3(const std::uint32_t* dots, std::size_t count,
                                                     std::uint8_t* rgb) {
  std::size_t i = 0;
  if (reinterpret_cast<std::uintptr_t>(rgb) % 16 == 0) {
    for (; i + 16 <= count; i += 16) {
      const __m128i a = pack_four(dots + i), b = pack_four(dots + i + 4);
      const __m128i c = pack_four(dots + i + 8), d = pack_four(dots + i + 12);
      __m128i* out = reinterpret_cast<__m128i*>(rgb + 3 * i);
      _mm_stream_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
      _mm_stream_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
      _mm_stream_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    _mm_sfence();
  }
  pack_rgb_scalar(dots + i, count - i, rgb + 3 * i);
}

bool has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// The PNG of write_png(): 8-bit RGB, unfiltered, compressed fast (--record
// writes a file per frame).
png_image rgb_image(int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  return image;
}

}  // namespace

void pack_rgb(const std::uint32_t* dots, std::size_t count, std::uint8_t* rgb) {
#if KESTRAVO_PACK_SSSE3
  if (has_ssse3()) {
    pack_rgb_ssse3(dots, count, rgb);
    return;
  }
#endif
  pack_rgb_scalar(dots, count, rgb);
}

bool write_png(const std::string& path, const pc::Frame& frame, std::string& error) {
  const std::size_t dots = std::size_t(frame.width) * std::size_t(frame.height);
  if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() < dots) {
    error = path + ": no picture to save";
    return false;
  }
  std::vector<std::uint8_t> rgb(dots * 3);
  pack_rgb(frame.pixels.data(), dots, rgb.data());
  // Made in memory, then written whole: libpng's own file writer removes
  // its path when a write fails, whatever was there before.
  std::vector<std::uint8_t> png;
  std::size_t size = 0;
  if (!encode_png(rgb.data(), frame.width, frame.height, png, size, error)) {
    error = path + ": " + error;
    return false;
  }
  return write_whole_file(path, {reinterpret_cast<const char*>(png.data()), size}, error);
}

bool encode_png(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& png,
                std::size_t& size, std::string& error) {
  png_image image = rgb_image(width, height);
  // Room for the largest PNG the dots can make, so that they are compressed once.
  png_alloc_size_t room = PNG_IMAGE_PNG_SIZE_MAX(image);
  if (png.size() < room) png.resize(room);
  if (!png_image_write_to_memory(&image, png.data(), &room, 0, rgb, 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  size = room;
  return true;
}

bool read_png(const std::string& path, pc::Frame& frame, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  frame.number = 0;
  frame.width = int(image.width);
  frame.height = int(image.height);
  frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height));
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    frame.pixels[i] = std::uint32_t(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  }
  return true;
}

}  // namespace host
