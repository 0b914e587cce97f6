/*
 * Programs the VGA for a text or a 256-colour mode and writes console characters to the text
 * screen. Setting a mode loads registers, palette and planes first and then records the result in
 * the BIOS data area. Teletype output reads mode and cursor back from there for each character, so
 * that area, not the object, holds the state between calls. set_cursor keeps the recorded position
 * and the CRT controller's cursor registers in step.
 */
#include "platform/bios/video_bios.h"

#include <algorithm>
#include <cstdio>

#include "platform/bios/bios_data_area.h"
#include "platform/core/trace.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

// One mode's registers, each array in index order. set_mode loops up to the counts in vga.h, so
// the arrays must be at least that long.
struct ModeTable {
  std::uint8_t mode;
  std::uint8_t misc;
  std::uint8_t sequencer[5];
  std::uint8_t crtc[25];
  std::uint8_t graphics[9];
  std::uint8_t attribute[21];
};

// The standard register values of the two modes, as open VGA BIOSes publish them.
constexpr ModeTable kModeTables[] = {
    {0x03,
     0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
      0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x13,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
      0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
};

// Entries 0-63 of the text modes: bits 2/1/0 add 2Ah to red/green/blue,
// bits 5/4/3 add 15h.
void load_ega_palette(Vga& vga) {
  for (int i = 0; i < 256; ++i) {
    if (i >= 64) {
      vga.load_dac(i, 0, 0, 0);
      continue;
    }
    // Entry 14h has bits 4 and 2 set: red 2Ah, green 15h, blue 0, which is brown. Mode 03h's
    // attribute register 6 therefore holds 14h.
    const auto component = [i](int high_bit, int low_bit) {
      return std::uint8_t(((i >> high_bit) & 1) * 0x2A + ((i >> low_bit) & 1) * 0x15);
    };
    vga.load_dac(i, component(2, 5), component(1, 4), component(0, 3));
  }
}

// The standard 256-colour palette: the 16 CGA colours, a 16-step grey ramp,
// nine 24-step hue wheels (three intensities, three saturations), 8 black.
void load_256_colour_palette(Vga& vga) {
  static constexpr std::uint8_t kCga[16][3] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
      {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
      {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
      {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
  static constexpr std::uint8_t kGrey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                             0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Each wheel's five levels, from the least to the full component.
  static constexpr std::uint8_t kWheelLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
      {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
      {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
      {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // The hue wheel in level numbers (red, green, blue), from blue round to blue.
  static constexpr std::uint8_t kWheel[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int entry = 0;
  for (const auto& c : kCga) vga.load_dac(entry++, c[0], c[1], c[2]);
  for (std::uint8_t g : kGrey) vga.load_dac(entry++, g, g, g);
  // Wheel w, hue h lands in entry 32 + 24w + h. Entry 40 is the first wheel's red (3Fh, 0, 0), and
  // entry 104 starts the fourth wheel with blue at 1Ch. The wheels end at entry 247.
  for (const auto& levels : kWheelLevels) {
    for (const auto& hue : kWheel) {
      vga.load_dac(entry++, levels[hue[0]], levels[hue[1]], levels[hue[2]]);
    }
  }
  while (entry < 256) vga.load_dac(entry++, 0, 0, 0);
}

}  // namespace

VideoBios::VideoBios(Machine& machine) : machine_(machine) {}

// set_mode stores the number without bit 7; the mask also covers a value that a guest wrote with
// the bit set.
std::uint8_t VideoBios::get_mode() const { return machine_.peek(bda::at(bda::kVideoMode)) & 0x7F; }

void VideoBios::set_mode(std::uint8_t requested) {
  const std::uint8_t mode = requested & 0x7F;
  const bool keep_memory = requested & 0x80;
  const ModeTable* table = nullptr;
  for (const ModeTable& t : kModeTables) {
    if (t.mode == mode) table = &t;
  }
  // An unsupported mode returns before anything is touched: registers, memory, data area and clock
  // stay as they were.
  if (!table) {
    char note[40];
    std::snprintf(note, sizeof note, "video mode %02xh not supported", mode);
    machine_.trace().note_once(note);
    return;
  }
  Vga& vga = machine_.vga();
  vga.load_sequencer(vga::kSeqReset, 0x01);  // synchronous reset while the clocks change
  vga.load_misc(table->misc);
  // Starts at 1 because register 0 holds the reset. Its table value 03h ends the reset, so it is
  // loaded only after the other sequencer registers.
  for (int i = 1; i < vga::kSequencerCount; ++i) vga.load_sequencer(i, table->sequencer[i]);
  vga.load_sequencer(vga::kSeqReset, table->sequencer[vga::kSeqReset]);
  for (int i = 0; i < vga::kCrtcCount; ++i) vga.load_crtc(i, table->crtc[i]);
  for (int i = 0; i < vga::kGraphicsCount; ++i) vga.load_graphics(i, table->graphics[i]);
  for (int i = 0; i < vga::kAttributeCount; ++i) vga.load_attribute(i, table->attribute[i]);
  if (mode == 0x13) {
    load_256_colour_palette(vga);
  } else {
    load_ega_palette(vga);
  }
  const bool text = mode == 0x03;
  // In text mode plane 0 holds the characters and plane 1 the attributes, so this leaves blanks in
  // light grey on black. In mode 13h zero bytes are pixels of colour 0.
  if (!keep_memory) {
    std::fill_n(vga.plane(0), Vga::kPlaneSize, text ? 0x20 : 0x00);
    std::fill_n(vga.plane(1), Vga::kPlaneSize, text ? 0x07 : 0x00);
    std::fill_n(vga.plane(3), Vga::kPlaneSize, 0);
  }
  // Text mode rebuilds plane 2 even when memory is to be kept: the glyphs live there, and mode 13h
  // uses the same plane for pixels.
  if (!keep_memory || text) std::fill_n(vga.plane(2), Vga::kPlaneSize, 0);
  if (text) {
    for (int ch = 0; ch < 256; ++ch) {
      // The ROM packs glyphs 16 bytes apart, while the VGA expects them 32 apart: 'A' (41h) goes
      // from ROM offset 410h to plane offset 820h. The unused half of each slot stays zero from
      // the fill above.
      std::copy_n(kCharacterRom + ch * 16, 16, vga.plane(2) + ch * 32);
    }
  }
  vga.enable_palette_output();
  // What a guest may have left half done: the pel mask, the attribute
  // controller's flip-flop, the DAC's three-step sub-index.
  vga.write_port(vga::kPelMaskPort, 0xFF);
  (void)vga.read_port(vga::kColourBase + vga::kInputStatus1Offset);
  vga.write_port(vga::kDacWriteIndexPort, 0x00);
  vga.write_port(vga::kDacReadIndexPort, 0x00);

  machine_.poke(bda::at(bda::kVideoMode), mode);
  machine_.poke_word(bda::at(bda::kColumns), text ? 80 : 40);
  // A text page takes 80 * 25 * 2 = 4000 bytes, rounded up to 4096; the graphics page is 320 * 200
  // = 64000 bytes.
  machine_.poke_word(bda::at(bda::kPageSize), text ? 0x1000 : 0xFA00);
  machine_.poke_word(bda::at(bda::kPageStart), 0);
  for (int page = 0; page < 8; ++page)
    machine_.poke_word(bda::at(static_cast<std::uint16_t>(bda::kCursorPositions + 2 * page)), 0);
  machine_.poke_word(bda::at(bda::kCursorShape), text ? 0x0D0E : 0x0000);
  machine_.poke(bda::at(bda::kActivePage), 0);
  machine_.poke_word(bda::at(bda::kCrtcPort), 0x3D4);
  // Both modes count 25 rows: 400 lines of 16-line characters or 200 of 8-line ones.
  machine_.poke(bda::at(bda::kLastRow), 24);
  machine_.poke_word(bda::at(bda::kCharacterHeight), text ? 16 : 8);
  machine_.advance(machine_.costs().mode_set_ns);
}

int VideoBios::cursor_column() const { return machine_.peek(bda::at(bda::kCursorPositions)); }
int VideoBios::cursor_row() const { return machine_.peek(bda::at(bda::kCursorPositions + 1)); }

// The CRT controller counts in characters, not bytes: row 24, column 79 is 1999, or 07CFh. The
// width is fixed at 80 and nothing is clamped, so callers pass a position on the screen.
void VideoBios::set_cursor(int column, int row) {
  machine_.poke(bda::at(bda::kCursorPositions), std::uint8_t(column));
  machine_.poke(bda::at(bda::kCursorPositions + 1), std::uint8_t(row));
  const std::uint16_t location = std::uint16_t(row * 80 + column);
  machine_.vga().load_crtc(vga::kCrtcCursorHigh, std::uint8_t(location >> 8));
  machine_.vga().load_crtc(vga::kCrtcCursorLow, std::uint8_t(location));
}

void VideoBios::scroll_up_one_line() {
  // Page 0 of the colour text memory moves up a row; the new bottom row gets
  // blanks in the attribute found at the cursor.
  const std::uint32_t base = 0xB8000;
  // Read before the copy moves the rows. teletype stores the new cursor only after scrolling, so
  // this is the cell where the cursor stood before the current character.
  const std::uint8_t attribute =
      machine_.peek(base + std::uint32_t(cursor_row() * 80 + cursor_column()) * 2 + 1);
  // Ascending order matters: the source lies 160 bytes ahead, so each byte is read before the copy
  // overwrites it.
  for (std::uint32_t i = 0; i < 24 * 80 * 2; ++i)
    machine_.poke(base + i, machine_.peek(base + 160 + i));
  for (std::uint32_t i = 0; i < 80; ++i) {
    machine_.poke(base + 24 * 160 + 2 * i, ' ');
    machine_.poke(base + 24 * 160 + 2 * i + 1, attribute);
  }
}

void VideoBios::teletype(std::uint8_t character) {
  if (get_mode() != 0x03) return;  // only the text screen shows console output here
  int column = cursor_column();
  int row = cursor_row();
  switch (character) {
    case '\r':
      column = 0;
      break;
    case '\n':
      // Line feed keeps the column; only a carriage return goes back to column 0.
      ++row;
      break;
    case 0x08:
      // Backspace moves without erasing and stops at the left edge.
      if (column > 0) --column;
      break;
    case 0x07:
      break;
    default:
      // Only the character byte is written, so the cell keeps its colours.
      machine_.poke(0xB8000 + std::uint32_t(row * 80 + column) * 2, character);
      // The wrap comes right after column 79 is filled, not with the next character, so a
      // character in the last cell scrolls the screen at once.
      if (++column == 80) {
        column = 0;
        ++row;
      }
      break;
  }
  // From a cursor on the screen a character adds at most one row, so one scroll is enough.
  if (row > 24) {
    scroll_up_one_line();
    row = 24;
  }
  set_cursor(column, row);
}

}  // namespace pc
