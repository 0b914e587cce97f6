// The dump: the machine's state at the end of a run as JSON, the program's
// text with its control characters, the text pages in code page 437's glyphs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/output/dump.h"
#include "host/run/runner.h"
#include "host_run_support.h"
#include "platform/guest/realmode.h"

namespace {

using namespace host_run_support;
using nlohmann::json;

TEST(HostDump, IsJsonWithTheMachineState) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.dump_path = dump.string();
  host::run_headless(options, program(GreetAndExit));
  const std::string text = read_file(dump);
  const json state = json::parse(text, nullptr, false);
  ASSERT_TRUE(state.is_object()) << text;
  const auto number = [&](const char* name) { return state.at(name).get<int>(); };
  const auto row = [&](const char* page, std::size_t index) {
    return state.at(page).at(index).get<std::string>();
  };
  EXPECT_EQ(number("exit_code"), 7);
  EXPECT_TRUE(state.at("program_ended").get<bool>());
  EXPECT_TRUE(state.at("frames").is_number_unsigned());
  EXPECT_EQ(number("video_mode"), 3);
  EXPECT_EQ(number("misc"), 0x67);
  EXPECT_EQ(state.at("seq").size(), 5u);
  EXPECT_EQ(state.at("crtc").size(), 25u);
  EXPECT_EQ(state.at("crtc").at(0x13).get<int>(), 0x28);
  EXPECT_EQ(state.at("gc").size(), 9u);
  EXPECT_EQ(state.at("attr").size(), 21u);
  ASSERT_EQ(state.at("dac").size(), 256u);
  EXPECT_EQ(state.at("dac").at(7).get<std::vector<int>>(), (std::vector<int>{0x2A, 0x2A, 0x2A}));
  EXPECT_EQ(number("start_address"), 0);
  EXPECT_EQ(number("line_compare"), 0x3FF);
  EXPECT_TRUE(state.at("interrupts_enabled").is_boolean());
  EXPECT_EQ(state.at("cursor").get<std::vector<int>>(), (std::vector<int>{12, 3}));
  ASSERT_EQ(state.at("text").size(), 25u);
  ASSERT_EQ(state.at("text_page1").size(), 176u);
  EXPECT_EQ(row("text", 0), "C:\\KESTRAVO>hosttest");
  EXPECT_EQ(row("text", 1), "HELLO \"DOS\"");
  EXPECT_EQ(row("text", 3), "C:\\KESTRAVO>");  // DOS's prompt after the run
  EXPECT_EQ(row("text", 10), "◙ é");
  EXPECT_EQ(row("text", 11), "");
  EXPECT_EQ(row("text_page1", 2), "PAGE ONE");
  EXPECT_EQ(state.at("stdout").get<std::string>(), "HELLO \"DOS\"\r\n");
  const std::string vector = state.at("vector_09").get<std::string>();
  EXPECT_EQ(vector.size(), 9u);
  EXPECT_EQ(vector.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << vector;
  EXPECT_EQ(vector.find(':'), 4u) << vector;
  EXPECT_EQ(vector, state.at("vector_09_at_boot").get<std::string>());
  EXPECT_TRUE(state.at("keyboard_buffer").is_string());
}

void WriteControlsAndExit() {
  pc::dos_write_stdout("a\b\x7f\x1b[2J\\b\r\n");
  pc::dos_terminate(0);
}

// The program's own text (its output, the keys typed) keeps its control
// characters: every one but newline, return and tab written \u00XX, and
// read back as they were.
TEST(HostDump, ControlCharactersInTextAreEscapedAndReadBackWhole) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.dump_path = dump.string();
  testing::internal::CaptureStdout();
  host::run_headless(options, program(WriteControlsAndExit));
  testing::internal::GetCapturedStdout();
  const std::string text = read_file(dump);
  EXPECT_NE(text.find("\n  \"stdout\": \"a\\u0008\\u007f\\u001b[2J\\\\b\\r\\n\",\n"),
            std::string::npos)
      << text;
  const json state = json::parse(text, nullptr, false);
  ASSERT_TRUE(state.is_object()) << text;
  EXPECT_EQ(state.at("stdout").get<std::string>(), "a\b\x7f\x1b[2J\\b\r\n");

  // Each case through the writer alone.
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"\b", "\"\\u0008\""},          // not \b
      {"\f", "\"\\u000c\""},          // not \f
      {"\x7f", "\"\\u007f\""},        // DEL, not as it is
      {"\x1b[2J", "\"\\u001b[2J\""},  // nothing that acts on a terminal
      {std::string(1, '\0'), "\"\\u0000\""},
      {"a\r\n\tb", "\"a\\r\\n\\tb\""},
      {"\\b \\f \\", "\"\\\\b \\\\f \\\\\""},  // backslashes, then letters
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {host::text_utf8("\x82\x9b"), "\"é¢\""},  // UTF-8 as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string written = host::json_text(nlohmann::ordered_json(c.text));
    EXPECT_EQ(written, c.written);
    const json back = json::parse(written, nullptr, false);
    ASSERT_TRUE(back.is_string());
    EXPECT_EQ(back.get<std::string>(), c.text);
  }
  // Bytes that are not UTF-8 never throw: they are replaced.
  EXPECT_EQ(host::json_text(nlohmann::ordered_json(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

TEST(HostDump, GlyphsAreCodePage437WithItsGraphicCharacters) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0A, "◙"}, {0x1F, "▼"}, {0x41, "A"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"}, {0xE1, "ß"}, {0xFE, "■"}};
  for (const auto& [code, glyph] : cases) EXPECT_EQ(host::glyph_utf8(code), glyph) << int(code);
  EXPECT_EQ(host::text_utf8("a\r\n\x9b"), "a\r\n¢");
}

}  // namespace
