// The video BIOS (interrupt 10h): get mode, set mode 03h or 13h from the
// standard register tables with the default palettes, cleared memory and the
// character ROM, and teletype output at the cursor. It keeps the BIOS data
// area fields these touch: the mode at 0040:0049, the columns at 004Ah, the
// page size at 004Ch, the cursor positions at 0050h, the cursor shape at
// 0060h, the CRT controller port at 0063h, the rows at 0084h, the character
// height at 0085h.
//
// Not emulated: modes other than 03h and 13h, pages other than 0, the
// functions not listed above (scrolling windows, reading characters, the
// palette and font services, the video state), and the BIOS's own fonts
// of other heights.
#pragma once

#include <cstdint>

#include "platform/core/machine.h"

namespace pc {

class VideoBios {
 public:
  explicit VideoBios(Machine& machine);

  std::uint8_t get_mode() const;
  // Bit 7 of the mode keeps video memory as it is.
  void set_mode(std::uint8_t requested);
  void teletype(std::uint8_t character);
  // Cursor of page 0: column and row.
  int cursor_column() const;
  int cursor_row() const;
  void set_cursor(int column, int row);

 private:
  void scroll_up_one_line();

  Machine& machine_;
};

// The 8x16 character ROM: 256 glyphs of 16 rows, code page 437 in code order.
extern const std::uint8_t kCharacterRom[256 * 16];

}  // namespace pc
