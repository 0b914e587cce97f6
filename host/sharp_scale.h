// Frames shown as a monitor shows them: 640x400 and 720x400 alike fill a 4:3
// picture. Enlarged sharply: whole-number nearest-neighbour first (each dot
// repeated, each row repeated), then an area filter for what is left, so the
// text stays crisp and no row is thicker than its neighbours by a whole step.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga/vga.h"

struct SwsContext;

namespace host {

// Where a frame of the source lands in the output and how much of the
// enlargement is done by repeating dots whole.
struct SharpScale {
  int picture_x, picture_y, picture_width, picture_height;  // the 4:3 picture, centred
  int factor_x, factor_y;                                   // whole-number enlargement
};
SharpScale sharp_scale(int source_width, int source_height, int out_width, int out_height);

// The source with each dot repeated factor_x times and each row factor_y
// times, in `buffer` (rows width * factor_x apart); the source itself when
// both factors are 1.
const std::uint32_t* enlarge_whole(const std::uint32_t* pixels, int width, int height,
                                   const SharpScale& scale, std::vector<std::uint32_t>& buffer);

// The frame as a 4:3 picture of width x height (black bars where that shape
// is not 4:3), for screenshots.
pc::Frame picture_4_3(const pc::Frame& frame, int width, int height);

}  // namespace host
