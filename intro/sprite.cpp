#include "intro/sprite.h"

#include "display/vga.h"
#include "platform/guest/realmode.h"

namespace intro {

using namespace display;

pc::rtl::HeapBlock LogoSprite;

namespace {

constexpr std::uint16_t kVideoSegment = 0xA000;
constexpr int kBytesPerVideoRow = 80;

// The 16-bit little-endian word at Offset of the image.
std::uint16_t ImageWord(const pc::rtl::HeapBlock& Image, std::uint16_t Offset) {
  return std::uint16_t(pc::rtl::byte_at(Image, Offset) |
                       pc::rtl::byte_at(Image, std::uint16_t(Offset + 1)) << 8);
}

}  // namespace

void LoadSprite(const std::string& Name, pc::rtl::HeapBlock& Sprite) {
  pc::rtl::ByteFile File = pc::rtl::open_file(Name + ".SPR");
  // The whole file must fit in one segment.
  const std::uint16_t Length = pc::rtl::range_checked<std::uint16_t>(pc::rtl::file_size(File));
  Sprite = pc::rtl::get_memory(Length);
  pc::rtl::block_read(File, Sprite);
  pc::rtl::close_file(File);
}

// The image's offsets are 16-bit, as in its segment. Every image byte is
// taken through byte_at: a header that promises more pixels than the file
// holds, or a width that is not a multiple of 4, reads 0 for each byte past
// the end of the block instead of whatever memory follows it.
void DrawSprite(std::uint16_t X, std::int16_t Y, const pc::rtl::HeapBlock& Sprite) {
  const std::uint16_t LastColumn = ImageWord(Sprite, 0);
  const std::uint16_t LastRow = ImageWord(Sprite, 2);
  const std::uint16_t BytesPerPlane = std::uint16_t(LastColumn / 4 + 1);
  for (std::uint32_t Row = 0; Row <= LastRow; ++Row) {
    const std::uint16_t Destination = pc::rtl::range_checked<std::uint16_t>(
        (static_cast<long long>(Y) + Row) * kBytesPerVideoRow + X / 4);
    const std::uint16_t Source = std::uint16_t(4 + Row * (LastColumn + 1u));
    for (std::uint8_t Plane = 0; Plane < 4; ++Plane) {
      SetMapMask(std::uint8_t(1 << Plane));
      for (std::uint16_t Byte = 0; Byte < BytesPerPlane; ++Byte) {
        pc::write_byte(kVideoSegment, std::uint16_t(Destination + Byte),
                       pc::rtl::byte_at(Sprite, std::uint16_t(Source + Plane + 4 * Byte)));
      }
    }
  }
}

}  // namespace intro
