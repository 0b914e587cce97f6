// The real-mode programs as DOS sees them: each .EXE's MZ header agrees with
// its file and describes one segment that needs no relocation, and the
// floppy image holds the folder's files byte for byte. Skipped when the
// real-mode programs were not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kBuildDir = fs::path(DEMO_DIR).parent_path();
const fs::path kDosDir = kBuildDir / "dos";

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned u16(const Bytes& bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }

struct ProgramFile {
  const char* name;
  fs::path path;
};

const ProgramFile kPrograms[] = {
    {"INTRO.EXE", kDosDir / "INTRO.EXE"},
    {"INFOVIEW.EXE", kDosDir / "INFOVIEW.EXE"},
    {"TESTCARD.EXE", kDosDir / "TESTCARD.EXE"},
    {"TABLES.EXE", kBuildDir / "real-mode" / "TABLES.EXE"},
};

TEST(DosExe, HeaderDescribesOneSegmentWithoutRelocations) {
  for (const ProgramFile& program : kPrograms) {
    SCOPED_TRACE(program.name);
    if (!fs::exists(program.path)) GTEST_SKIP() << program.path << " was not built";
    const Bytes file = read_file(program.path);
    ASSERT_GE(file.size(), 32u);
    EXPECT_EQ(file[0], 'M');
    EXPECT_EQ(file[1], 'Z');
    // Pages of 512 bytes, the last one holding `last_page_bytes` (0: full).
    const unsigned last_page_bytes = u16(file, 2), pages = u16(file, 4);
    EXPECT_LT(last_page_bytes, 512u);
    EXPECT_EQ((pages - (last_page_bytes != 0)) * 512 + last_page_bytes, file.size());
    EXPECT_EQ(u16(file, 6), 0u) << "relocations";
    const unsigned header_size = u16(file, 8) * 16;
    ASSERT_GE(header_size, 28u);
    ASSERT_LT(header_size, file.size());
    const unsigned load_size = unsigned(file.size()) - header_size;
    const unsigned memory_size = load_size + u16(file, 10) * 16;  // with the minimum allocation
    EXPECT_GE(u16(file, 12), u16(file, 10)) << "maximum allocation below the minimum";
    // SS:SP and CS:IP in the load segment itself: one segment of code, data and stack.
    const unsigned stack_segment = u16(file, 14), stack_pointer = u16(file, 16);
    const unsigned code_segment = u16(file, 22), entry = u16(file, 20);
    EXPECT_EQ(stack_segment, 0u);
    EXPECT_EQ(code_segment, 0u);
    EXPECT_EQ(stack_pointer % 2, 0u);
    EXPECT_GT(stack_pointer, load_size) << "the stack overlaps the code and data";
    EXPECT_LE(stack_pointer, memory_size) << "the stack lies beyond the allocation";
    EXPECT_LT(entry, load_size);
    EXPECT_LE(memory_size, 0x10000u) << "code, data and stack exceed 64 KiB";
    EXPECT_LT(load_size, 0x8000u) << "code and data well under 64 KiB";
    EXPECT_LE(u16(file, 24), header_size) << "relocation table outside the header";
  }
}

// The root directory of a FAT12 floppy: each file's name, size and contents
// by its cluster chain; nothing when the layout or a chain does not fit the
// image.
struct FloppyFile {
  std::string name;
  Bytes contents;
};

std::vector<FloppyFile> floppy_files(const Bytes& image) {
  const unsigned sector_size = u16(image, 11), cluster_sectors = image[13];
  const unsigned reserved = u16(image, 14), fats = image[16], root_entries = u16(image, 17);
  const unsigned fat_sectors = u16(image, 22);
  const std::size_t fat = std::size_t(reserved) * sector_size;
  const std::size_t root = fat + std::size_t(fats) * fat_sectors * sector_size;
  const std::size_t data = root + std::size_t(root_entries) * 32;
  const std::size_t cluster_size = std::size_t(cluster_sectors) * sector_size;
  if (sector_size == 0 || cluster_sectors == 0 || data > image.size()) return {};
  std::vector<FloppyFile> files;
  for (unsigned entry = 0; entry < root_entries; ++entry) {
    const std::size_t at = root + entry * 32;
    if (image[at] == 0) break;
    if (image[at] == 0xE5 || image[at + 11] & 0x18) continue;  // deleted, label, folder
    std::string base(image.begin() + at, image.begin() + at + 8);
    std::string extension(image.begin() + at + 8, image.begin() + at + 11);
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    FloppyFile file{base + (extension.empty() ? "" : "." + extension), {}};
    const std::size_t size = u16(image, at + 28) | std::size_t(u16(image, at + 30)) << 16;
    for (unsigned cluster = u16(image, at + 26); file.contents.size() < size;) {
      if (cluster < 2 || cluster >= 0xFF0) return {};  // chain ends before the file does
      const std::size_t start = data + (cluster - 2) * cluster_size;
      const std::size_t take = std::min(cluster_size, size - file.contents.size());
      if (start + take > image.size()) return {};
      file.contents.insert(file.contents.end(), image.begin() + start,
                           image.begin() + start + take);
      if (fat + cluster * 3 / 2 + 1 >= root) return {};
      const unsigned pair = u16(image, fat + cluster * 3 / 2);
      cluster = cluster % 2 ? pair >> 4 : pair & 0xFFF;
    }
    files.push_back(file);
  }
  return files;
}

TEST(DosExe, FloppyHoldsTheFolderByteForByte) {
  const fs::path image_path = kDosDir / "KESTRAVO.IMG";
  if (!fs::exists(image_path)) GTEST_SKIP() << image_path << " was not built";
  const Bytes image = read_file(image_path);
  ASSERT_EQ(image.size(), 1474560u);
  EXPECT_EQ(u16(image, 510), 0xAA55u);
  const std::vector<FloppyFile> files = floppy_files(image);
  std::vector<std::string> names;
  for (const FloppyFile& file : files) {
    names.push_back(file.name);
    EXPECT_EQ(file.contents, read_file(kDosDir / file.name)) << file.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"CT-VOICE.DRV", "DEMO.TXT", "HOLLOW.MCF", "INFOVIEW.EXE",
                                      "INTRO.EXE", "KESTLOGO.SPR", "KESTRAVO.NFO", "RADIO2.VOC",
                                      "STANDARD.PAL", "TESTCARD.EXE"}));
}

}  // namespace
