#include "host/sdl/rows_on_screen.h"

#include <algorithm>

namespace host {

namespace {

// Whether every dot of the row is `colour`, looked at a block at a time
// (a loop the compiler makes vector code of), so that a row that differs
// early is left early.
bool all_dots_are(const std::uint32_t* row, std::size_t count, std::uint32_t colour) {
  constexpr std::size_t kBlock = 64;
  std::size_t x = 0;
  for (; x + kBlock <= count; x += kBlock) {
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < kBlock; ++i) differ |= row[x + i] ^ colour;
    if (differ) return false;
  }
  for (; x < count; ++x) {
    if (row[x] != colour) return false;
  }
  return true;
}

}  // namespace

void RowsOnScreen::take(const pc::Frame& frame) {
  if (frame.width < 1 || frame.height < 1 ||
      frame.pixels.size() < std::size_t(frame.width) * std::size_t(frame.height)) {
    return forget();
  }
  width_ = frame.width;
  height_ = frame.height;
  colours_.assign(std::size_t(height_), kWhole);
  dots_.resize(std::size_t(width_) * colours_.size());
  for (std::size_t row = 0; row < colours_.size(); ++row) {
    keep_row(frame.pixels.data() + row * std::size_t(width_), row);
  }
}

bool RowsOnScreen::same_size(const pc::Frame& frame) const {
  return !colours_.empty() && frame.width == width_ && frame.height == height_ &&
         frame.pixels.size() >= dots_.size();
}

void RowsOnScreen::keep_row(const std::uint32_t* row, std::size_t index) {
  const std::size_t width = std::size_t(width_);
  if (all_dots_are(row, width, row[0])) {
    colours_[index] = row[0];
  } else {
    colours_[index] = kWhole;
    std::copy_n(row, width, dots_.begin() + std::ptrdiff_t(index * width));
  }
}

bool RowsOnScreen::mark_changed(const pc::Frame& frame, std::vector<bool>& changed) {
  if (!same_size(frame)) return false;
  changed.assign(colours_.size(), false);
  const std::size_t width = std::size_t(width_);
  bool any = false;
  for (std::size_t row = 0; row < colours_.size(); ++row) {
    const std::uint32_t* from = frame.pixels.data() + row * width;
    const bool same =
        colours_[row] == kWhole
            ? std::equal(from, from + width, dots_.begin() + std::ptrdiff_t(row * width))
            : all_dots_are(from, width, std::uint32_t(colours_[row]));
    if (same) continue;
    keep_row(from, row);
    changed[row] = true;
    any = true;
  }
  return any;
}

}  // namespace host
