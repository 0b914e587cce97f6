// The keyboard state table and its interrupt handler, on the emulated keyboard.
#include <gtest/gtest.h>

#include "display/keyboard.h"
#include "platform/keyboard/keyboard_controller.h"
#include "test_pc.h"

using namespace display;

namespace {

constexpr pc::Ticks kMillisecond = 1'000'000;

// Lets time pass with interrupts served, as a program's busy loop would.
void RunFor(pc::Machine& machine, pc::Ticks duration) {
  const pc::Ticks end = machine.now() + duration;
  while (machine.now() < end) (void)pc::in_byte(0x3DA);
}

TEST(KeyboardTable, InstallTakesVector09AndRestoreGivesItBack) {
  TestPc pc;
  const pc::FarPtr boot_vector = pc.machine.vector(0x09);
  KeyTable[kScanSpace] = 1;
  InstallKeyboardHandler();
  for (int code = 0; code < 128; ++code) EXPECT_EQ(KeyTable[code], 0) << code;
  EXPECT_EQ(SavedKeyboardVector, boot_vector);
  EXPECT_NE(pc.machine.vector(0x09), boot_vector);
  RestoreKeyboardHandler();
  EXPECT_EQ(pc.machine.vector(0x09), boot_vector);
}

TEST(KeyboardTable, HandlerReadsAcknowledgesEndsTheInterruptAndRecords) {
  TestPc pc;
  InstallKeyboardHandler();
  pc.record(true);
  pc.machine.keyboard().key_down(kScanSpace);
  RunFor(pc.machine, 5 * kMillisecond);
  EXPECT_EQ(KeyTable[kScanSpace], 1);
  std::vector<std::string> handler;
  for (const std::string& line : pc.lines()) {
    if (line.find(" 3da ") == std::string::npos) handler.push_back(line);
  }
  const std::vector<std::string> expected = {"inb 60 39", "inb 61 30", "outb 61 b0", "outb 61 30",
                                             "outb 20 20"};
  EXPECT_EQ(handler, expected);
  pc.machine.keyboard().key_up(kScanSpace);
  RunFor(pc.machine, 5 * kMillisecond);
  EXPECT_EQ(KeyTable[kScanSpace], 0);
}

TEST(KeyboardTable, HeldKeyRepeatsAndStaysDownUntilItsRelease) {
  TestPc pc;
  InstallKeyboardHandler();
  int make_codes = 0;
  pc.machine.trace().set_listener(
      [&](const pc::BusEvent& e) {
        make_codes += e.kind == pc::BusEvent::Kind::in_byte && e.port == 0x60 && e.value == 0x36;
      },
      true);
  pc.machine.keyboard().key_down(kScanRightShift);
  for (int step = 0; step < 10; ++step) {
    RunFor(pc.machine, 100 * kMillisecond);
    EXPECT_EQ(KeyTable[kScanRightShift], 1) << step;
  }
  EXPECT_GE(make_codes, 5);  // the first after 500 ms, then about 11 a second
  pc.machine.keyboard().key_up(kScanRightShift);
  RunFor(pc.machine, 5 * kMillisecond);
  EXPECT_EQ(KeyTable[kScanRightShift], 0);
}

TEST(KeyboardTable, ReleaseOfANeverSeenKeyAndThePrefixByte) {
  TestPc pc;
  InstallKeyboardHandler();
  pc.machine.keyboard().key_up(0x10);  // Q, never seen down
  RunFor(pc.machine, 5 * kMillisecond);
  for (int code = 0; code < 128; ++code) EXPECT_EQ(KeyTable[code], 0) << code;
  // E0h clears entry 96 and nothing else; the grey Up arrow sets entry 72.
  KeyTable[96] = 1;
  KeyTable[97] = 1;
  pc.machine.keyboard().key_down(kScanUp, true);
  RunFor(pc.machine, 5 * kMillisecond);
  for (int code = 0; code < 128; ++code) {
    const int expected = (code == kScanUp || code == 97) ? 1 : 0;
    EXPECT_EQ(KeyTable[code], expected) << code;
  }
}

TEST(KeyboardTable, AKeyHeldBeforeTheInstallShowsWithItsNextCode) {
  TestPc pc;
  pc.machine.keyboard().key_down(kScanRightShift);
  RunFor(pc.machine, 50 * kMillisecond);  // the BIOS took the make code
  InstallKeyboardHandler();
  RunFor(pc.machine, 100 * kMillisecond);
  EXPECT_EQ(KeyTable[kScanRightShift], 0);
  RunFor(pc.machine, 400 * kMillisecond);  // past the first typematic repeat
  EXPECT_EQ(KeyTable[kScanRightShift], 1);
}

}  // namespace
