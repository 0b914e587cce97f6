// Headless runs: the program's output and exit status, run-time errors,
// shots, the recorded frames, the trace, scripted and held keys, the same
// video from the same run, --keys-out and the show's script.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/run/keys.h"
#include "host/run/runner.h"
#include "host_output_support.h"
#include "host_run_support.h"
#include "intro/sequence.h"
#include "platform/guest/realmode.h"

namespace {

using namespace host_run_support;

// GreetAndExit writes its line with a carriage return and a line feed, and the host gets the line
// feed alone. The bytes it also pokes into text memory at B800h must not show up here. Standard
// output is captured in the test itself because run_command_line captures only standard error.
TEST(HostRun, TheProgramsStandardOutputGoesToTheHostsInUtf8) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_command_line({"--headless"}, GreetAndExit, nullptr), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HELLO \"DOS\"\n");
}

TEST(HostRun, ARunTimeErrorIsExplainedInOneLineThatNamesTheFile) {
  const fs::path folder = scratch_directory();
  // The message gives the folder as an absolute, normalized path, so the expected text is built
  // from the same form. The folder is emptied and made again for each case, but its path stays the
  // same.
  const std::string where = fs::absolute(folder).lexically_normal().string();
  const auto copy_show = [&](const char* spoilt) {
    // The data files have extensions, the programs beside them none.
    for (const auto& entry : fs::directory_iterator(DEMO_DIR)) {
      if (entry.path().has_extension())
        fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    // Cut after the copying, so the file can be found and opened and only the reading comes up
    // short: that is what separates error 100 from error 2.
    fs::resize_file(folder / spoilt, 10);
  };
  const struct {
    const char* spoilt;  // nullptr: an empty folder
    // Both the exit status and the number in the run-time error: 2 or 100.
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
  // Each case starts from an empty folder. Files left from an earlier case would hide a missing
  // one, and copy_file fails on a target that already exists.
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.spoilt) copy_show(c.spoilt);
    // The frame limit is a backstop: if the expected error never came, the run would still end,
    // with the frame limit's status instead of the case's.
    std::string arguments[] = {"intro", "--headless", "--frames",
                               "3000",  "--data",     folder.string()};
    char* argv[std::size(arguments)];
    // The pointers lead into the strings of `arguments`, which must stay alive and unchanged until
    // run_program returns.
    for (std::size_t i = 0; i < std::size(arguments); ++i) argv[i] = arguments[i].data();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status =
        host::run_program(int(std::size(argv)), argv, {"intro", intro::IntroProgram});
    // Both captures end before the first check, since a failure reported during a capture would be
    // swallowed by it.
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    // The program's own message pads the number to three digits, so 2 is looked for as "002", and
    // position 0 means that nothing was printed before it.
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

  // The first run needed no limit because GreetAndExit terminates by itself; SpinForever never
  // does, so only the limit can end it.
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
  // GreetAndExit would end with 7, so the usage status also shows that the program's own status is
  // not what came back.
  EXPECT_EQ(run_command_line({"--headless", "--data", "/nonexistent/disk"}, GreetAndExit, &errors),
            host::kUsageStatus);
  EXPECT_NE(errors.find("not a directory"), std::string::npos) << errors;
}

TEST(HostRun, ShotsAreFramesAtTheirOwnSize) {
  const fs::path directory = scratch_directory();
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 6;
  // A shot is a frame number and the path to write it to.
  options.shots = {{3, (directory / "text.png").string()}};
  host::run_headless(options, program(SpinForever));
  const pc::Frame text = read_png(directory / "text.png");
  EXPECT_EQ(text.width, 720);
  EXPECT_EQ(text.height, 400);
  // The boot prompt's "C" in light grey on black, top left.
  int lit = 0;
  // One character cell: 720 dots over 80 columns make 9 across, 400 lines over 25 rows make 16
  // down.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) {
      const std::uint32_t colour = dot(text, x, y);
      EXPECT_TRUE(colour == 0xAAAAAA || colour == 0x000000) << x << "," << y;
      lit += colour == 0xAAAAAA;
    }
  }
  // Of the cell's 144 dots more than 10 must be lit, so a blank cell does not pass for the letter.
  EXPECT_GT(lit, 10);

  // Two shots of the same frame must both be written. Frame 9 lies beyond the limit of 6, which
  // still stands from the run above.
  options.shots = {{4, (directory / "graphics.png").string()},
                   {4, (directory / "again.png").string()},
                   {9, (directory / "never.png").string()}};
  testing::internal::CaptureStderr();
  // A shot the run never reached leaves its output missing: status 3.
  EXPECT_EQ(host::run_headless(options, program(SetMode13hAndSpin)).exit_status,
            host::kOutputFailedStatus);
  const std::string errors = testing::internal::GetCapturedStderr();
  // Mode 13h has 320x200 pixels, and the picture comes out at twice that each way: 640 is checked
  // on one file, 400 on the other.
  EXPECT_EQ(read_png(directory / "graphics.png").width, 640);
  EXPECT_EQ(read_png(directory / "again.png").height, 400);
  EXPECT_FALSE(fs::exists(directory / "never.png"));
  EXPECT_EQ(errors, "hosttest: --shot: frame 9 was not displayed: the run ended at frame 6; " +
                        (directory / "never.png").string() + " not written\n");
}

TEST(HostRun, RecordWritesEveryFrame) {
  // Only the scratch folder exists at this point; the run has to make "frames" in it.
  const fs::path directory = scratch_directory() / "frames";
  host::RunOptions options;
  options.headless = true;
  options.frame_limit = 4;
  options.record_directory = directory.string();
  host::run_headless(options, program(SpinForever));
  for (const char* name : {"frame-000001.png", "frame-000002.png", "frame-000003.png"}) {
    EXPECT_EQ(read_png(directory / name).width, 720) << name;
  }
  // Frames count from 0, so a limit of 4 makes frame 3 the last one.
  EXPECT_FALSE(fs::exists(directory / "frame-000004.png"));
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
    // The stamp is the beam's position with the blanking included, hence 449 lines and 900 dots
    // where the visible picture has 400 and 720.
    EXPECT_TRUE(line.line >= 0 && line.line < 449 && line.dot >= 0 && line.dot < 900) << line.what;
  }
  // An assertion that stops the test, because the checks below index the first four entries.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].what, "outb 3c8 05");
  EXPECT_EQ(lines[1].what, "outb 3c9 3f");
  // The word's low byte 0Ch goes to 3D4h and its high byte 20h to 3D5h, yet the trace has it as
  // one line.
  EXPECT_EQ(lines[2].what, "outw 3d4 200c");
  EXPECT_EQ(lines[3].what, "int 10h ah=00h al=03h");
  EXPECT_EQ(lines[1].frame, 0u);
  EXPECT_GT(lines[1].dot, lines[0].dot);  // half a microsecond later, on the same line

  // A word to 3D4h reaches 3D5h too; services have no port.
  options.trace_path = (directory / "ports.txt").string();
  options.trace_ports = {0x3C9, 0x3D5};
  host::run_headless(options, program(WriteDacAndCrtc));
  const std::vector<TraceLine> ports = read_trace(directory / "ports.txt");
  // Of the four lines above, the write to 3C8h and the int 10h drop out; the word stays because
  // its high byte matches 3D5h.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].what, "outb 3c9 3f");
  EXPECT_EQ(ports[1].what, "outw 3d4 200c");
}

// The keys waiting in the BIOS buffer as the dump at `path` has them.
std::string DumpedKeyboardBuffer(const fs::path& path) {
  const std::string text = read_file(path);
  // With exceptions off, a missing or broken dump parses to a value that is no object, so it ends
  // in the failure below with the text shown instead of a throw.
  const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
  if (!state.is_object() || !state.contains("keyboard_buffer")) {
    ADD_FAILURE() << "no keyboard buffer in the dump: " << text;
    return "";
  }
  return state["keyboard_buffer"].get<std::string>();
}

// Ends with the number of retraces it waited through before a key was waiting.
void CountFramesUntilAKeyWaits() {
  // The count goes out as the exit status, which is one byte: 0 to 99 for a key found, 255 for
  // none. The buffer is looked at before the first wait, so a key already there gives 0.
  for (int frames = 0; frames < 100; ++frames) {
    if (pc::bios_key_waiting()) pc::dos_terminate(std::uint8_t(frames));
    // Bit 3 of port 3DAh is set during vertical retrace. A retrace in progress is left first and
    // the next one awaited after it; without this step one retrace would be counted many times.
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
  // H is typed with shift down and i after its release, which gives "Hi"; the up arrow adds no
  // character to the dumped text.
  ASSERT_TRUE(host::parse_key_script("0:+lshift,0:+h,0:-h,0:-lshift,1:+i,1:-i,1:+up,1:-up",
                                     options.keys, error))
      << error;
  options.dump_path = dump.string();
  options.frame_limit = 10;
  // SpinForever never reads the keyboard, so all that was typed is still in the buffer when the
  // limit ends the run.
  host::run_headless(options, program(SpinForever));
  EXPECT_EQ(DumpedKeyboardBuffer(dump), "Hi");
}

TEST(HostRun, TypeaheadWaitsBeforeTheProgramStarts) {
  const fs::path dump = scratch_directory() / "dump.json";
  host::RunOptions options;
  options.headless = true;
  options.typeahead = "ok\r";
  options.dump_path = dump.string();
  EXPECT_EQ(host::run_headless(options, program(CountFramesUntilAKeyWaits)).exit_status, 0);
  // The program only asked whether a key was waiting and took none, so all three characters are
  // still there.
  EXPECT_EQ(DumpedKeyboardBuffer(dump), "ok\r");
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
      // The program never ends by itself, so the frame limit's status is the expected outcome of a
      // good recording.
      ASSERT_EQ(run_command_line(arguments, SoundAndColoursForever, &errors),
                host::kFrameLimitStatus)
          << errors;
      bytes = read_file(path);
      // Both runs use the same path, so their arguments are identical; the file is removed so that
      // the second run cannot be compared with the first one's leftovers.
      fs::remove(path);
    }
    // Two empty or stunted files would be equal as well, so a minimum size comes first.
    ASSERT_GT(runs[0].size(), 1000u);
    // Compared as a plain truth value, so that a difference does not print two whole videos.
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
  // The key at frame 90 is written although the run stops after 5 frames: the file holds the
  // script as given, one event to a line, not just the keys that were pressed.
  EXPECT_EQ(read_file(keys), "2:+a\n3:-a\n90:+esc\n");
  EXPECT_EQ(errors, "");
}

// scripts/run-show.sh takes a program's name or runner options: a stray
// word is refused with the programs' names, before anything is built.
TEST(HostRun, TheShowScriptRefusesAWordThatIsNoProgram) {
  const fs::path errors = scratch_directory() / "errors.txt";
  const std::string script = std::string(TEST_DATA_DIR) + "/../../scripts/run-show.sh";
  // std::system returns only a wait status, so the shell sends the script's messages to a file to
  // be read back.
  const int status = std::system((script + " infoveiw 2>" + errors.string()).c_str());
  // WEXITSTATUS has a meaning only for a process that exited normally, so this must hold before
  // the next check.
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
  // Only the first character is compared, because a held key can repeat and put more of the same
  // behind it.
  EXPECT_EQ(DumpedKeyboardBuffer(dump).substr(0, 1), "a");
}

}  // namespace
