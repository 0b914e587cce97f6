#include "host/output/png_writer.h"

#include <libdeflate.h>
#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// The PNG of write_png(): 8 bits a channel, sRGB, no filter, one IDAT chunk
// compressed with libdeflate's level 2. A picture of at most 256 colours
// (every frame of the show, a few dozen each) is stored as a palette and a
// byte a dot, a third of the bytes to compress; one of more (most of the
// viewer's, whose palette changes from line to line, and a 4:3 shot's
// blends) as RGB. Either decodes to the same dots (docs/performance.md).
constexpr int kCompressionLevel = 2;
constexpr int kMaxPaletteColours = 256;

// The colours of a picture in the order they first appear, found through an
// open-addressed table twice the palette's size.
class PaletteBuilder {
 public:
  // The picture's dots as palette indices, a row of `width` after each
  // filter byte; false when it has more colours than a palette holds.
  bool index(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::uint8_t* rows) {
    slots_.fill(kEmpty);
    colours_ = 0;
    std::uint32_t last = kEmpty;
    std::uint8_t last_index = 0;
    for (std::size_t y = 0; y < height; ++y) {
      *rows++ = 0;  // no filter
      for (std::size_t x = 0; x < width; ++x, rgb += 3, ++rows) {
        const std::uint32_t colour =
            std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
        // Runs of one colour are the rule: the last one is tried first.
        if (colour != last) {
          const int found = find(colour);
          if (found < 0) return false;
          last = colour;
          last_index = std::uint8_t(found);
        }
        *rows = last_index;
      }
    }
    return true;
  }
  int colours() const { return colours_; }
  // The palette's entries, three bytes each.
  void put_palette(std::uint8_t* at) const {
    for (int i = 0; i < colours_; ++i, at += 3) {
      at[0] = std::uint8_t(palette_[std::size_t(i)] >> 16);
      at[1] = std::uint8_t(palette_[std::size_t(i)] >> 8);
      at[2] = std::uint8_t(palette_[std::size_t(i)]);
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;  // no 24-bit colour
  static constexpr std::size_t kSlots = 2 * kMaxPaletteColours;

  // The colour's index, added if new; -1 when the palette is full.
  int find(std::uint32_t colour) {
    std::size_t slot = (colour * 2654435761u) >> 23;  // the top 9 bits: 0 to kSlots - 1
    for (;; slot = (slot + 1) % kSlots) {
      if (slots_[slot] == colour) return indices_[slot];
      if (slots_[slot] != kEmpty) continue;
      if (colours_ == kMaxPaletteColours) return -1;
      slots_[slot] = colour;
      indices_[slot] = std::uint8_t(colours_);
      palette_[std::size_t(colours_)] = colour;
      return colours_++;
    }
  }

  std::array<std::uint32_t, kSlots> slots_;
  std::array<std::uint8_t, kSlots> indices_;
  std::array<std::uint32_t, kMaxPaletteColours> palette_;
  int colours_ = 0;
};

// What a thread needs to make PNGs, kept for its next: the compressor (its
// tables), the palette's table and the rows as the compressor takes them,
// each after its filter byte.
struct PngScratch {
  struct FreeCompressor {
    void operator()(libdeflate_compressor* freed) const { libdeflate_free_compressor(freed); }
  };
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor{
      libdeflate_alloc_compressor(kCompressionLevel)};
  PaletteBuilder palette;
  std::vector<std::uint8_t> rows;
};

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 24);
  at[1] = std::uint8_t(value >> 16);
  at[2] = std::uint8_t(value >> 8);
  at[3] = std::uint8_t(value);
}

// A chunk begins with its data's length and its type; the data follows.
std::uint8_t* begin_chunk(std::uint8_t* chunk, const char (&type)[5], std::size_t length) {
  put_u32(chunk, std::uint32_t(length));
  std::memcpy(chunk + 4, type, 4);
  return chunk + 8;
}

// The checksum (of type and data) of the chunk at `chunk` goes after its
// `length` bytes of data. Returns the chunk's end.
std::uint8_t* end_chunk(std::uint8_t* chunk, std::size_t length) {
  put_u32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, 4 + length));
  return chunk + 12 + length;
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
  // Far below what a PNG's 31-bit lengths and a size_t hold.
  constexpr int kMaxSide = 1 << 16;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    error = "no picture to save";
    return false;
  }
  thread_local PngScratch scratch;
  if (!scratch.compressor) {
    error = "out of memory";
    return false;
  }
  const std::size_t columns = std::size_t(width), lines = std::size_t(height);
  scratch.rows.resize((3 * columns + 1) * lines);
  const bool indexed = scratch.palette.index(rgb, columns, lines, scratch.rows.data());
  const std::size_t row_bytes = indexed ? columns : 3 * columns;
  const std::size_t rows_bytes = (row_bytes + 1) * lines;
  if (!indexed) {
    for (std::size_t y = 0; y < lines; ++y) {
      std::uint8_t* row = scratch.rows.data() + y * (row_bytes + 1);
      row[0] = 0;  // no filter
      std::memcpy(row + 1, rgb + y * row_bytes, row_bytes);
    }
  }
  const std::size_t palette_bytes = indexed ? 3 * std::size_t(scratch.palette.colours()) : 0;

  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, IHDR, sRGB, PLTE and the IDAT's length and type; its checksum and IEND.
  const std::size_t header_bytes = 8 + (12 + 13) + (12 + 1) + (12 + palette_bytes) + 8;
  constexpr std::size_t kEndBytes = 4 + 12;
  const std::size_t bound = libdeflate_zlib_compress_bound(scratch.compressor.get(), rows_bytes);
  if (png.size() < header_bytes + bound + kEndBytes) png.resize(header_bytes + bound + kEndBytes);

  std::memcpy(png.data(), kSignature, sizeof kSignature);
  std::uint8_t* chunk = png.data() + sizeof kSignature;
  std::uint8_t* data = begin_chunk(chunk, "IHDR", 13);
  put_u32(data, std::uint32_t(width));
  put_u32(data + 4, std::uint32_t(height));
  // 8 bits a channel or index, RGB (2) or a palette's (3); deflate, the
  // filter method of five types, not interlaced.
  const std::uint8_t format[5] = {8, std::uint8_t(indexed ? 3 : 2), 0, 0, 0};
  std::memcpy(data + 8, format, sizeof format);
  chunk = end_chunk(chunk, 13);
  data = begin_chunk(chunk, "sRGB", 1);
  data[0] = 0;  // perceptual
  chunk = end_chunk(chunk, 1);
  if (indexed) {
    scratch.palette.put_palette(begin_chunk(chunk, "PLTE", palette_bytes));
    chunk = end_chunk(chunk, palette_bytes);
  }
  const std::size_t compressed = libdeflate_zlib_compress(
      scratch.compressor.get(), scratch.rows.data(), rows_bytes, chunk + 8, bound);
  if (compressed == 0) {
    error = "cannot compress the picture";
    return false;
  }
  begin_chunk(chunk, "IDAT", compressed);
  chunk = end_chunk(chunk, compressed);
  begin_chunk(chunk, "IEND", 0);
  chunk = end_chunk(chunk, 0);
  size = std::size_t(chunk - png.data());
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
