// The VGA's ports, register indices and register fields, named once for the
// card, the video BIOS, the inspector and the tests. A register whose bits
// the card tests is a struct of its fields; the code reads a field by name
// (CrtcModeControl::byte_mode.is_set(value)) and masks no raw bits.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

// A field of a register byte: `width` bits from bit `low` up.
struct BitField {
  int low;
  int width = 1;
  constexpr std::uint8_t mask() const { return std::uint8_t(((1u << width) - 1u) << low); }
  // The field's value, from bit 0 up.
  constexpr unsigned of(std::uint8_t value) const { return unsigned(value & mask()) >> low; }
  // Whether a bit of the field is set: for a one-bit flag.
  constexpr bool is_set(std::uint8_t value) const { return (value & mask()) != 0; }
  // `value` with the field holding `field` (its bits above the width dropped).
  constexpr std::uint8_t with(std::uint8_t value, unsigned field) const {
    return std::uint8_t((value & ~mask()) | ((field << low) & mask()));
  }
  // Whether `before` and `after` differ in this field and nowhere else.
  constexpr bool only_change(std::uint32_t before, std::uint32_t after) const {
    return (before ^ after) == mask();
  }
};

// Plane p's bit of a register with a bit per plane: the map mask, the graphics
// controller's set/reset, enable set/reset, colour compare and don't care.
constexpr BitField plane_bit(int plane) { return BitField{plane & 3}; }

// --- ports ---------------------------------------------------------------------
// The CRT controller's ports and Input Status #1 sit at 3Bxh or 3Dxh, as
// misc output bit 0 selects: index at base + 4, data at + 5, status at + 0Ah.
constexpr std::uint16_t kMonoBase = 0x3B0;
constexpr std::uint16_t kColourBase = 0x3D0;
constexpr std::uint16_t kCrtcIndexOffset = 0x04;
constexpr std::uint16_t kCrtcDataOffset = 0x05;
constexpr std::uint16_t kInputStatus1Offset = 0x0A;
constexpr std::uint16_t kAttributePort = 0x3C0;  // index and data, by the flip-flop
constexpr std::uint16_t kAttributeReadPort = 0x3C1;
constexpr std::uint16_t kMiscWritePort = 0x3C2;  // reads Input Status #0
constexpr std::uint16_t kSequencerIndexPort = 0x3C4;
constexpr std::uint16_t kSequencerDataPort = 0x3C5;
constexpr std::uint16_t kPelMaskPort = 0x3C6;
constexpr std::uint16_t kDacReadIndexPort = 0x3C7;  // reads the DAC state
constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
constexpr std::uint16_t kDacDataPort = 0x3C9;
constexpr std::uint16_t kMiscReadPort = 0x3CC;
constexpr std::uint16_t kGraphicsIndexPort = 0x3CE;
constexpr std::uint16_t kGraphicsDataPort = 0x3CF;

// The ports the card answers on the bus: the CRT controller's pair and Input
// Status #1 at both bases, and 3C0h-3CFh. It reports every access to them,
// the ones it ignores included.
constexpr bool is_vga_port(std::uint16_t port) {
  const auto at_base = [port](std::uint16_t base) {
    return port == base + kCrtcIndexOffset || port == base + kCrtcDataOffset ||
           port == base + kInputStatus1Offset;
  };
  return (port >= kAttributePort && port <= kGraphicsDataPort) || at_base(kMonoBase) ||
         at_base(kColourBase);
}

// A register's fields are read as members of it (CrtcOverflow::line_compare_bit8),
// so they are named in lower case like members, not as constants.
// NOLINTBEGIN(readability-identifier-naming)
// --- general registers ---------------------------------------------------------
struct MiscOutput {
  static constexpr BitField colour_ports{0};     // CRT controller at 3Dxh
  static constexpr BitField clock_select{2, 2};  // 0 25 MHz, 1 28 MHz
};
struct InputStatus0 {
  static constexpr BitField switch_sense{4};
};
struct InputStatus1 {
  static constexpr BitField display_disabled{0};  // horizontal or vertical non-display
  static constexpr BitField vertical_retrace{3};
};
// Input Status #1's bits as the card makes them; the others read 0.
constexpr std::uint8_t kStatusDisplayDisabled = InputStatus1::display_disabled.mask();
constexpr std::uint8_t kStatusVerticalRetrace = InputStatus1::vertical_retrace.mask();

// --- sequencer -----------------------------------------------------------------
constexpr int kSeqReset = 0x00;
constexpr int kSeqClocking = 0x01;
constexpr int kSeqMapMask = 0x02;
constexpr int kSeqCharacterMap = 0x03;
constexpr int kSeqMemoryMode = 0x04;
constexpr int kSequencerCount = 5;

struct SequencerClocking {  // 01h
  static constexpr BitField eight_dot_characters{0};
  static constexpr BitField half_dot_clock{3};
  static constexpr BitField screen_off{5};
};
struct SequencerMapMask {  // 02h
  static constexpr BitField planes{0, 4};
};
// 03h: map A serves attribute bit 3 set, map B bit 3 clear; each map's
// number is its low two bits with the high bit above them.
struct SequencerCharacterMap {
  static constexpr BitField map_b_low{0, 2};
  static constexpr BitField map_a_low{2, 2};
  static constexpr BitField map_b_high{4};
  static constexpr BitField map_a_high{5};
};
struct SequencerMemoryMode {  // 04h
  static constexpr BitField odd_even_off{2};
  static constexpr BitField chain_4{3};
};

// --- CRT controller ------------------------------------------------------------
constexpr int kCrtcHorizontalTotal = 0x00;
constexpr int kCrtcHorizontalDisplayEnd = 0x01;
constexpr int kCrtcStartHorizontalBlanking = 0x02;
constexpr int kCrtcEndHorizontalBlanking = 0x03;
constexpr int kCrtcEndHorizontalRetrace = 0x05;
constexpr int kCrtcVerticalTotal = 0x06;
constexpr int kCrtcOverflow = 0x07;
constexpr int kCrtcMaxScanLine = 0x09;
constexpr int kCrtcCursorStart = 0x0A;
constexpr int kCrtcCursorEnd = 0x0B;
constexpr int kCrtcStartHigh = 0x0C;
constexpr int kCrtcStartLow = 0x0D;
constexpr int kCrtcCursorHigh = 0x0E;
constexpr int kCrtcCursorLow = 0x0F;
constexpr int kCrtcVerticalRetraceStart = 0x10;
constexpr int kCrtcVerticalRetraceEnd = 0x11;
constexpr int kCrtcVerticalDisplayEnd = 0x12;
constexpr int kCrtcOffset = 0x13;
constexpr int kCrtcUnderline = 0x14;
constexpr int kCrtcModeControl = 0x17;
constexpr int kCrtcLineCompare = 0x18;
constexpr int kCrtcCount = 25;

struct CrtcEndHorizontalBlanking {          // 03h
  static constexpr BitField end_low{0, 5};  // the end's low five bits
};
struct CrtcEndHorizontalRetrace {  // 05h
  static constexpr BitField blanking_end_bit5{7};
};
// 07h: bits 8 and 9 of the vertical counts.
struct CrtcOverflow {
  static constexpr BitField vertical_total_bit8{0};
  static constexpr BitField display_end_bit8{1};
  static constexpr BitField retrace_start_bit8{2};
  static constexpr BitField line_compare_bit8{4};
  static constexpr BitField vertical_total_bit9{5};
  static constexpr BitField display_end_bit9{6};
  static constexpr BitField retrace_start_bit9{7};
};
struct CrtcMaximumScanLine {  // 09h
  static constexpr BitField last_row_scan{0, 5};
  static constexpr BitField line_compare_bit9{6};
  static constexpr BitField double_scan{7};
};
struct CrtcCursorStart {  // 0Ah
  static constexpr BitField line{0, 5};
  static constexpr BitField off{5};
};
struct CrtcCursorEnd {  // 0Bh
  static constexpr BitField line{0, 5};
};
struct CrtcVerticalRetraceEnd {             // 11h
  static constexpr BitField end_low{0, 4};  // the line counter's low bits at the end
  static constexpr BitField protect{7};     // 00h-07h read only, but 07h's line compare bit
};
struct CrtcUnderline {  // 14h
  static constexpr BitField double_word{6};
};
struct CrtcModeControl {                      // 17h
  static constexpr BitField address_wrap{5};  // MA15, not MA13, into bit 0 in word mode
  static constexpr BitField byte_mode{6};
};

using CrtcRegisters = std::array<std::uint8_t, kCrtcCount>;

// Where a frame's display begins: 0Ch high, 0Dh low.
constexpr std::uint16_t start_address(const CrtcRegisters& crtc) {
  return std::uint16_t(crtc[kCrtcStartHigh] << 8 | crtc[kCrtcStartLow]);
}

// The scan line after which the address counter restarts at 0: 18h, with
// bit 8 in 07h and bit 9 in 09h.
constexpr std::uint16_t line_compare(const CrtcRegisters& crtc) {
  return std::uint16_t(crtc[kCrtcLineCompare] |
                       CrtcOverflow::line_compare_bit8.of(crtc[kCrtcOverflow]) << 8 |
                       CrtcMaximumScanLine::line_compare_bit9.of(crtc[kCrtcMaxScanLine]) << 9);
}

// --- graphics controller -------------------------------------------------------
constexpr int kGcSetReset = 0x00;
constexpr int kGcEnableSetReset = 0x01;
constexpr int kGcColourCompare = 0x02;
constexpr int kGcDataRotate = 0x03;
constexpr int kGcReadMapSelect = 0x04;
constexpr int kGcMode = 0x05;
constexpr int kGcMisc = 0x06;
constexpr int kGcColourDontCare = 0x07;
constexpr int kGcBitMask = 0x08;
constexpr int kGraphicsCount = 9;

struct GcEnableSetReset {  // 01h
  static constexpr BitField planes{0, 4};
};
struct GcDataRotate {  // 03h
  static constexpr BitField count{0, 3};
  static constexpr BitField function{3, 2};  // replace, AND, OR, XOR
};
struct GcReadMapSelect {  // 04h
  static constexpr BitField plane{0, 2};
};
struct GcMode {  // 05h
  static constexpr BitField write_mode{0, 2};
  static constexpr BitField read_compare{3};  // read mode 1
  static constexpr BitField odd_even{4};
};
struct GcMisc {  // 06h
  static constexpr BitField graphics{0};
  static constexpr BitField memory_map{2, 2};  // A0000h/128K, A0000h, B0000h, B8000h
};

// --- attribute controller ------------------------------------------------------
constexpr int kAttrModeControl = 0x10;
constexpr int kAttrOverscan = 0x11;
constexpr int kAttrColourPlaneEnable = 0x12;
constexpr int kAttrHorizontalPan = 0x13;
constexpr int kAttrColourSelect = 0x14;
constexpr int kAttributeCount = 21;

// The index port: the register's index and, beside it, the palette's output.
struct AttributeIndex {
  static constexpr BitField index{0, 5};
  static constexpr BitField palette_output{5};  // clear while the palette is loaded
  static constexpr BitField written{0, 6};      // what a write keeps
};
struct AttributePalette {  // 00h-0Fh
  static constexpr BitField colour{0, 6};
  static constexpr BitField bits_54{4, 2};
};
struct AttributeModeControl {                  // 10h
  static constexpr BitField line_graphics{2};  // column 9 repeats column 8
  static constexpr BitField blink{3};
  static constexpr BitField colour_256{6};
  static constexpr BitField palette_bits_54{7};  // colour select bits 0-1 as bits 4-5
};
struct AttributeColourSelect {  // 14h
  static constexpr BitField bits_54{0, 2};
  static constexpr BitField bits_76{2, 2};
};

// NOLINTEND(readability-identifier-naming)

// --- names, as a person reads them -----------------------------------------------
// In index order; the attribute controller's 00h-0Fh are the palette.
constexpr const char* kSequencerNames[kSequencerCount] = {"Reset", "Clocking mode", "Map mask",
                                                          "Character map select", "Memory mode"};
constexpr const char* kCrtcNames[kCrtcCount] = {"Horizontal total",
                                                "Horizontal display end",
                                                "Start horizontal blanking",
                                                "End horizontal blanking",
                                                "Start horizontal retrace",
                                                "End horizontal retrace",
                                                "Vertical total",
                                                "Overflow",
                                                "Preset row scan",
                                                "Maximum scan line",
                                                "Cursor start",
                                                "Cursor end",
                                                "Start address high",
                                                "Start address low",
                                                "Cursor location high",
                                                "Cursor location low",
                                                "Vertical retrace start",
                                                "Vertical retrace end",
                                                "Vertical display end",
                                                "Offset",
                                                "Underline location",
                                                "Start vertical blanking",
                                                "End vertical blanking",
                                                "Mode control",
                                                "Line compare"};
constexpr const char* kGraphicsNames[kGraphicsCount] = {
    "Set/reset", "Enable set/reset", "Colour compare",    "Data rotate", "Read map select",
    "Mode",      "Miscellaneous",    "Colour don't care", "Bit mask"};
constexpr const char* kAttributeNames[kAttributeCount] = {
    "Palette 0",    "Palette 1",       "Palette 2",           "Palette 3",
    "Palette 4",    "Palette 5",       "Palette 6",           "Palette 7",
    "Palette 8",    "Palette 9",       "Palette 10",          "Palette 11",
    "Palette 12",   "Palette 13",      "Palette 14",          "Palette 15",
    "Mode control", "Overscan colour", "Colour plane enable", "Horizontal pixel panning",
    "Colour select"};

}  // namespace pc::vga
