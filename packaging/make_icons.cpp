// make_icons OUTPUT_DIR [FONT_FILE]
//
// The desktop icon, made from the show's own logo (assets::make_logo, in the
// show's palette): the logo's letters on a transparent square, in the sizes
// of the hicolor theme, as OUTPUT_DIR/SIZExSIZE/kestravo.png.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "assets.h"

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
// Each dot of an icon is the mean of this many by this many points of the logo.
constexpr int kSamples = 8;

struct Logo {
  int width = 0, height = 0;
  std::vector<std::uint8_t> dots;  // palette indices; assets::kBackground is transparent
  std::uint8_t at(int x, int y) const { return dots[std::size_t(y) * width + x]; }
};

Logo read_logo(const assets::Bytes& file) {
  Logo logo;
  if (file.size() < 4) return logo;
  logo.width = (file[0] | file[1] << 8) + 1;
  logo.height = (file[2] | file[3] << 8) + 1;
  logo.dots.assign(file.begin() + 4, file.end());
  logo.dots.resize(std::size_t(logo.width) * logo.height, assets::kBackground);
  return logo;
}

// The smallest rectangle holding every dot that is not background.
struct Box {
  int left, top, right, bottom;  // right and bottom one past
};
Box drawn_box(const Logo& logo) {
  Box box{logo.width, logo.height, 0, 0};
  for (int y = 0; y < logo.height; ++y) {
    for (int x = 0; x < logo.width; ++x) {
      if (logo.at(x, y) == assets::kBackground) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

// RGBA dots of a `size` square with the logo's drawn part centred in it.
std::vector<std::uint8_t> icon(const Logo& logo, const assets::Bytes& palette, int size) {
  const Box box = drawn_box(logo);
  const int width = box.right - box.left, height = box.bottom - box.top;
  const double scale = double(std::max(width, height)) / size;  // logo dots per icon dot
  const double left = box.left - (size * scale - width) / 2;
  const double top = box.top - (size * scale - height) / 2;
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int covered = 0, sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const int lx = int(left + (x + (sx + 0.5) / kSamples) * scale);
          const int ly = int(top + (y + (sy + 0.5) / kSamples) * scale);
          if (lx < 0 || ly < 0 || lx >= logo.width || ly >= logo.height) continue;
          const std::uint8_t index = logo.at(lx, ly);
          if (index == assets::kBackground) continue;
          ++covered;
          for (int c = 0; c < 3; ++c) sum[c] += palette[index * 3 + c] * 255 / 63;
        }
      }
      std::uint8_t* dot = &rgba[(std::size_t(y) * size + x) * 4];
      if (covered == 0) continue;
      for (int c = 0; c < 3; ++c) dot[c] = std::uint8_t(sum[c] / covered);
      dot[3] = std::uint8_t(covered * 255 / (kSamples * kSamples));
    }
  }
  return rgba;
}

bool write_rgba_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba,
                    int size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) {
      png_write_row(png, &rgba[std::size_t(y) * size * 4]);
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: make_icons OUTPUT_DIR [FONT_FILE]\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  const Logo logo = read_logo(assets::make_logo(argc == 3 ? argv[2] : assets::default_font_path()));
  const assets::Bytes palette = assets::make_palette();
  if (logo.dots.empty() || palette.size() < 768) {
    std::cerr << "make_icons: no logo\n";
    return 1;
  }
  for (const int size : kSizes) {
    const std::filesystem::path folder =
        out_dir / (std::to_string(size) + "x" + std::to_string(size));
    std::filesystem::create_directories(folder);
    if (!write_rgba_png(folder / "kestravo.png", icon(logo, palette, size), size)) {
      std::cerr << "make_icons: cannot write " << (folder / "kestravo.png").string() << "\n";
      return 1;
    }
  }
  return 0;
}
