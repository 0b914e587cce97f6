// The proportional colour font: 256 glyph records read from a .MCF file and
// drawn one pixel row at a time into the unchained video memory.
#include "intro/font.h"

#include <span>

#include "display/vga.h"
#include "platform/guest/realmode.h"

namespace intro {

using namespace display;

pc::rtl::HeapBlock GlyphTable[256];

namespace {

constexpr std::uint16_t kVideoSegment = 0xA000;
constexpr std::uint16_t kRowBytes = 80;
constexpr std::uint16_t kHeaderBytes = 4;
// The renderer indexes a glyph's pixel data as an array of 0..30000; the
// rows 0..31 the scroller draws stay far below that.
constexpr long long kLastDataIndex = 30000;

}  // namespace

void LoadFont(const std::string& Name) {
  pc::rtl::ByteFile FontFile = pc::rtl::open_file(Name + ".MCF");
  for (int Code = 0; Code < 256; ++Code) {
    GlyphTable[Code] = {};
    std::uint8_t Header[kHeaderBytes];
    pc::rtl::block_read(FontFile, std::span<std::uint8_t>(Header));
    const std::uint16_t LastColumn = std::uint16_t(Header[0] | Header[1] << 8);
    const std::uint16_t LastRow =
        pc::rtl::range_checked<std::uint16_t>(Header[2] | Header[3] << 8, 0, 32767);
    // A glyph is present when the 16-bit product is positive as a signed number.
    const std::int16_t Product = std::int16_t(std::uint16_t(std::uint32_t(LastColumn) * LastRow));
    if (Product <= 0) continue;
    const std::uint16_t Width = std::uint16_t(LastColumn + 1);
    const std::uint16_t Height = std::uint16_t(LastRow + 1);
    const std::uint16_t Size = pc::rtl::range_checked<std::uint16_t>(
        std::uint16_t(std::uint32_t(Width) * Height + kHeaderBytes), 0, 32767);
    // A size that wrapped below the header itself leaves a negative count.
    const std::uint16_t DataBytes = pc::rtl::range_checked<std::uint16_t>(Size - kHeaderBytes);
    pc::rtl::HeapBlock Glyph = pc::rtl::get_memory(Size);
    GlyphTable[Code] = Glyph;
    pc::write_word(Glyph.at.segment, Glyph.at.offset, LastColumn);
    pc::write_word(Glyph.at.segment, std::uint16_t(Glyph.at.offset + 2), LastRow);
    pc::rtl::block_read(FontFile, {Glyph.at.segment, std::uint16_t(Glyph.at.offset + kHeaderBytes)},
                        DataBytes);
  }
  pc::rtl::close_file(FontFile);
}

void DrawTextRow(std::uint16_t X, std::uint16_t Top, std::uint16_t Row, const std::string& Text) {
  for (const char Character : Text) {
    const pc::rtl::HeapBlock& Glyph = GlyphTable[std::uint8_t(Character)];
    if (Glyph.size == 0) continue;  // absent: nothing drawn, the pen stays
    const std::uint16_t Width = std::uint16_t(pc::rtl::byte_at(Glyph, 0) + 1);
    const long long RowStart = static_cast<long long>(Row) * Width;
    const std::uint16_t Destination = std::uint16_t((Top + Row) * kRowBytes + (X >> 2));
    for (std::uint8_t Plane = 0; Plane < 4; ++Plane) {
      SetMapMask(std::uint8_t(1 << Plane));
      const long long Source =
          pc::rtl::range_checked<std::uint16_t>(RowStart + Plane, 0, kLastDataIndex);
      // The 32 bytes of the cell may reach past the record's end (the last
      // rows of a narrow glyph): those are not the glyph's and draw as 0.
      for (std::uint16_t i = 0; i < 8; ++i) {
        pc::write_byte(kVideoSegment, std::uint16_t(Destination + i),
                       pc::rtl::byte_at(Glyph, kHeaderBytes + Source + 4 * i));
      }
    }
    X = std::uint16_t(X + Width);
  }
}

void ClearRow(std::uint16_t Row) {
  SetMapMask(15);
  const std::uint16_t Start = std::uint16_t(Row * kRowBytes);
  for (std::uint16_t i = 0; i < kRowBytes; ++i) {
    pc::write_byte(kVideoSegment, std::uint16_t(Start + i), 0);
  }
}

}  // namespace intro
