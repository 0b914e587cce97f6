// The intro's frame: its start, its abort key, its exit.
#include <gtest/gtest.h>

#include "display/keyboard.h"
#include "guest_run.h"
#include "intro/sequence.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/bios/video_bios.h"
#include "platform/dos/dos.h"
#include "platform/sound/sound_card.h"
#include "test_support.h"

using namespace display;
using namespace intro;

namespace {

constexpr char kMessage[] =
    "KESTRAVO rulez QUorna, coding by \xAF"
    "Dr Quillo\xAE";

// The state a normal end or an abort must leave.
void ExpectCleanExit(GuestRun& run, pc::FarPtr boot_vector) {
  pc::Machine& m = run.pc.machine;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(m.video_bios().get_mode(), 0x03);
  EXPECT_EQ(run.text_row(0), kMessage);
  EXPECT_EQ(m.vga().plane(1)[0], 0x07);  // in the DOS text colours
  for (int row = 1; row < 25; ++row) EXPECT_EQ(run.text_row(row), "") << row;
  EXPECT_EQ(m.video_bios().cursor_column(), 0);
  EXPECT_EQ(m.video_bios().cursor_row(), 1);
  EXPECT_EQ(m.vector(0x09), boot_vector);
  EXPECT_TRUE(m.interrupts_enabled());
}

TEST(IntroSequence, RightShiftEndsTheShowAtTheNextRetraceEdge) {
  for (std::uint64_t frame : {20, 200, 900}) {
    GuestRun run;
    const pc::FarPtr boot_vector = run.pc.machine.vector(0x09);
    run.press(frame, kScanRightShift);
    std::uint64_t exit_frame = 0;
    run.pc.machine.trace().set_listener(
        [&](const pc::BusEvent& e) {
          if (e.kind == pc::BusEvent::Kind::service && e.what == "int 10h ah=00h al=03h" &&
              exit_frame == 0) {
            exit_frame = e.frame;
          }
        },
        false);
    run.run(IntroProgram);
    ExpectCleanExit(run, boot_vector);
    // The make code arrives a millisecond into the frame; this frame's retrace sees it.
    EXPECT_EQ(exit_frame, frame) << frame;
    // ExitIntro's fade-in runs its 64 frames after that.
    EXPECT_EQ(run.end_frame, exit_frame + 64) << frame;
  }
}

TEST(IntroSequence, RightShiftHeldAtPowerOnIsSeenOnlyAtItsFirstRepeat) {
  GuestRun run;
  const pc::FarPtr boot_vector = run.pc.machine.vector(0x09);
  run.options().held_keys.push_back({kScanRightShift, false});
  run.run(IntroProgram);
  ExpectCleanExit(run, boot_vector);
  // The make code went to the BIOS before the intro's handler was there; the
  // first repeat, 500 ms after power-on, comes in frame 35, then the exit's 64.
  EXPECT_EQ(run.end_frame, 35u + 64u);
}

TEST(IntroSequence, RightShiftPressedAndReleasedBetweenTwoRetracesIsMissed) {
  GuestRun run;
  run.frame_limit = 400;
  // Down at the start of the display, up again 5 ms later, before the retrace;
  // frame 80 is in the logo's drop, which masks no interrupts.
  run.press(80, kScanRightShift);
  run.at_frame(80, [](pc::Machine& m) {
    const pc::Ticks up_at = m.now() + 5'000'000;
    while (m.now() < up_at) m.advance(10'000);
    m.keyboard().key_up(kScanRightShift);
  });
  EXPECT_EQ(run.run(IntroProgram), -1);
}

TEST(IntroSequence, RightShiftDuringExitChangesNothing) {
  GuestRun run;
  const pc::FarPtr boot_vector = run.pc.machine.vector(0x09);
  run.press(50, kScanRightShift);
  // Once the exit has begun, right Shift goes up and down every frame.
  std::uint64_t exit_began = 0;
  for (std::uint64_t f = 51; f < 400; ++f) {
    run.at_frame(f, [&, f](pc::Machine& m) {
      if (!Exiting) return;
      if (exit_began == 0) exit_began = f;
      if (f % 2) {
        m.keyboard().key_up(kScanRightShift);
      } else {
        m.keyboard().key_down(kScanRightShift);
      }
    });
  }
  run.run(IntroProgram);
  ExpectCleanExit(run, boot_vector);
  EXPECT_EQ(run.end_frame, exit_began + 63);  // the fade-in's 64 frames all ran
}

TEST(IntroSequence, StartsInTextModeWhenAGraphicsModeWasLeftOn) {
  GuestRun run;
  run.pc.machine.video_bios().set_mode(0x13);
  run.press(30, kScanRightShift);
  run.run(IntroProgram);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.text_row(0), kMessage);
}

TEST(IntroSequence, AMissingFileReportsItsDosErrorAndGivesTheKeyboardBack) {
  const TestFolder empty;
  GuestRun run(empty.config());
  const pc::FarPtr boot_vector = run.pc.machine.vector(0x09);
  EXPECT_EQ(run.run(IntroProgram), 2);
  const std::string& out = run.pc.machine.dos().standard_output();
  EXPECT_EQ(out.substr(0, 17), "Runtime error 002");
  EXPECT_EQ(out.substr(out.size() - 3), ".\r\n");
  EXPECT_EQ(run.pc.machine.vector(0x09), boot_vector);
  // The DOS screen is still there, with the report below the prompt.
  EXPECT_EQ(run.text_row(0), "C:\\KESTRAVO>");
  EXPECT_EQ(run.text_row(1).substr(0, 17), "Runtime error 002");
}

TEST(IntroSequence, KeysTypedBeforeStayAndKeysTypedDuringAreNotLeftForDos) {
  GuestRun run;
  run.pc.machine.keyboard_bios().type_ahead("d");
  run.press(20, 0x1E);  // A, typed during the show
  run.release(21, 0x1E);
  run.press(100, kScanRightShift);
  EXPECT_EQ(run.run(IntroProgram), 0);
  EXPECT_EQ(run.pc.machine.keyboard_bios().buffered_text(), "d");
}

TEST(IntroSequence, EachMissingFileReportsError2WithTheDosScreenBack) {
  struct Case {
    const char* file;
    bool display_changed;  // the failure comes after the first fade began
  };
  const Case cases[] = {{"CT-VOICE.DRV", false}, {"RADIO2.VOC", false}, {"STANDARD.PAL", true},
                        {"KESTLOGO.SPR", true},  {"HOLLOW.MCF", true},  {"DEMO.TXT", true}};
  for (const Case& c : cases) {
    TestFolder folder;
    CopyReleaseFiles(folder);
    std::filesystem::remove(folder.path() / c.file);
    GuestRun run(folder.config());
    const pc::FarPtr boot_vector = run.pc.machine.vector(0x09);
    EXPECT_EQ(run.run(IntroProgram), 2) << c.file;
    pc::Machine& m = run.pc.machine;
    EXPECT_EQ(m.dos().standard_output().substr(0, 21), "Runtime error 002 at ") << c.file;
    EXPECT_EQ(m.vector(0x09), boot_vector) << c.file;
    EXPECT_FALSE(m.sound_card().transfer_active()) << c.file;
    EXPECT_EQ(m.video_bios().get_mode(), 0x03) << c.file;
    // The report on the screen, in the DOS colours.
    const int report_row = c.display_changed ? 0 : 1;
    EXPECT_EQ(run.text_row(report_row).substr(0, 17), "Runtime error 002") << c.file;
    EXPECT_EQ(m.vga().dac(7), (std::array<std::uint8_t, 3>{42, 42, 42})) << c.file;
    EXPECT_EQ(m.vga().dac(1), (std::array<std::uint8_t, 3>{0, 0, 42})) << c.file;
  }
}

}  // namespace
