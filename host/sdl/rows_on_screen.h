// The rows of the frame on screen, kept to see which rows of the next frame
// differ from them: the window draws only those again. Most rows that stay
// are of one colour (the black above and below the logo, the DOS screen's
// empty lines), so such a row is kept as its colour and compared with it,
// which reads the new row alone; any other row is kept whole.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vga/vga.h"

namespace host {

class RowsOnScreen {
 public:
  // The frame is on screen now, all of it (a frame without all its dots:
  // nothing is known).
  void take(const pc::Frame& frame);
  // What is on screen is not known (drawn without being kept).
  void forget() { colours_.clear(); }
  // Whether `frame` is of the size of the one on screen (nothing taken: no).
  bool same_size(const pc::Frame& frame) const;
  // Of a frame of the same size: `changed` says for each row whether it
  // differs from the one on screen, and the rows that do are kept as on
  // screen now; false when none differs.
  bool mark_changed(const pc::Frame& frame, std::vector<bool>& changed);

 private:
  // A row of one colour is kept as that, 0x00RRGGBB; any other as kWhole,
  // its dots in dots_.
  static constexpr std::uint64_t kWhole = ~std::uint64_t(0);
  void keep_row(const std::uint32_t* row, std::size_t index);

  int width_ = 0, height_ = 0;
  std::vector<std::uint64_t> colours_;  // each row's
  std::vector<std::uint32_t> dots_;     // the rows kept whole, at their places
};

}  // namespace host
