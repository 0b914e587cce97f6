// Build-time tool: turns a PC Screen Font (version 1, 8x16, 256 glyphs in
// code page 437 order, gzip-compressed as the console fonts are packaged)
// into the C++ source of the VGA's character ROM.
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_character_rom FONT.psf.gz OUTPUT.cpp\n");
    return 2;
  }
  gzFile in = gzopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "make_character_rom: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> data(64 * 1024);
  const int size = gzread(in, data.data(), unsigned(data.size()));
  gzclose(in);
  // PSF1: magic 36h 04h, mode, bytes per glyph; glyphs follow the 4-byte header.
  if (size < 4 + 256 * 16 || data[0] != 0x36 || data[1] != 0x04 || data[3] != 16) {
    std::fprintf(stderr, "make_character_rom: %s is not an 8x16 PSF1 font\n", argv[1]);
    return 1;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "make_character_rom: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from %s by make_character_rom.\n", argv[1]);
  std::fprintf(out, "#include \"platform/bios/video_bios.h\"\n\nnamespace pc {\n\n");
  std::fprintf(out, "const std::uint8_t kCharacterRom[256 * 16] = {\n");
  for (int glyph = 0; glyph < 256; ++glyph) {
    std::fprintf(out, "   ");
    for (int row = 0; row < 16; ++row) std::fprintf(out, " 0x%02X,", data[4 + glyph * 16 + row]);
    std::fprintf(out, "  // %02X\n", glyph);
  }
  std::fprintf(out, "};\n\n}  // namespace pc\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
