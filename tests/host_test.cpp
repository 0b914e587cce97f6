// The front ends: options, the headless run with its shots, record, trace and
// dump, the PNG and WAV writers; outputs whose writes fail, and runs stopped
// by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/output/dump.h"
#include "host/output/png_writer.h"
#include "host/output/wav_writer.h"
#include "host/run/keys.h"
#include "host/run/runner.h"
#include "host_run_support.h"
#include "intro/sequence.h"
#include "json_reader.h"
#include "platform/guest/realmode.h"
#include "platform/sound/sound_card.h"

namespace {

using namespace host_run_support;
using test_json::Json;
using test_json::JsonReader;

// --- options -------------------------------------------------------------------------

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

// --- headless runs ---------------------------------------------------------------------

TEST(HostRun, TheProgramsStandardOutputGoesToTheHostsInUtf8) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"--headless"}, GreetAndExit, nullptr), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HELLO \"DOS\"\n");
}

TEST(HostRun, ARunTimeErrorIsExplainedInOneLineThatNamesTheFile) {
  const fs::path folder = scratch_directory();
  const std::string where = fs::absolute(folder).lexically_normal().string();
  const auto copy_show = [&](const char* spoilt) {
    // The data files have extensions, the programs beside them none.
    for (const auto& entry : fs::directory_iterator(DEMO_DIR)) {
      if (entry.path().has_extension())
        fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    fs::resize_file(folder / spoilt, 10);
  };
  const struct {
    const char* spoilt;  // nullptr: an empty folder
    int status;
    std::string line;
  } cases[] = {
      {nullptr, 2,
       "intro: run-time error 2: file not found: CT-VOICE.DRV in " + where +
           " (use --data DIR for the folder with the show's files)\n"},
      {"STANDARD.PAL", 100,
       "intro: run-time error 100: disk read error: the file is shorter than the program "
       "expects: STANDARD.PAL in " +
           where + " (a damaged or foreign data file?)\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.spoilt) copy_show(c.spoilt);
    std::string arguments[] = {"intro", "--headless", "--frames",
                               "3000",  "--data",     folder.string()};
    char* argv[std::size(arguments)];
    for (std::size_t i = 0; i < std::size(arguments); ++i) argv[i] = arguments[i].data();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status =
        host::run_program(int(std::size(argv)), argv, {"intro", intro::IntroProgram});
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output.find("Runtime error " + std::string(c.status == 2 ? "002" : "100")), 0u)
        << output;
    EXPECT_EQ(errors, c.line);
  }
}

TEST(HostRun, ExitStatusIsTheProgramsOrOneHundredTwentyFourAfterTheFrameLimit) {
  host::RunOptions options;
  options.headless = true;
  const host::RunResult ended = host::run_headless(options, program(GreetAndExit));
  EXPECT_EQ(ended.exit_status, 7);
  EXPECT_TRUE(ended.program_ended);

  options.frame_limit = 5;
  const host::RunResult stopped = host::run_headless(options, program(SpinForever));
  EXPECT_EQ(stopped.exit_status, host::kFrameLimitStatus);
  EXPECT_FALSE(stopped.program_ended);
  EXPECT_EQ(stopped.frames, 5u);
  EXPECT_EQ(run_command_line({"--headless", "--frames", "2"}, SpinForever, nullptr),
            host::kFrameLimitStatus);
}

TEST(HostRun, MissingDataDirectoryIsAUsageError) {
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--data", "/nonexistent/disk"}, GreetAndExit, &errors),
            host::kUsageStatus);
  EXPECT_NE(errors.find("not a directory"), std::string::npos) << errors;
}

TEST(HostRun, DumpIsJsonWithTheMachineState) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.dump_path = dump.string();
  host::run_headless(options, program(GreetAndExit));
  const std::string text = read_file(dump);
  const std::optional<Json> json = JsonReader(text).read();
  ASSERT_TRUE(json) << text;
  const Json& state = *json;
  EXPECT_EQ(state["exit_code"].number, 7);
  EXPECT_TRUE(state["program_ended"].boolean);
  EXPECT_EQ(state["frames"].type, Json::Type::number);
  EXPECT_EQ(state["video_mode"].number, 3);
  EXPECT_EQ(state["misc"].number, 0x67);
  EXPECT_EQ(state["seq"].items.size(), 5u);
  EXPECT_EQ(state["crtc"].items.size(), 25u);
  EXPECT_EQ(state["crtc"][0x13].number, 0x28);
  EXPECT_EQ(state["gc"].items.size(), 9u);
  EXPECT_EQ(state["attr"].items.size(), 21u);
  ASSERT_EQ(state["dac"].items.size(), 256u);
  EXPECT_EQ(state["dac"][7].items.size(), 3u);
  EXPECT_EQ(state["dac"][7][0].number, 0x2A);
  EXPECT_EQ(state["start_address"].number, 0);
  EXPECT_EQ(state["line_compare"].number, 0x3FF);
  EXPECT_EQ(state["interrupts_enabled"].type, Json::Type::boolean);
  ASSERT_EQ(state["cursor"].items.size(), 2u);
  ASSERT_EQ(state["text"].items.size(), 25u);
  ASSERT_EQ(state["text_page1"].items.size(), 176u);
  EXPECT_EQ(state["text"][0].text, "C:\\KESTRAVO>hosttest");
  EXPECT_EQ(state["text"][1].text, "HELLO \"DOS\"");
  EXPECT_EQ(state["text"][3].text, "C:\\KESTRAVO>");  // DOS's prompt after the run
  EXPECT_EQ(state["cursor"][0].number, 12);
  EXPECT_EQ(state["cursor"][1].number, 3);
  EXPECT_EQ(state["text"][10].text, "◙ é");
  EXPECT_EQ(state["text"][11].text, "");
  EXPECT_EQ(state["text_page1"][2].text, "PAGE ONE");
  EXPECT_EQ(state["stdout"].text, "HELLO \"DOS\"\r\n");
  const std::string vector = state["vector_09"].text;
  EXPECT_EQ(vector.size(), 9u);
  EXPECT_EQ(vector.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << vector;
  EXPECT_EQ(vector.find(':'), 4u) << vector;
  EXPECT_EQ(state["vector_09"].text, state["vector_09_at_boot"].text);
  EXPECT_EQ(state["keyboard_buffer"].type, Json::Type::string);
}

TEST(HostDump, GlyphsAreCodePage437WithItsGraphicCharacters) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0A, "◙"}, {0x1F, "▼"}, {0x41, "A"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"}, {0xE1, "ß"}, {0xFE, "■"}};
  for (const auto& [code, glyph] : cases) EXPECT_EQ(host::glyph_utf8(code), glyph) << int(code);
  EXPECT_EQ(host::text_utf8("a\r\n\x9b"), "a\r\n¢");
}

TEST(HostRun, ShotsAreFramesAtTheirOwnSize) {
  const fs::path directory = scratch_directory();
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 6;
  options.shots = {{3, (directory / "text.png").string()}};
  host::run_headless(options, program(SpinForever));
  const pc::Frame text = read_png(directory / "text.png");
  EXPECT_EQ(text.width, 720);
  EXPECT_EQ(text.height, 400);
  // The boot prompt's "C" in light grey on black, top left.
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) {
      const std::uint32_t colour = dot(text, x, y);
      EXPECT_TRUE(colour == 0xAAAAAA || colour == 0x000000) << x << "," << y;
      lit += colour == 0xAAAAAA;
    }
  }
  EXPECT_GT(lit, 10);

  options.shots = {{4, (directory / "graphics.png").string()},
                   {4, (directory / "again.png").string()},
                   {9, (directory / "never.png").string()}};
  testing::internal::CaptureStderr();
  // A shot the run never reached leaves its output missing: status 3.
  EXPECT_EQ(host::run_headless(options, program(SetMode13hAndSpin)).exit_status,
            host::kOutputFailedStatus);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_png(directory / "graphics.png").width, 640);
  EXPECT_EQ(read_png(directory / "again.png").height, 400);
  EXPECT_FALSE(fs::exists(directory / "never.png"));
  EXPECT_EQ(errors, "hosttest: --shot: frame 9 was not displayed: the run ended at frame 6; " +
                        (directory / "never.png").string() + " not written\n");
}

TEST(HostRun, RecordWritesEveryFrame) {
  const fs::path directory = scratch_directory() / "frames";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 4;
  options.record_directory = directory.string();
  host::run_headless(options, program(SpinForever));
  for (const char* name : {"frame-000001.png", "frame-000002.png", "frame-000003.png"}) {
    EXPECT_EQ(read_png(directory / name).width, 720) << name;
  }
  EXPECT_FALSE(fs::exists(directory / "frame-000004.png"));
}

struct TraceLine {
  std::uint64_t frame = 0;
  int line = -1, dot = -1;
  std::string what;
};

// "<frame> <line> <dot> <what>" lines; a line that is not has no `what`.
std::vector<TraceLine> read_trace(const fs::path& path) {
  std::vector<TraceLine> lines;
  std::istringstream all(read_file(path));
  for (std::string text; std::getline(all, text);) {
    std::istringstream fields(text);
    TraceLine line;
    if (fields >> line.frame >> line.line >> line.dot && fields.get() == ' ') {
      std::getline(fields, line.what);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(HostRun, TraceHasOneStampedLinePerPortWriteAndService) {
  const fs::path directory = scratch_directory();
  host::RunOptions options;
  options.headless = true;
  options.trace_path = (directory / "all.txt").string();
  host::run_headless(options, program(WriteDacAndCrtc));
  const std::vector<TraceLine> lines = read_trace(directory / "all.txt");
  for (const TraceLine& line : lines) {
    EXPECT_FALSE(line.what.empty());
    EXPECT_TRUE(line.line >= 0 && line.line < 449 && line.dot >= 0 && line.dot < 900) << line.what;
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].what, "outb 3c8 05");
  EXPECT_EQ(lines[1].what, "outb 3c9 3f");
  EXPECT_EQ(lines[2].what, "outw 3d4 200c");
  EXPECT_EQ(lines[3].what, "int 10h ah=00h al=03h");
  EXPECT_EQ(lines[1].frame, 0u);
  EXPECT_GT(lines[1].dot, lines[0].dot);  // half a microsecond later, on the same line

  // A word to 3D4h reaches 3D5h too; services have no port.
  options.trace_path = (directory / "ports.txt").string();
  options.trace_ports = {0x3C9, 0x3D5};
  host::run_headless(options, program(WriteDacAndCrtc));
  const std::vector<TraceLine> ports = read_trace(directory / "ports.txt");
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].what, "outb 3c9 3f");
  EXPECT_EQ(ports[1].what, "outw 3d4 200c");
}

// Ends with the number of retraces it waited through before a key was waiting.
void CountFramesUntilAKeyWaits() {
  for (int frames = 0; frames < 100; ++frames) {
    if (pc::bios_key_waiting()) pc::dos_terminate(std::uint8_t(frames));
    while (pc::in_byte(0x3DA) & 0x08) {
    }
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
  }
  pc::dos_terminate(255);
}

TEST(HostRun, ScriptedKeysArePressedAtTheStartOfTheirFrame) {
  host::RunOptions options;
  options.headless = true;
  std::string error;
  ASSERT_TRUE(host::parse_key_script("3:+a,3:-a", options.keys, error)) << error;
  // Pressed as frame 3 begins, the key is in the BIOS buffer by frame 3's retrace.
  EXPECT_EQ(host::run_headless(options, program(CountFramesUntilAKeyWaits)).exit_status, 4);

  const fs::path dump = scratch_directory() / "dump.json";
  options.keys.clear();
  ASSERT_TRUE(host::parse_key_script("0:+lshift,0:+h,0:-h,0:-lshift,1:+i,1:-i,1:+up,1:-up",
                                     options.keys, error))
      << error;
  options.dump_path = dump.string();
  options.frame_limit = 10;
  host::run_headless(options, program(SpinForever));
  EXPECT_NE(read_file(dump).find("\"keyboard_buffer\": \"Hi\""), std::string::npos)
      << read_file(dump);
}

TEST(HostRun, TypeaheadWaitsBeforeTheProgramStarts) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.typeahead = "ok\r";
  options.dump_path = dump.string();
  EXPECT_EQ(host::run_headless(options, program(CountFramesUntilAKeyWaits)).exit_status, 0);
  const std::optional<Json> state = JsonReader(read_file(dump)).read();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["keyboard_buffer"].text, "ok\r");
}

// --- outputs that cannot be written -------------------------------------------------

void WriteDacForever() {
  for (;;) pc::out_byte(0x3C8, 0);
}

TEST(HostOutputs, AnOutputThatCannotBeWrittenIsAUsageErrorBeforeThePcIsOn) {
  const fs::path directory = scratch_directory();
  const std::string file = (directory / "file").string();
  std::ofstream(file) << "x";
  const std::string dump = (directory / "dump.json").string();
  const fs::path folder = directory / "folder.png";
  fs::create_directory(folder);
  const struct {
    std::vector<std::string> arguments;
    const char* option;
  } cases[] = {
      {{"--shot", "1:/nonexistent/dir/a.png"}, "--shot"},
      {{"--shot", "1:" + folder.string()}, "--shot"},
      {{"--dump", file + "/d.json"}, "--dump"},
      {{"--record", file + "/frames/"}, "--record"},
      {{"--trace", "/nonexistent/dir/t.txt"}, "--trace"},
      {{"--wav", directory.string()}, "--wav"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--headless", "--frames", "3", "--dump", dump};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string errors;
    EXPECT_EQ(run_command_line(arguments, SpinForever, &errors), host::kUsageStatus) << errors;
    EXPECT_EQ(errors.find(std::string("hosttest: ") + c.option), 0u) << errors;
    EXPECT_FALSE(fs::exists(dump)) << c.option << ": the PC was switched on";
  }
}

// Every file in `directory` (and below) with its bytes; a symbolic link as
// where it points.
std::map<std::string, std::string> FilesIn(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      files[name] = read_file(entry.path());
    } else if (fs::is_directory(status)) {
      files[name] = "(folder)";
      for (const auto& [inside, bytes] : FilesIn(entry.path())) files[name + "/" + inside] = bytes;
    } else {
      files[name] = "(special)";
    }
  }
  return files;
}

// A run refused for one of its outputs has changed nothing at any of the
// others' paths, nor made anything: every path is checked before any file is
// opened, and two outputs into one file, a name too long or a folder that
// takes no file are refused as a missing folder is.
TEST(HostOutputs, ARefusedRunLeavesEveryPathAsItWas) {
  const fs::path directory = scratch_directory();
  const auto at = [&directory](const char* name) { return (directory / name).string(); };
  for (const char* name : {"old.trc", "old.wav", "old.mp4", "old.mkv", "old.json", "old.png"}) {
    std::ofstream(directory / name) << "the file " << name << " that was here before the run";
  }
  fs::create_symlink("old.trc", directory / "link.trc");
  fs::create_symlink("loop.png", directory / "loop.png");
  fs::create_symlink("loop.json", directory / "loop.json");
  ASSERT_EQ(mkfifo(at("fifo.mp4").c_str(), 0600), 0);
  const std::string long_name = std::string(300, 'n') + ".png";
  const std::string nearly_long = std::string(240, 'n') + ".json";  // its temporary's is not
  const std::map<std::string, std::string> before = FilesIn(directory);
  const struct {
    std::vector<std::string> arguments;
    std::string refused;  // the option said, and what about it
  } cases[] = {
      // A later output's problem: the earlier ones are not touched.
      {{"--trace", at("old.trc"), "--record", "/nonexistent/x.mp4"}, "--record"},
      {{"--wav", at("old.wav"), "--trace", "/nonexistent/x.trc"}, "--trace"},
      {{"--record", at("old.mp4"), "--wav", "/nonexistent/x.wav"}, "--wav"},
      {{"--record", at("old.mkv"), "--lossless", "--dump", "/nonexistent/d.json"}, "--dump"},
      {{"--record", at("frames/"), "--trace", "/nonexistent/x.trc"}, "--trace"},
      {{"--record", at("frames/"), "--record", at("x.webm"), "--lossless"}, "--lossless"},
      // Two outputs on one file, by name or through a link.
      {{"--wav", at("old.wav"), "--trace", at("old.wav")},
       "--wav: " + at("old.wav") + " is also the --trace file"},
      {{"--record", at("old.mkv"), "--wav", at("old.mkv")},
       "--record: " + at("old.mkv") + " is also the --wav"},
      {{"--trace", at("link.trc"), "--dump", at("old.trc")},
       "--trace: " + at("link.trc") + " is also the --dump"},
      {{"--shot", "1:" + at("old.png"), "--inspect", "1:" + at("old.png")}, "--inspect"},
      {{"--shot", "1:" + at("old.png"), "--shot", "2:" + at("old.png")}, "--shot"},
      // Paths no file can be made at: found before the run, not after it.
      {{"--trace", at("old.trc"), "--shot", "1:" + at("loop.png")}, "--shot"},
      {{"--trace", at("old.trc"), "--inspect", "1:" + at("loop.png")}, "--inspect"},
      {{"--trace", at("old.trc"), "--dump", at("loop.json")}, "--dump"},
      {{"--trace", at("old.trc"), "--wav", at("loop.png")}, "--wav"},
      {{"--trace", at("old.trc"), "--shot", "1:" + (directory / long_name).string()}, "--shot"},
      {{"--trace", at("old.trc"), "--dump", (directory / nearly_long).string()}, "--dump"},
      {{"--trace", at("old.trc"), "--dump", "/proc/d.json"}, "--dump"},
      // An MP4 needs a file it can seek in; a FIFO takes a stream.
      {{"--trace", at("old.trc"), "--record", at("fifo.mp4")}, "--record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
    std::vector<std::string> arguments = {"--headless", "--frames", "3"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::string errors;
    EXPECT_EQ(run_command_line(arguments, SpinForever, &errors), host::kUsageStatus) << errors;
    EXPECT_EQ(errors.find("hosttest: " + c.refused), 0u) << errors;
    EXPECT_EQ(CountOf(errors, "\n"), 1u) << errors;
    EXPECT_EQ(FilesIn(directory), before);
  }
}

// The command line run in a child process whose files may grow to
// `file_size_limit` bytes, as a program's main: its stderr is collected.
class ChildRun {
 public:
  ChildRun(const std::vector<std::string>& arguments, void (*entry)(),
           rlim_t file_size_limit = RLIM_INFINITY) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_ends[0]);
      const rlimit size_limit{file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &size_limit);
      std::string child_errors;
      const int status = run_command_line(arguments, entry, &child_errors);
      if (write(pipe_ends[1], child_errors.data(), child_errors.size()) < 0) _exit(99);
      _exit(status);
    }
    close(pipe_ends[1]);
    errors_from_ = pipe_ends[0];
  }
  ~ChildRun() {
    if (pid_ > 0) wait();
  }
  pid_t pid() const { return pid_; }
  // Waits for the child to end; its exit status, -1 when it did not exit.
  int wait() {
    char buffer[4096];
    for (ssize_t got; (got = read(errors_from_, buffer, sizeof buffer)) > 0;) {
      errors.append(buffer, std::size_t(got));
    }
    close(errors_from_);
    if (!ended_) waitpid(pid_, &status_, 0);
    pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  // Whether the child ends within `seconds`; if not, it is killed (and
  // wait() then says -1).
  bool ends_within(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid_, &status_, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended_ = true;
    return true;
  }
  std::string errors;

 private:
  pid_t pid_ = -1;
  int errors_from_ = -1;
  int status_ = 0;
  bool ended_ = false;
};

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A WAV file's header says how long it is, whatever happened to it.
void ExpectWavSizesAreTheFiles(const fs::path& path) {
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u) << path;
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << path;
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << path;
  EXPECT_EQ(bytes.size() % 2, 0u) << path;  // whole samples only
}

// Files left in `directory` (and below) that a finished write would not leave.
std::vector<std::string> TemporaryFilesIn(const fs::path& directory) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.path().extension() == ".tmp") left.push_back(entry.path().string());
  }
  return left;
}

TEST(HostOutputs, AWriteThatFailsDuringTheRunIsReportedOnceAndEndsWithStatusThree) {
  const fs::path directory = scratch_directory();
  const std::string before = "the file that was here before the run";
  // A file written whole that fails leaves what was at its path as it was:
  // a file, or a symbolic link and the file it points to.
  const struct {
    std::vector<std::string> arguments;
    const char* option;
    const char* existing;  // a file there before the run, or none
    const char* link;      // a symbolic link to it, the path the option names
  } cases[] = {
      {{"--trace", (directory / "t.txt").string()}, "--trace", nullptr, nullptr},
      {{"--wav", (directory / "s.wav").string()}, "--wav", nullptr, nullptr},
      {{"--record", (directory / "frames/").string()}, "--record", nullptr, nullptr},
      {{"--dump", (directory / "d.json").string()}, "--dump", "d.json", nullptr},
      {{"--shot", "20:" + (directory / "a.png").string()}, "--shot", "a.png", nullptr},
      {{"--shot", "20:" + (directory / "link.png").string()}, "--shot", "b.png", "link.png"},
      {{"--inspect", "20:" + (directory / "i.png").string()}, "--inspect", "i.png", nullptr},
      {{"--inspect", "20:" + (directory / "i.json").string()}, "--inspect", "i.json", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    if (c.existing) std::ofstream(directory / c.existing) << before;
    if (c.link) fs::create_symlink(c.existing, directory / c.link);
    std::vector<std::string> arguments = {"--headless", "--frames", "40"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildRun child(arguments, WriteDacForever, 1500);
    EXPECT_EQ(child.wait(), host::kOutputFailedStatus) << child.errors;
    EXPECT_EQ(CountOf(child.errors, "\n"), 1u) << child.errors;
    EXPECT_EQ(child.errors.find(std::string("hosttest: ") + c.option), 0u) << child.errors;
    if (c.existing) {
      EXPECT_EQ(read_file(directory / c.existing), before);
    }
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(directory / c.link));
    }
  }
  // The WAV keeps the header of what reached the disk, the trace its whole lines.
  ExpectWavSizesAreTheFiles(directory / "s.wav");
  const std::string trace = read_file(directory / "t.txt");
  ASSERT_GT(trace.size(), 1000u);
  EXPECT_LE(trace.size(), 1500u);
  EXPECT_EQ(trace.back(), '\n');
  EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
  // A program that says it failed keeps its own exit code.
  ChildRun failing({"--headless", "--trace", (directory / "t2.txt").string()}, GreetAndExit, 10);
  EXPECT_EQ(failing.wait(), 7);
}

// Reads everything written into a FIFO, on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path)
      : path_(path), thread_([this, path] {
          std::ifstream in(path, std::ios::binary);
          std::stringstream all;
          all << in.rdbuf();
          bytes_ = all.str();
        }) {}
  // What was written, once the writer is done. A reader still waiting for a
  // writer that never came is let go with nothing.
  const std::string& bytes() {
    if (const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  fs::path path_;
  std::string bytes_;
  std::thread thread_;
};

TEST(HostOutputs, AFifoIsWrittenAsItIsAndAWavIntoItIsAStream) {
  const fs::path directory = scratch_directory();
  const fs::path shot = directory / "shot", sound = directory / "sound";
  ASSERT_EQ(mkfifo(shot.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(sound.c_str(), 0600), 0);
  FifoReader shot_reader(shot), sound_reader(sound);
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--frames", "70", "--no-sound-card", "--shot",
                              "3:" + shot.string(), "--wav", sound.string()},
                             SpinForever, &errors),
            host::kFrameLimitStatus)
      << errors;
  // A device or FIFO takes the bytes as they come: never replaced, never removed.
  EXPECT_EQ(shot_reader.bytes().substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::is_fifo(shot));
  // One header, its sizes unknown, then the samples: a second of silence.
  const std::string& wav = sound_reader.bytes();
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 0xFFFFFFFFu);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), 0xFFFFFFFFu);
  EXPECT_NEAR(double(wav.size() - 44) / 2 / 22050, 70 / 70.086, 0.01);
  EXPECT_EQ(CountOf(wav, "RIFF"), 1u);
}

TEST(HostOutputs, TheWavFormatsSizeLimitEndsTheFileWithOneLineAndStatusThree) {
  const fs::path path = scratch_directory() / "long.wav";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 140;  // two seconds of silence: 88200 bytes
  options.sound_card = false;
  options.wav_path = path.string();
  options.wav_limit_bytes = 20001;  // a sample and a half past 10000 samples
  testing::internal::CaptureStderr();
  EXPECT_EQ(host::run_headless(options, program(SpinForever)).exit_status,
            host::kOutputFailedStatus);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(errors, "\n"), 1u) << errors;
  EXPECT_EQ(errors.find("hosttest: --wav: " + path.string() +
                        ": the WAV format holds at most 20000 bytes"),
            0u)
      << errors;
  EXPECT_EQ(fs::file_size(path), 44u + 20000u);
  ExpectWavSizesAreTheFiles(path);

  // The writer alone: the limit reached in the middle of a block, and
  // nothing more taken after it.
  host::WavWriter wav(1000);
  std::string error;
  ASSERT_TRUE(wav.open(path.string(), error)) << error;
  const std::vector<std::int16_t> tone(700, 1000);
  wav.write(tone.data(), tone.size(), 22050);
  EXPECT_NE(wav.error().find("at most 1000 bytes"), std::string::npos) << wav.error();
  wav.write(tone.data(), tone.size(), 22050);
  wav.pad_with_silence_to(60);
  EXPECT_EQ(wav.sample_count(), 500u);
  EXPECT_FALSE(wav.close(error));
  EXPECT_EQ(error, wav.error());
  ExpectWavSizesAreTheFiles(path);
  EXPECT_EQ(fs::file_size(path), 44u + 1000u);
}

// --- a run stopped by a signal ---------------------------------------------------------

// A tone on the card and a colour change every frame, for ever.
void SoundAndColoursForever() {
  static const std::vector<std::int16_t> tone = [] {
    std::vector<std::int16_t> samples(10 * 22050);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 25) % 2 ? 8000 : -8000;
    return samples;
  }();
  pc::SoundCard& card = pc::current_machine().sound_card();
  card.set_speaker(true);
  card.start_transfer(tone, 22050);
  for (std::uint8_t colour = 0;; ++colour) {
    while (pc::in_byte(0x3DA) & 0x08) {
    }
    while (!(pc::in_byte(0x3DA) & 0x08)) {
    }
    pc::out_byte(0x3C8, 0);
    for (int i = 0; i < 3; ++i) pc::out_byte(0x3C9, colour & 0x3F);
  }
}

// What a video file holds, as a player decodes it.
struct VideoContents {
  int frames = 0;
  long long samples = 0;
};

VideoContents DecodeVideo(const fs::path& path) {
  VideoContents contents;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return contents;
  }
  avformat_find_stream_info(format, nullptr);
  const int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                          av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  AVCodecContext* decoders[2] = {};
  for (int kind = 0; kind < 2; ++kind) {
    if (streams[kind] < 0) continue;
    const AVCodecParameters* parameters = format->streams[streams[kind]]->codecpar;
    decoders[kind] = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoders[kind], parameters);
    if (avcodec_open2(decoders[kind], nullptr, nullptr) < 0) avcodec_free_context(&decoders[kind]);
  }
  AVFrame* frame = av_frame_alloc();
  const auto take = [&](int kind) {
    while (avcodec_receive_frame(decoders[kind], frame) >= 0) {
      if (kind == 0) ++contents.frames;
      if (kind == 1) contents.samples += frame->nb_samples;
    }
  };
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind) {
      if (decoders[kind] && packet->stream_index == streams[kind]) {
        avcodec_send_packet(decoders[kind], packet);
        take(kind);
      }
    }
    av_packet_unref(packet);
  }
  for (AVCodecContext*& decoder : decoders) {
    if (!decoder) continue;
    avcodec_send_packet(decoder, nullptr);
    take(int(&decoder - decoders));
    avcodec_free_context(&decoder);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avformat_close_input(&format);
  return contents;
}

std::size_t PngFilesIn(const fs::path& folder) {
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().extension() == ".png";
  return count;
}

TEST(HostSignals, AStoppedRunFinishesEveryFileAndSaysWhy) {
  const struct {
    int signal_number;
    const char* name;
    const char* video;
  } cases[] = {{SIGINT, "SIGINT", "show.mp4"}, {SIGTERM, "SIGTERM", "show.mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = scratch_directory() / c.name;
    fs::create_directories(directory);
    const fs::path frames = directory / "frames";
    ChildRun child(
        {"--headless", "--record", frames.string() + "/", "--record",
         (directory / c.video).string(), "--record-size", "320x240", "--wav",
         (directory / "sound.wav").string(), "--trace", (directory / "trace.txt").string(),
         "--dump", (directory / "dump.json").string()},
        SoundAndColoursForever);
    // In the middle of the recording: once some frames are on the disk.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PngFilesIn(frames) < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(PngFilesIn(frames), 20u) << "the run did not get going";
    kill(child.pid(), c.signal_number);
    EXPECT_EQ(child.wait(), 128 + c.signal_number) << child.errors;

    // Said once, with the frame it stopped at.
    const std::string said = std::string("hosttest: stopped by ") + c.name + " at frame ";
    ASSERT_EQ(child.errors.find(said), 0u) << child.errors;
    EXPECT_EQ(CountOf(child.errors, "\n"), 1u) << child.errors;
    const int last_frame = std::stoi(child.errors.substr(said.size()));
    // Every frame to the last a whole PNG, and as many in the video, with its sound.
    const std::size_t pictures = PngFilesIn(frames);
    EXPECT_EQ(pictures, std::size_t(last_frame) + 1);
    for (const auto& entry : fs::directory_iterator(frames)) {
      EXPECT_EQ(read_png(entry.path()).height, 400) << entry.path();
    }
    const VideoContents video = DecodeVideo(directory / c.video);
    EXPECT_EQ(video.frames, int(pictures));
    EXPECT_GT(video.samples, 0);
    // The WAV as long as the run, its header right.
    ExpectWavSizesAreTheFiles(directory / "sound.wav");
    EXPECT_NEAR(double(fs::file_size(directory / "sound.wav") - 44) / 2 / 22050,
                (last_frame + 1) / 70.086, 0.05);
    // The trace's lines whole, the dump written.
    const std::string trace = read_file(directory / "trace.txt");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n');
    for (const TraceLine& line : read_trace(directory / "trace.txt")) {
      EXPECT_FALSE(line.what.empty());
    }
    EXPECT_TRUE(JsonReader(read_file(directory / "dump.json")).read());
    EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
  }
}

// Whether the signals sent to `pid` have all been taken.
bool SignalsTaken(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
      if (line.find_first_not_of('0', line.find_first_not_of(" \t", 7)) != std::string::npos) {
        return false;
      }
    }
  }
  return true;
}

// A recording killed, at once or by a second signal while it finishes,
// leaves the files that were at its paths whole (the old ones, or new ones
// finished before the second signal), and no temporary file.
TEST(HostSignals, AKilledRecordingLeavesTheOldFilesWholeAndNoTemporaries) {
  const struct {
    const char* name;
    std::vector<int> signals;
  } cases[] = {{"SIGKILL", {SIGKILL}}, {"two SIGTERMs", {SIGTERM, SIGTERM}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path directory = scratch_directory() / (c.signals.size() == 1 ? "once" : "twice");
    fs::create_directories(directory);
    const std::vector<std::string> kept = {"old.trc", "old.wav", "old.mkv"};
    for (const std::string& name : kept) std::ofstream(directory / name) << "the old " << name;
    const std::map<std::string, std::string> before = FilesIn(directory);
    const fs::path frames = directory / "frames";
    ChildRun child({"--headless", "--record", frames.string() + "/", "--record",
                    (directory / "old.mkv").string(), "--record-size", "320x240", "--wav",
                    (directory / "old.wav").string(), "--trace", (directory / "old.trc").string()},
                   SoundAndColoursForever);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PngFilesIn(frames) < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(PngFilesIn(frames), 20u) << "the run did not get going";
    for (const int signal_number : c.signals) {
      // A signal sent while the one before is pending would be lost in it.
      while (!SignalsTaken(child.pid())) std::this_thread::yield();
      kill(child.pid(), signal_number);
    }
    // Ended by the signal, not finished; or, two SIGTERMs, finished before the
    // second was taken (ThreadSanitizer hands a program its signals late).
    const int status = child.wait();
    if (c.signals.size() == 1 || status != 128 + SIGTERM) {
      EXPECT_EQ(status, -1) << child.errors;
    }
    for (const std::string& name : kept) {
      const std::string bytes = read_file(directory / name);
      if (bytes == before.at(name)) continue;
      SCOPED_TRACE(name + " is a new one");
      ASSERT_EQ(c.signals.size(), 2u);
      if (name == "old.trc") {
        EXPECT_EQ(bytes.back(), '\n');
      } else if (name == "old.wav") {
        ExpectWavSizesAreTheFiles(directory / name);
      } else {
        EXPECT_GT(DecodeVideo(directory / name).frames, 20);
      }
    }
    EXPECT_EQ(TemporaryFilesIn(directory), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(frames)) {
      EXPECT_EQ(read_png(entry.path()).height, 400) << entry.path();
    }
  }
}

// A FIFO that nobody reads holds the run in the opening of its output, as
// open() does, and one whose reader has stopped reading holds it in a
// write; SIGTERM ends it there as anywhere else.
TEST(HostSignals, AFifoWithoutAReaderIsLeftBySigterm) {
  const fs::path directory = scratch_directory();
  const struct {
    const char* option;
    const char* fifo;
    bool reader_asleep;  // opened for reading, and never read
  } cases[] = {{"--trace", "t.trc", false},  {"--wav", "s.wav", false},
               {"--record", "v.mkv", false}, {"--shot", "s.png", false},
               {"--trace", "t2.trc", true},  {"--wav", "s2.wav", true},
               {"--record", "v2.mkv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.reader_asleep ? ", a reader asleep" : ", no reader"));
    const fs::path fifo = directory / c.fifo;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = c.reader_asleep ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const std::string target =
        std::string(c.option) == "--shot" ? "1:" + fifo.string() : fifo.string();
    ChildRun child({"--headless", c.option, target}, SoundAndColoursForever);
    // A signal at any moment ends the run; this one comes once it has surely
    // begun to wait for a reader, or has filled the FIFO.
    if (reader >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      int held = 0;
      while ((ioctl(reader, FIONREAD, &held) != 0 || held < 60000) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GE(held, 60000) << "the run did not fill the FIFO";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    kill(child.pid(), SIGTERM);
    EXPECT_TRUE(child.ends_within(20)) << "still waiting for the reader";
    if (reader >= 0) close(reader);
    EXPECT_EQ(child.wait(), 128 + SIGTERM) << child.errors;
    // The output that waited says so; one whose rest still fitted into the
    // FIFO is whole, with nothing to say.
    if (!c.reader_asleep) {
      EXPECT_NE(child.errors.find(std::string("hosttest: ") + c.option), std::string::npos)
          << child.errors;
    }
    EXPECT_NE(child.errors.find("SIGTERM"), std::string::npos) << child.errors;
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

// The machine is deterministic, and so are its videos: the same run twice
// gives the same bytes in every container.
TEST(HostRun, TheSameRunGivesTheSameVideoFile) {
  const fs::path directory = scratch_directory();
  const struct {
    const char* name;
    bool lossless;
  } cases[] = {{"v.mkv", false}, {"v.webm", false}, {"v.mp4", false}, {"l.mkv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string runs[2];
    for (std::string& bytes : runs) {
      const fs::path path = directory / c.name;
      std::vector<std::string> arguments = {"--headless", "--frames", "30",         "--record-size",
                                            "320x240",    "--record", path.string()};
      if (c.lossless) arguments.push_back("--lossless");
      std::string errors;
      ASSERT_EQ(run_command_line(arguments, SoundAndColoursForever, &errors),
                host::kFrameLimitStatus)
          << errors;
      bytes = read_file(path);
      fs::remove(path);
    }
    ASSERT_GT(runs[0].size(), 1000u);
    EXPECT_TRUE(runs[0] == runs[1]) << "the two files differ";
  }
}

// --keys-out without the window writes the run's own script, for a run to
// be made again from a file.
TEST(HostRun, KeysOutHeadlessWritesTheRunsScript) {
  const fs::path keys = scratch_directory() / "run.keys";
  std::string errors;
  EXPECT_EQ(run_command_line({"--headless", "--frames", "5", "--keys", "2:+a,3:-a,90:+esc",
                              "--keys-out", keys.string()},
                             SpinForever, &errors),
            host::kFrameLimitStatus)
      << errors;
  EXPECT_EQ(read_file(keys), "2:+a\n3:-a\n90:+esc\n");
  EXPECT_EQ(errors, "");
}

// scripts/run-show.sh takes a program's name or runner options: a stray
// word is refused with the programs' names, before anything is built.
TEST(HostRun, TheShowScriptRefusesAWordThatIsNoProgram) {
  const fs::path errors = scratch_directory() / "errors.txt";
  const std::string script = std::string(TEST_DATA_DIR) + "/../../scripts/run-show.sh";
  const int status = std::system((script + " infoveiw 2>" + errors.string()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), host::kUsageStatus);
  const std::string said = read_file(errors);
  EXPECT_NE(said.find("no program 'infoveiw': the programs are intro, infoview and testcard"),
            std::string::npos)
      << said;
}

TEST(HostRun, AKeyHeldAtPowerOnReachesTheBiosBeforeTheProgram) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 60;
  options.held_keys.push_back(*host::scan_code_by_name("a"));
  options.dump_path = dump.string();
  // The program starts with an empty buffer only if the code came before it.
  EXPECT_EQ(host::run_headless(options, program(CountFramesUntilAKeyWaits)).exit_status, 0);
  const std::optional<Json> state = JsonReader(read_file(dump)).read();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["keyboard_buffer"].text.substr(0, 1), "a");
}

// --- the writers -----------------------------------------------------------------------

TEST(HostPng, WritesTheFrameAsRgb) {
  pc::Frame frame;
  frame.width = 640;
  frame.height = 400;
  frame.pixels.assign(640 * 400, 0x123456);
  frame.pixels[0] = 0xFF0000;
  frame.pixels[640 * 400 - 1] = 0x00FF00;
  const fs::path path = scratch_directory() / "frame.png";
  std::string error;
  ASSERT_TRUE(host::write_png(path.string(), frame, error)) << error;
  const pc::Frame picture = read_png(path);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(picture.pixels, frame.pixels);
  EXPECT_FALSE(host::write_png("/nonexistent/dir/frame.png", frame, error));
  EXPECT_NE(error.find("/nonexistent/dir/frame.png"), std::string::npos);
  // Through a symbolic link the file it points to is replaced; the link stays.
  const fs::path link = path.parent_path() / "link.png";
  fs::create_symlink("frame.png", link);
  frame.pixels[0] = 0x0000FF;
  ASSERT_TRUE(host::write_png(link.string(), frame, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(dot(read_png(path), 0, 0), 0x0000FFu);
}

TEST(HostWav, KeepsTheFirstRateAndConvertsLaterOnes) {
  const fs::path path = scratch_directory() / "sound.wav";
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.open(path.string(), error)) << error;
  const std::vector<std::int16_t> tone(22050, 1000);
  wav.write(tone.data(), tone.size(), 22050);  // one second
  wav.write(tone.data(), 11025, 11025);        // one second at half the rate
  wav.write(tone.data(), 2205, 22050);         // a tenth
  EXPECT_NEAR(wav.sample_count(), 2.1 * 22050, 0.01 * 22050);
  wav.pad_with_silence_to(3.0);
  ASSERT_TRUE(wav.close(error)) << error;
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 24), 22050u);  // the rate of the first samples
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
  EXPECT_NEAR(double(bytes.size() - 44) / 2 / 22050, 3.0, 0.001);
  // The converted second keeps its level: SDL resamples, it does not drop.
  const auto sample = [&](std::size_t i) {
    return std::int16_t(std::uint8_t(bytes[44 + 2 * i]) | std::uint8_t(bytes[45 + 2 * i]) << 8);
  };
  EXPECT_EQ(sample(100), 1000);
  EXPECT_NEAR(sample(22050 + 11000), 1000, 20);
  EXPECT_EQ(sample(3 * 22050 - 10), 0);
}

TEST(HostWav, ARunWithoutSoundIsSilenceAsLongAsTheRun) {
  const fs::path path = scratch_directory() / "silent.wav";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 70;  // about one second
  options.sound_card = false;
  options.wav_path = path.string();
  host::run_headless(options, program(SpinForever));
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 44u);
  const double seconds = double(le32(bytes, 40)) / 2 / le32(bytes, 24);
  EXPECT_NEAR(seconds, 70 / 70.086, 0.02);
}

}  // namespace
