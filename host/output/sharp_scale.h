// Frames shown as a monitor shows them: 640x400 and 720x400 alike fill a 4:3
// picture. Enlarged sharply: whole-number nearest-neighbour first (each dot
// repeated, each row repeated), then an area filter for what is left, so the
// text stays crisp and no row is thicker than its neighbours by a whole step.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/vga/vga.h"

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

// How the output dots of one axis mix the source's dots after the
// whole-number enlargement: output dot o is the sum of the taps
// taps[o * per_dot] to taps[o * per_dot + per_dot - 1], each a source dot
// with its share of o's area in 256ths. The shares of an output dot add up
// to 256; an output dot with fewer taps than per_dot has taps of share 0.
struct SharpTap {
  std::uint16_t dot;
  std::uint16_t weight;
};
struct SharpAxis {
  int per_dot = 1;
  std::vector<SharpTap> taps;
  // When each output dot is source dot o / whole in full: the picture is
  // the whole-number enlargement and nothing more (640 dots to 1280).
  int whole = 0;
};
// The axis of `picture` output dots made from `source` dots, each first
// repeated `factor` times.
SharpAxis sharp_axis(int source, int factor, int picture);

// The planes of a 4:2:0 video picture: BT.709, limited range.
struct YuvPlanes {
  std::uint8_t* data[3];
  int stride[3];
};

// Frames of one size scaled sharply straight into the 4:3 picture of a video
// frame, as sharp_scale() places it: each dot repeated whole, then the area
// filter, the colour planes the means of 2x2 blocks of output dots. The bars
// around the picture are not written. Luma and colour are linear in the
// dots' red, green and blue, so each source dot is turned into them first
// and the planes are scaled: across each source row, then down.
class SharpYuvScaler {
 public:
  // What a band's scaling keeps between its passes.
  struct Scratch {
    std::vector<std::int32_t> luma, blue, red, sum;
    // Source rows scaled across: luma in 256ths of a step at the picture's
    // width, the colour differences at half of it.
    std::vector<std::uint16_t> luma_rows;
    std::vector<std::int16_t> blue_rows, red_rows;
  };

  SharpYuvScaler(int source_width, int source_height, int out_width, int out_height);
  const SharpScale& geometry() const { return scale_; }
  int source_width() const { return source_width_; }
  int source_height() const { return source_height_; }
  // Output rows first_row..end_row-1 of the picture (both even), so that
  // bands of a frame can be made side by side, each with its own scratch.
  void scale(const std::uint32_t* pixels, const YuvPlanes& out, int first_row, int end_row,
             Scratch& scratch) const;

 private:
  int source_width_, source_height_;
  SharpScale scale_;
  SharpAxis columns_, rows_;
  // The colour planes' axes: two output dots together, shares in 512ths.
  SharpAxis chroma_columns_, chroma_rows_;
};

// Output rows first..first+count-1.
struct RowRun {
  int first = 0;
  int count = 0;
};

// The frame's dots scaled to out_width x out_height, each output dot the
// nearest dot of the frame, into `out` (rows out_stride dots apart): only
// the output rows of the frame's rows marked in `rows` (all when `rows` is
// empty). Each output row is made once, the rows repeating it are copies.
// Returns the runs of output rows written, top to bottom.
std::vector<RowRun> scale_nearest(const pc::Frame& frame, const std::vector<bool>& rows,
                                  std::uint32_t* out, int out_width, int out_height,
                                  std::size_t out_stride);

// How the window fills its area with the 4:3 picture:
//   sharp    the largest whole multiple of the dots, each output dot the
//            nearest dot's, then smoothly (bilinear) to fill the area; the
//            default: crisp dots at any size, no row thicker than the next
//   integer  whole multiples of 640x480 only, nearest dot, black around
//   smooth   the dots filtered (bilinear) to fill the area
enum class Filter { sharp, integer, smooth };
std::optional<Filter> filter_by_name(std::string_view name);

// The 4:3 picture's place in an area of out_width x out_height, centred:
// for `integer` the largest whole multiple of 640x480 that fits (the
// largest 4:3 that fits when not even one does), else the largest 4:3.
struct PictureArea {
  int x = 0, y = 0, width = 0, height = 0;
};
PictureArea picture_area(Filter filter, int out_width, int out_height);

// The whole multiples of a frame's dots that `sharp` takes before the
// smooth rest: the largest that fit in the picture, at least 1.
struct WholeFactors {
  int x = 1, y = 1;
};
WholeFactors sharp_factors(int frame_width, int frame_height, int picture_width,
                           int picture_height);

// The frame enlarged by whole `factors` (each dot repeated, as nearest
// neighbour) and that filtered bilinearly to out_width x out_height, into
// `out` (rows out_stride dots apart): `sharp` with sharp_factors(), `smooth`
// with factors of 1. Only the output rows that take a dot of the frame's
// rows marked in `rows` are written (all when `rows` is empty). Returns the
// runs of output rows written, top to bottom.
std::vector<RowRun> scale_smoothly(const pc::Frame& frame, const std::vector<bool>& rows,
                                   WholeFactors factors, std::uint32_t* out, int out_width,
                                   int out_height, std::size_t out_stride);

// scale_smoothly() for frames of one size into one area, its taps worked
// out once: the window scales every frame it shows with one. Where the
// whole multiples fill the width (640 dots to 1280), a row is blended at
// the frame's width and its dots repeated after: the same dots, for half
// the work.
class SmoothScaler {
 public:
  SmoothScaler(int frame_width, int frame_height, WholeFactors factors, int out_width,
               int out_height);
  bool made_for(int frame_width, int frame_height, WholeFactors factors, int out_width,
                int out_height) const;
  // As scale_smoothly(); a frame of another size writes nothing.
  std::vector<RowRun> scale(const pc::Frame& frame, const std::vector<bool>& rows,
                            std::uint32_t* out, std::size_t out_stride);

  // Where one output dot's bilinear sample falls along an axis: between two
  // dots of the frame, with the second's weight in 256ths (0: the first alone).
  struct Tap {
    int first = 0;
    int second = 0;
    int weight = 0;
  };

 private:
  // The frame's row `row` scaled across, made in its slot when not there yet.
  const std::uint32_t* row_across(const pc::Frame& frame, int row);

  int frame_width_, frame_height_;
  WholeFactors factors_;
  int out_width_, out_height_;
  bool whole_across_;  // each output dot of a row is a frame dot repeated whole
  std::vector<Tap> columns_, lines_;
  std::vector<std::uint64_t> column_weights_;  // the columns' channel weights
  // The frame's rows scaled across, each made once a frame: an output row
  // blends two neighbouring rows, which never share a slot.
  std::vector<std::uint32_t> across_[2];
  int across_row_[2] = {-1, -1};
  // A blended row, at the frame's width and at the output's.
  std::vector<std::uint32_t> mixed_, mixed_wide_;
};

// The frame as a 4:3 picture of width x height (black bars where that shape
// is not 4:3), for screenshots: swscale's area filter after the whole
// multiples, in the video module (loaded on the first call). False with the
// reason in `error` when the module cannot be loaded.
bool picture_4_3(const pc::Frame& frame, int width, int height, pc::Frame& picture,
                 std::string& error);

}  // namespace host
