#include "sharp_scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace host {

SharpScale sharp_scale(int source_width, int source_height, int out_width, int out_height) {
  SharpScale scale{};
  if (std::int64_t(out_width) * 3 >= std::int64_t(out_height) * 4) {
    scale.picture_height = out_height;
    scale.picture_width = int(std::int64_t(out_height) * 4 / 3);
  } else {
    scale.picture_width = out_width;
    scale.picture_height = int(std::int64_t(out_width) * 3 / 4);
  }
  // Even sizes and places, for the half-size colour planes of a video.
  scale.picture_width &= ~1;
  scale.picture_height &= ~1;
  scale.picture_x = ((out_width - scale.picture_width) / 2) & ~1;
  scale.picture_y = ((out_height - scale.picture_height) / 2) & ~1;
  scale.factor_x = std::max(1, scale.picture_width / std::max(1, source_width));
  scale.factor_y = std::max(1, scale.picture_height / std::max(1, source_height));
  return scale;
}

const std::uint32_t* enlarge_whole(const std::uint32_t* pixels, int width, int height,
                                   const SharpScale& scale, std::vector<std::uint32_t>& buffer) {
  if (scale.factor_x == 1 && scale.factor_y == 1) return pixels;
  const int enlarged_width = width * scale.factor_x;
  buffer.resize(std::size_t(enlarged_width) * std::size_t(height * scale.factor_y));
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + std::size_t(y) * std::size_t(width);
    std::uint32_t* out = buffer.data() + std::size_t(y * scale.factor_y) * enlarged_width;
    for (int x = 0; x < width; ++x) std::fill_n(out + x * scale.factor_x, scale.factor_x, row[x]);
    for (int copy = 1; copy < scale.factor_y; ++copy)
      std::copy_n(out, enlarged_width, out + std::size_t(copy) * enlarged_width);
  }
  return buffer.data();
}

pc::Frame picture_4_3(const pc::Frame& frame, int width, int height) {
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

}  // namespace host
