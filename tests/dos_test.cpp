#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/machine.h"
#include "platform/core/trace.h"
#include "platform/guest/realmode.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A PC whose DOS current directory is a fresh temporary directory.
class DosTest : public FolderPcTest {};

// The characters of text row `row` from column 0, as the screen holds them.
std::string screen_row(pc::Machine& machine, int row, int columns) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    text += char(machine.peek(0xB8000 + std::uint32_t(row * 80 + column) * 2));
  }
  return text;
}

TEST_F(DosTest, OpenFailsWithTheDosErrorNumber) {
  folder_.write_file("DEMO.TXT", "x");
  folder_.write_file("SUB/INNER.DAT", "y");
  fs::create_directories(folder_.path() / "EMPTY");
  boot();
  const struct {
    const char* name;
    std::uint16_t error;
  } cases[] = {
      {"MISSING.TXT", 2},
      {"SUB\\MISSING.TXT", 2},
      {"NOSUCH\\DEMO.TXT", 3},
      {"DEMO.TXT\\X", 3},
      {"..\\DEMO.TXT", 3},
      {"\\DEMO.TXT", 3},
      {"D:DEMO.TXT", 3},
      {"EMPTY", 5},
      {"SUB", 5},
      {"DEMOTEXTS.TXT", 2},
      {"DEMO.TEXT", 2},
      {"DEM*.TXT", 2},
      {"", 2},
      {"DEMO.TXT.", 2},
      {"SUB\\", 2},
  };
  for (const auto& c : cases) {
    std::uint16_t handle = 0;
    EXPECT_EQ(pc::dos_open(c.name, handle), c.error) << c.name;
  }
}

TEST_F(DosTest, NamesMatchAsDosNamesInAnyCase) {
  folder_.write_file("Demo.txt", "demo");
  folder_.write_file("sub/Inner.Dat", "inner");
  folder_.write_file("NOEXT", "noext");
  folder_.write_file("a_long_host_name.txt", "long");
  boot();
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"DEMO.TXT", "demo"},    {"demo.TXT", "demo"},        {"C:demo.txt", "demo"},
      {".\\DEMO.TXT", "demo"}, {"SUB\\INNER.DAT", "inner"}, {"sub/../sub/inner.dat", "inner"},
      {"noext", "noext"},      {"NOEXT.", "noext"},
  };
  for (const auto& c : cases) {
    std::uint16_t handle = 0;
    ASSERT_EQ(pc::dos_open(c.name, handle), 0) << c.name;
    std::uint16_t bytes_read = 0;
    ASSERT_EQ(pc::dos_read(handle, {0x2000, 0}, 16, bytes_read), 0);
    std::string content;
    for (std::uint16_t i = 0; i < bytes_read; ++i) content += char(machine_->peek(0x20000 + i));
    EXPECT_EQ(content, c.content) << c.name;
    EXPECT_EQ(pc::dos_close(handle), 0);
  }
  // A host name that is no 8.3 name is not seen at all.
  std::uint16_t handle = 0;
  EXPECT_EQ(pc::dos_open("A_LONG_H.TXT", handle), 2);
}

TEST_F(DosTest, FifteenFilesOpenAtOnce) {
  folder_.write_file("A.BIN", "a");
  boot();
  std::vector<std::uint16_t> handles;
  for (int i = 0; i < 15; ++i) {
    std::uint16_t handle = 0;
    ASSERT_EQ(pc::dos_open("A.BIN", handle), 0);
    handles.push_back(handle);
  }
  EXPECT_EQ(handles.front(), 5);
  EXPECT_EQ(handles.back(), 19);
  std::uint16_t handle = 0;
  EXPECT_EQ(pc::dos_open("A.BIN", handle), 4);
  // A closed handle is the next one given out.
  ASSERT_EQ(pc::dos_close(9), 0);
  ASSERT_EQ(pc::dos_open("A.BIN", handle), 0);
  EXPECT_EQ(handle, 9);
}

TEST_F(DosTest, HandlesNotOpenAreInvalid) {
  folder_.write_file("A.BIN", "abc");
  boot();
  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos_open("A.BIN", handle), 0);
  ASSERT_EQ(pc::dos_close(handle), 0);
  std::uint32_t size = 0;
  std::uint16_t bytes_read = 0;
  for (std::uint16_t h : {handle, std::uint16_t(1), std::uint16_t(20), std::uint16_t(0xFFFF)}) {
    EXPECT_EQ(pc::dos_close(h), 6) << h;
    EXPECT_EQ(pc::dos_file_size(h, size), 6) << h;
    EXPECT_EQ(pc::dos_read(h, {0x2000, 0}, 3, bytes_read), 6) << h;
  }
}

TEST_F(DosTest, SizeThenReadsFromTheStart) {
  std::string bytes(300, '\0');
  for (int i = 0; i < 300; ++i) bytes[i] = char(i);
  folder_.write_file("DATA.BIN", bytes);
  pc::Machine& machine = boot();
  std::vector<std::string> trace;
  machine.trace().set_listener(
      [&](const pc::BusEvent& event) { trace.push_back(pc::format_bus_event(event)); }, false);

  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos_open("DATA.BIN", handle), 0);
  std::uint16_t bytes_read = 0;
  ASSERT_EQ(pc::dos_read(handle, {0x2000, 0}, 10, bytes_read), 0);
  std::uint32_t size = 0;
  ASSERT_EQ(pc::dos_file_size(handle, size), 0);
  EXPECT_EQ(size, 300u);

  const pc::Ticks before = machine.now();
  ASSERT_EQ(pc::dos_read(handle, {0x2000, 0x10}, 400, bytes_read), 0);
  EXPECT_EQ(bytes_read, 300);
  EXPECT_EQ(machine.now() - before,
            machine.costs().service_ns + 300 * machine.costs().disk_byte_ns);
  for (int i = 0; i < 300; i += 37) EXPECT_EQ(machine.peek(0x20010 + i), std::uint8_t(i));
  ASSERT_EQ(pc::dos_read(handle, {0x2000, 0}, 10, bytes_read), 0);
  EXPECT_EQ(bytes_read, 0);

  EXPECT_EQ(trace, (std::vector<std::string>{
                       "int 21h ah=3dh al=00h ds:dx=\"DATA.BIN\"",
                       "int 21h ah=3fh bx=0005h cx=000ah ds:dx=2000:0000",
                       "int 21h ah=42h al=02h bx=0005h cx:dx=0",
                       "int 21h ah=42h al=00h bx=0005h cx:dx=0",
                       "int 21h ah=3fh bx=0005h cx=0190h ds:dx=2000:0010",
                       "int 21h ah=3fh bx=0005h cx=000ah ds:dx=2000:0000",
                   }));
}

TEST_F(DosTest, ReadStopsAtTheEndOfTheSegmentAndOfRam) {
  folder_.write_file("DATA.BIN", std::string(256, 'x'));
  pc::Machine& machine = boot();
  const struct {
    pc::FarPtr buffer;
    std::uint16_t bytes_read;
  } cases[] = {
      {{0x2000, 0xFFF0}, 16},  // the rest of the segment
      {{0x9FFF, 0x0008}, 8},   // the last bytes of conventional memory
      {{0xA000, 0x0000}, 0},   // video memory is no RAM for DOS
  };
  for (const auto& c : cases) {
    std::uint16_t handle = 0;
    ASSERT_EQ(pc::dos_open("DATA.BIN", handle), 0);
    std::uint16_t bytes_read = 0;
    ASSERT_EQ(pc::dos_read(handle, c.buffer, 100, bytes_read), 0);
    EXPECT_EQ(bytes_read, c.bytes_read) << std::hex << c.buffer.linear();
    ASSERT_EQ(pc::dos_close(handle), 0);
  }
  EXPECT_EQ(machine.peek(0x2FFFF), 'x');
  EXPECT_EQ(machine.peek(0x20000), 0);  // no wrap to the segment's start
  EXPECT_EQ(machine.peek(0x9FFFF), 'x');
}

TEST_F(DosTest, AllocatesParagraphsUntilTheHeapIsExhausted) {
  pc::MachineConfig config;
  config.program_memory_kib = 1;  // 64 paragraphs
  pc::Machine& machine = boot(config);
  pc::FarPtr block;
  ASSERT_EQ(pc::dos_allocate(1, block), 0);
  EXPECT_EQ(block, (pc::FarPtr{pc::Dos::kHeapSegment, 0}));
  ASSERT_EQ(pc::dos_allocate(16, block), 0);
  EXPECT_EQ(block.segment, pc::Dos::kHeapSegment + 1);
  ASSERT_EQ(pc::dos_allocate(17, block), 0);
  EXPECT_EQ(block.segment, pc::Dos::kHeapSegment + 2);
  EXPECT_EQ(machine.dos().free_paragraphs(), 60u);
  EXPECT_EQ(pc::dos_allocate(60 * 16 + 1, block), 8);
  ASSERT_EQ(pc::dos_allocate(60 * 16, block), 0);
  EXPECT_EQ(block.segment, pc::Dos::kHeapSegment + 4);
  EXPECT_NE(machine.ram_span(block.linear(), 60 * 16), nullptr);
  EXPECT_EQ(pc::dos_allocate(1, block), 8);
  EXPECT_EQ(pc::dos_allocate(0, block), 0);
}

TEST_F(DosTest, TheHeapEndsWithConventionalMemory) {
  pc::MachineConfig config;
  config.conventional_memory_kib = 128;
  config.program_memory_kib = 560;
  pc::Machine& machine = boot(config);
  EXPECT_EQ(machine.dos().free_paragraphs(), 128u * 64 - pc::Dos::kHeapSegment);
  pc::FarPtr block;
  EXPECT_EQ(pc::dos_allocate(0x1000000, block), 8);
}

TEST_F(DosTest, VectorsGoThroughTheTable) {
  pc::Machine& machine = boot();
  const pc::FarPtr handler{0x1234, 0x5678};
  pc::dos_set_vector(0x09, handler);
  EXPECT_EQ(machine.vector(0x09), handler);
  EXPECT_EQ(machine.peek_word(0x24), 0x5678);
  EXPECT_EQ(pc::dos_get_vector(0x09), handler);
}

TEST_F(DosTest, TerminateEndsTheProgramAndTakesItsFilesAndMemory) {
  folder_.write_file("A.BIN", "a");
  pc::Machine& machine = boot();
  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos_open("A.BIN", handle), 0);
  pc::FarPtr block;
  ASSERT_EQ(pc::dos_allocate(100, block), 0);
  try {
    pc::dos_terminate(42);
    FAIL() << "terminate returned";
  } catch (const pc::ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 42);
  }
  EXPECT_EQ(pc::dos_close(handle), 6);
  ASSERT_EQ(pc::dos_allocate(100, block), 0);
  EXPECT_EQ(block.segment, pc::Dos::kHeapSegment);
  (void)machine;
}

TEST_F(DosTest, StandardOutputGoesToTheScreenAtTheCursorAndIsKept) {
  pc::MachineConfig config;
  config.command_line = "intro";
  pc::Machine& machine = boot(config);
  EXPECT_EQ(screen_row(machine, 0, 18), "C:\\KESTRAVO>intro ");
  pc::dos_write_stdout("Hello\r\nDOS");
  EXPECT_EQ(machine.dos().standard_output(), "Hello\r\nDOS");
  EXPECT_EQ(screen_row(machine, 1, 6), "Hello ");
  EXPECT_EQ(screen_row(machine, 2, 4), "DOS ");
  machine.dos().show_prompt_after_run();
  EXPECT_EQ(screen_row(machine, 3, 13), "C:\\KESTRAVO> ");
  EXPECT_EQ(machine.dos().standard_output(), "Hello\r\nDOS");
}

}  // namespace
