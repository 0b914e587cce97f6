// The runner's options: bad ones refused with a message, every one landing
// in RunOptions, the key names, --help and --version, and the libraries'
// messages only with --verbose.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/run/keys.h"
#include "host/run/runner.h"
#include "host_run_support.h"

namespace {

using namespace host_run_support;

TEST(HostOptions, BadOptionsAndKeyScriptsGiveStatusTwoAndAMessage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--frames"}, "needs a value"},
      {{"--frames", "ten"}, "--frames"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-5"}, "--frames"},
      {{"--headless=yes"}, "takes no value"},
      {{"--shot", "12"}, "FRAME:FILE.png"},
      {{"--shot", "x:a.png"}, "FRAME:FILE.png"},
      {{"--shot", "12:"}, "FRAME:FILE.png"},
      {{"--shot", "2:a.jpg"}, "must end in .png"},
      {{"--inspect", "2:a.bmp"}, "FILE.png or FRAME:FILE.json"},
      {{"--record", "out.avi"}, "a folder (an existing one, or a name ending in /) or a video"},
      {{"--record", "/nonexistent/frames"}, "a folder"},
      {{"--volume", "101"}, "0 to 100"},
      {{"--volume", "loud"}, "0 to 100"},
      {{"--keys", "10:+nokey"}, "unknown key 'nokey'"},
      {{"--keys", "10+esc"}, "not FRAME:+KEY"},
      {{"--keys", "10:esc"}, "not FRAME:+KEY"},
      {{"--keys", "x:+esc"}, "not FRAME:+KEY"},
      {{"--keys", "10:+200"}, "unknown key '200'"},
      {{"--keys", "10:+esc,,20:-esc"}, "not FRAME:+KEY"},
      {{"--keys", ""}, "not FRAME:+KEY"},
      {{"--trace-ports", "3c8,zz"}, "hexadecimal"},
      {{"--trace-ports", "10000"}, "hexadecimal"},
      {{"--heap", "641"}, "0 to 640"},
      {{"--scale", "0"}, "1 to 8"},
      {{"--keys", "100:+esc,50:-esc"}, "frame order"},
      {{"--hold", "nokey"}, "key name"},
      {{"--filter", "nearest"}, "sharp, integer or smooth"},
      {{"--keys", "@/no/such/keys"}, "cannot read the key script file"},
      {{"--keys", "@/"}, "cannot read the key script file '/'"},  // a folder
      // An endless file is refused after a few MiB, not read to the end of memory.
      {{"--keys", "@/dev/zero"}, "at most 4 MiB: '/dev/zero' holds more"},
      {{"--keys", "@/dev/urandom"}, "at most 4 MiB"},
      // What the user typed is quoted, its control bytes written out.
      {{"--keys", "1:+\x1b[2J\a"}, "unknown key '\\x1b[2J\\x07'"},
      {{"--trace-ports", "3c8\n3c9"}, "(got '3c8\\x0a3c9')"},
      // The window's own options do nothing without it.
      {{"--headless", "--volume", "40"}, "--volume sets the window's way"},
      {{"--filter", "smooth", "--headless"}, "--filter sets the window's way"},
      {{"--headless", "--scale", "2"}, "--scale sets the window's way"},
      {{"--fullscreen", "--headless"}, "--fullscreen sets the window's way"},
  };
  for (const auto& c : cases) {
    std::string errors;
    EXPECT_EQ(run_command_line(c.arguments, SpinForever, &errors), host::kUsageStatus)
        << c.arguments[0];
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    EXPECT_NE(errors.find("--help"), std::string::npos) << errors;
    // The problem's line and the pointer to --help, and no byte that acts on a terminal.
    EXPECT_EQ(CountOf(errors, "\n"), 2u) << errors;
    EXPECT_TRUE(std::all_of(errors.begin(), errors.end(), [](char byte) {
      return byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F);
    })) << errors;
  }
}

TEST(HostOptions, EveryOptionLandsInRunOptions) {
  std::vector<std::string> arguments = {"hosttest",     "--verbose",
                                        "--frames=300", "--shot",
                                        "5:a.png",      "--shot",
                                        "7:b.png",      "--record",
                                        "rec/",         "--trace",
                                        "t.txt",        "--trace-ports",
                                        "3c8,0x3C9",    "--dump",
                                        "d.json",       "--data",
                                        "disk",         "--keys",
                                        "20:-esc",      "--keys",
                                        "10:+esc",      "--typeahead",
                                        "ab",           "--heap",
                                        "300",          "--no-sound-card",
                                        "--wav",        "s.wav",
                                        "--scale",      "3",
                                        "--volume",     "40",
                                        "--fullscreen", "/x",
                                        "--",           "--frames"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  host::RunOptions options;
  std::string error;
  ASSERT_TRUE(host::parse_options(int(argv.size()), argv.data(), options, error)) << error;
  EXPECT_TRUE(options.verbose);
  EXPECT_EQ(options.frame_limit, 300u);
  ASSERT_EQ(options.shots.size(), 2u);
  EXPECT_EQ(options.shots[1].frame, 7u);
  EXPECT_EQ(options.shots[1].path, "b.png");
  EXPECT_EQ(options.record_directory, "rec/");
  EXPECT_EQ(options.trace_path, "t.txt");
  EXPECT_EQ(options.trace_ports, (std::vector<std::uint16_t>{0x3C8, 0x3C9}));
  EXPECT_EQ(options.dump_path, "d.json");
  EXPECT_EQ(options.data_directory, "disk");
  ASSERT_EQ(options.keys.size(), 2u);
  EXPECT_EQ(options.keys[0].frame, 10u);  // two scripts merged in frame order
  EXPECT_TRUE(options.keys[0].down);
  EXPECT_EQ(options.typeahead, "ab");
  EXPECT_EQ(options.heap_kib, 300u);
  EXPECT_FALSE(options.sound_card);
  EXPECT_EQ(options.wav_path, "s.wav");
  EXPECT_EQ(options.scale, 3);
  EXPECT_EQ(options.volume_percent, 40);
  EXPECT_TRUE(options.fullscreen);
  EXPECT_EQ(options.program_arguments, (std::vector<std::string>{"/x", "--frames"}));
}

// What the libraries behind the window and the video say (SDL, FFmpeg) is
// dropped unless --verbose asks for it, and then a line of the program's
// own each, its control bytes written out.
TEST(HostOptions, LibraryMessagesOnlyWithVerboseAndThenOneLineEach) {
  const struct {
    bool verbose;
    const char* text;
    const char* said;
  } cases[] = {
      {false, "[mp4 @ 0x1] muxer does not support non seekable output\n", ""},
      {true, "[mp4 @ 0x1] muxer does not support non seekable output\n",
       "hosttest: FFmpeg: [mp4 @ 0x1] muxer does not support non seekable output\n"},
      {true, "a \x1b[31mred\a word", "hosttest: FFmpeg: a \\x1b[31mred\\x07 word\n"},
      {true, "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> arguments = {"--headless", "--frames", "1"};
    if (c.verbose) arguments.push_back("--verbose");
    EXPECT_EQ(run_command_line(arguments, SpinForever, nullptr), host::kFrameLimitStatus);
    testing::internal::CaptureStderr();
    host::library_message("FFmpeg", c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
  }
  host::set_library_messages("hosttest", false);
}

TEST(HostOptions, KeyNamesAreSetOneCodes) {
  std::vector<host::KeyEvent> keys;
  std::string error;
  ASSERT_TRUE(host::parse_key_script(
      "1:+esc,1:+space,2:+up,2:+down,3:+left,3:+right,4:+rshift,4:+lshift,5:+enter,5:+ctrl,"
      "6:+alt,6:+a,7:+Z,7:+1,8:+0,8:+01,9:-57",
      keys, error))
      << error;
  const std::pair<int, bool> expected[] = {
      {0x01, false}, {0x39, false}, {0x48, true},  {0x50, true},  {0x4B, true},  {0x4D, true},
      {0x36, false}, {0x2A, false}, {0x1C, false}, {0x1D, false}, {0x38, false}, {0x1E, false},
      {0x2C, false}, {0x02, false}, {0x0B, false}, {0x01, false}, {0x39, false}};
  ASSERT_EQ(keys.size(), std::size(expected));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].make_code, expected[i].first) << i;
    EXPECT_EQ(keys[i].extended, expected[i].second) << i;
  }
  EXPECT_FALSE(keys.back().down);
}

TEST(HostOptions, HelpAndVersion) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"--version"}, SpinForever, nullptr), 0);
  // The version, the commit, and where each module is or would be.
  const std::string version = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(version.starts_with(std::string("hosttest ") + KESTRAVO_VERSION + " (commit "))
      << version;
  EXPECT_NE(version.find("\nwindow module: "), std::string::npos) << version;
  EXPECT_NE(version.find("\nvideo module: "), std::string::npos) << version;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"--help"}, SpinForever, nullptr), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--keys SCRIPT"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"-h"}, SpinForever, nullptr), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--keys SCRIPT"), std::string::npos);
}

}  // namespace
