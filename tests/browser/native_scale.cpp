// The native scaler for the browser tests: a frame's dots scaled as the
// window's filter scales them (host/output/sharp_scale.h), for comparing
// with the page's canvas dot for dot.
//
//   native_scale FILTER WIDTH HEIGHT <FRAME >PICTURE
//
// FRAME is "W H\n" and the frame's W x H dots as R, G, B bytes; PICTURE is
// WIDTH x HEIGHT dots as R, G, B bytes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/output/sharp_scale.h"
#include "host/run/modules.h"

namespace host {

// The scaler's file also holds the screenshots' scaling through the video
// module, which this tool never calls.
void* module_function(const char*, const char*, std::string& error) {
  error = "no modules in this tool";
  return nullptr;
}

}  // namespace host

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: native_scale FILTER WIDTH HEIGHT <FRAME >PICTURE\n";
    return 2;
  }
  const std::optional<host::Filter> filter = host::filter_by_name(argv[1]);
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  pc::Frame frame;
  if (!filter || width < 1 || height < 1 || !(std::cin >> frame.width >> frame.height) ||
      frame.width < 1 || frame.height < 1 || std::cin.get() != '\n') {
    std::cerr << "native_scale: expects sharp, integer or smooth, a size and a frame\n";
    return 2;
  }
  const std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(std::cin),
                                       std::istreambuf_iterator<char>()};
  if (rgb.size() != std::size_t(frame.width) * std::size_t(frame.height) * 3) {
    std::cerr << "native_scale: the frame's dots are not W x H x 3 bytes\n";
    return 2;
  }
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    frame.pixels.push_back(std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 |
                           rgb[i + 2]);
  }
  std::vector<std::uint32_t> out(std::size_t(width) * std::size_t(height));
  if (*filter == host::Filter::integer) {
    host::scale_nearest(frame, {}, out.data(), width, height, std::size_t(width));
  } else {
    const host::WholeFactors factors =
        *filter == host::Filter::sharp
            ? host::sharp_factors(frame.width, frame.height, width, height)
            : host::WholeFactors{1, 1};
    host::scale_smoothly(frame, {}, factors, out.data(), width, height, std::size_t(width));
  }
  std::vector<unsigned char> picture;
  picture.reserve(out.size() * 3);
  for (const std::uint32_t dot : out) {
    picture.insert(picture.end(),
                   {static_cast<unsigned char>(dot >> 16), static_cast<unsigned char>(dot >> 8),
                    static_cast<unsigned char>(dot)});
  }
  std::fwrite(picture.data(), 1, picture.size(), stdout);
  return 0;
}
