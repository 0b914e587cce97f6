#include "platform/dos/runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/machine.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace rtl = pc::rtl;

// A PC whose DOS current directory is a fresh temporary directory.
class RuntimeTest : public FolderPcTest {
 protected:
  void SetUp() override { rtl::set_fatal_cleanup(nullptr); }
  void TearDown() override {
    rtl::set_fatal_cleanup(nullptr);
    FolderPcTest::TearDown();
  }
};

std::vector<std::string> all_lines(const std::string& name, std::size_t limit) {
  rtl::TextFile file = rtl::open_text(name);
  std::vector<std::string> lines;
  while (!rtl::end_of_text(file)) lines.push_back(rtl::read_line(file, limit));
  rtl::close_text(file);
  return lines;
}

TEST_F(RuntimeTest, ReportNamesTheErrorAndTheCallSite) {
  pc::Machine& machine = boot();
  const std::source_location site = std::source_location::current();
  // The hash of "runtime_test.cpp" and the line of the call site.
  EXPECT_EQ(rtl::error_address(site), (pc::FarPtr{0x9C98, std::uint16_t(site.line())}));
  char expected[48];
  std::snprintf(expected, sizeof expected, "Runtime error 002 at 9C98:%04X.\r\n", site.line());

  EXPECT_EQ(exit_code_of([&] { rtl::run_error(2, site); }), 2);
  EXPECT_EQ(machine.dos().standard_output(), expected);
  // The report is on the screen too, below the prompt.
  std::string row;
  for (int column = 0; column < 31; ++column) row += char(machine.peek(0xB80A0 + column * 2));
  EXPECT_EQ(row + "\r\n", expected);

  EXPECT_EQ(exit_code_of([] { rtl::run_error(203); }), 203);
  EXPECT_EQ(machine.dos().standard_output().substr(std::string(expected).size(), 18),
            "Runtime error 203 ");
}

int g_cleanup_calls = 0;
std::size_t g_output_at_cleanup = 0;

void record_cleanup() {
  ++g_cleanup_calls;
  g_output_at_cleanup = pc::current_machine().dos().standard_output().size();
}

TEST_F(RuntimeTest, CleanupRunsOnceBeforeTheReport) {
  pc::Machine& machine = boot();
  g_cleanup_calls = 0;
  g_output_at_cleanup = 1;
  rtl::set_fatal_cleanup(record_cleanup);
  EXPECT_EQ(exit_code_of([] { rtl::run_error(201); }), 201);
  EXPECT_EQ(g_cleanup_calls, 1);
  EXPECT_EQ(g_output_at_cleanup, 0u);
  EXPECT_FALSE(machine.dos().standard_output().empty());
  EXPECT_EQ(exit_code_of([] { rtl::run_error(100); }), 100);
  EXPECT_EQ(g_cleanup_calls, 1);
}

TEST_F(RuntimeTest, FileFailuresEndTheProgramWithTheirNumbers) {
  folder_.write_file("A.BIN", "abc");
  folder_.write_file("SHORT.BIN", std::string(767, 'p'));
  fs::create_directories(folder_.path() / "SUBDIR");
  boot();
  const struct {
    const char* what;
    std::function<void()> program;
    int exit_code;
  } cases[] = {
      {"missing file", [] { rtl::open_file("MISSING.BIN"); }, 2},
      {"missing text", [] { rtl::open_text("MISSING.TXT"); }, 2},
      {"missing directory", [] { rtl::open_file("NODIR\\A.BIN"); }, 3},
      {"directory", [] { rtl::open_text("SUBDIR"); }, 5},
      {"too many files",
       [] {
         for (int i = 0; i < 16; ++i) rtl::open_file("A.BIN");
       },
       4},
      {"closed twice by DOS",
       [] {
         rtl::ByteFile file = rtl::open_file("A.BIN");
         rtl::ByteFile copy = file;
         rtl::close_file(file);
         rtl::close_file(copy);
       },
       6},
      {"short block read",
       [] {
         std::uint8_t palette[768];
         rtl::ByteFile file = rtl::open_file("SHORT.BIN");
         rtl::block_read(file, palette);
       },
       100},
      {"short read into a block",
       [] {
         rtl::ByteFile file = rtl::open_file("A.BIN");
         rtl::block_read(file, rtl::get_memory(4));
       },
       100},
      {"file not open",
       [] {
         rtl::TextFile file;
         rtl::read_line(file, 10);
       },
       103},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_code_of(c.program), c.exit_code) << c.what;
}

TEST_F(RuntimeTest, WholeFileIntoAHeapBlock) {
  std::string bytes(300, '\0');
  for (int i = 0; i < 300; ++i) bytes[i] = char(i * 7);
  folder_.write_file("LOGO.SPR", bytes);
  boot();
  rtl::ByteFile file = rtl::open_file("LOGO.SPR");
  const rtl::HeapBlock block = rtl::get_memory(rtl::file_size(file));
  rtl::block_read(file, block);
  rtl::close_file(file);
  ASSERT_EQ(block.size, 300u);
  EXPECT_EQ(block.at, (pc::FarPtr{pc::Dos::kHeapSegment, 0}));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(rtl::byte_at(block, i), std::uint8_t(i * 7)) << i;
  EXPECT_EQ(rtl::byte_at(block, 300), 0);
  EXPECT_EQ(rtl::byte_at(rtl::HeapBlock{}, 0), 0);
}

TEST_F(RuntimeTest, BlockReadIntoAVariableTakesItsFirstBytes) {
  std::string bytes(1000, '\0');
  for (int i = 0; i < 1000; ++i) bytes[i] = char(i);
  folder_.write_file("STANDARD.PAL", bytes);
  boot();
  std::uint8_t palette[768] = {};
  rtl::ByteFile file = rtl::open_file("STANDARD.PAL");
  rtl::block_read(file, palette);
  rtl::close_file(file);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(palette[i], std::uint8_t(i)) << i;
}

TEST_F(RuntimeTest, HeapExhaustedIs203) {
  pc::MachineConfig config;
  config.program_memory_kib = 1;  // 64 paragraphs
  boot(config);
  EXPECT_EQ(exit_code_of([] {
              rtl::get_memory(1000);  // 63 paragraphs
              rtl::get_memory(16);
              rtl::get_memory(0);  // asks DOS for nothing
            }),
            -1);
  EXPECT_EQ(exit_code_of([] { rtl::get_memory(1); }), 203);
}

TEST_F(RuntimeTest, RangeCheckIs201) {
  boot();
  const struct {
    long long value, low, high;
    bool in_range;
  } cases[] = {
      {0, 0, 65535, true},
      {65535, 0, 65535, true},
      {65536, 0, 65535, false},
      {-1, 0, 65535, false},
      {-32768, -32768, 32767, true},
      {-32769, -32768, 32767, false},
      {5, 5, 5, true},
      {4, 5, 5, false},
  };
  for (const auto& c : cases) {
    long long result = 0;
    const int exit_code =
        exit_code_of([&] { result = rtl::range_checked<long long>(c.value, c.low, c.high); });
    EXPECT_EQ(exit_code, c.in_range ? -1 : 201) << c.value;
    if (c.in_range) {
      EXPECT_EQ(result, c.value);
    }
  }
  EXPECT_EQ(rtl::range_checked<std::uint16_t>(65535), 65535);
  EXPECT_EQ(exit_code_of([] { rtl::range_checked<std::uint16_t>(65536); }), 201);
  EXPECT_EQ(exit_code_of([] { rtl::range_checked<std::int16_t>(-32769); }), 201);
}

TEST_F(RuntimeTest, TextLinesFollowTheDosRule) {
  boot();
  const struct {
    const char* what;
    std::string content;
    std::size_t limit;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "AB\r\nCD\r\n", 10, {"AB", "CD"}},
      {"CR alone", "AB\rCD", 10, {"AB", "CD"}},
      {"LF alone", "AB\nCD\r\n", 10, {"AB\nCD"}},
      {"one LF skipped", "AB\r\n\nCD", 10, {"AB", "\nCD"}},
      {"empty lines", "\r\n\r\r\n", 10, {"", "", ""}},
      {"no line end", "ABC", 10, {"ABC"}},
      {"1Ah first", std::string("\x1A") + "AB\r\n", 10, {}},
      {"1Ah inside", std::string("AB\r\nC\x1A") + "D\r\n", 10, {"AB", "C"}},
      {"empty file", "", 10, {}},
      {"exactly the limit", "ABCD\r\nEF", 4, {"ABCD", "EF"}},
      {"longer than the limit", "ABCDEFG\r\nHI", 4, {"ABCD", "HI"}},
      {"long line over buffers",
       std::string(300, 'x') + "\r\nEND",
       255,
       {std::string(255, 'x'), "END"}},
      {"limit 0", "AB\r\nC", 0, {"", ""}},
  };
  for (const auto& c : cases) {
    folder_.write_file("TEXT.TXT", c.content);
    EXPECT_EQ(all_lines("TEXT.TXT", c.limit), c.lines) << c.what;
  }
}

TEST_F(RuntimeTest, TextIsReadThroughDosIn128ByteBlocks) {
  // The CR is the buffer's last byte; its LF comes with the next read.
  folder_.write_file("DEMO.TXT", std::string(127, 'a') + "\r\nB");
  pc::Machine& machine = boot();
  std::vector<std::string> reads;
  machine.trace().set_listener(
      [&](const pc::BusEvent& event) {
        const std::string text = pc::format_bus_event(event);
        if (text.starts_with("int 21h ah=3fh")) reads.push_back(text);
      },
      false);
  rtl::TextFile file = rtl::open_text("DEMO.TXT");
  EXPECT_EQ(rtl::read_line(file, 255), std::string(127, 'a'));
  EXPECT_EQ(rtl::read_line(file, 255), "B");
  EXPECT_TRUE(rtl::end_of_text(file));
  EXPECT_EQ(rtl::read_line(file, 255), "");  // nothing left, and nothing read
  EXPECT_TRUE(rtl::end_of_text(file));
  rtl::close_text(file);
  EXPECT_EQ(reads, std::vector<std::string>(3, "int 21h ah=3fh bx=0005h cx=0080h ds:dx=1200:0000"));
}

}  // namespace
