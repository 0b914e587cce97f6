#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/bios_data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/core/machine.h"
#include "platform/core/pic.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"

namespace {

using pc::Keyboard;
using pc::Ticks;

constexpr Ticks kMs = 1'000'000;

struct Received {
  std::uint8_t code;
  Ticks at;  // when the handler was entered
};

// A program busy-polling the bus for `duration`.
void poll_for(pc::Machine& machine, Ticks duration) {
  const Ticks end = machine.now() + duration;
  while (machine.now() < end) machine.in_byte(0x64);
}

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() { pc::set_current_machine(&machine); }
  ~KeyboardTest() override { pc::set_current_machine(nullptr); }

  // A program's own handler, as the demos install it: read, acknowledge, EOI.
  void install_test_handler() {
    const pc::FarPtr handler = machine.register_native_handler("test keyboard", [this] {
      const Ticks entered = machine.now();
      const std::uint8_t code = machine.in_byte(0x60);
      const std::uint8_t control = machine.in_byte(0x61);
      machine.out_byte(0x61, control | 0x80);
      machine.out_byte(0x61, control);
      if (send_eoi) machine.out_byte(0x20, 0x20);
      received.push_back({code, entered});
    });
    machine.set_vector(9, handler);
  }

  void run_for(Ticks duration) { poll_for(machine, duration); }

  std::vector<std::uint8_t> codes() const {
    std::vector<std::uint8_t> result;
    for (const Received& r : received) result.push_back(r.code);
    return result;
  }

  pc::Machine machine;
  Keyboard& keyboard = machine.keyboard();
  pc::KeyboardBios& bios = machine.keyboard_bios();
  std::vector<Received> received;
  bool send_eoi = true;
};

// Handler entry follows the byte's arrival by the interrupt's own cost and
// at most one poll.
constexpr Ticks kLatencyNs = 5'000;

TEST_F(KeyboardTest, KeySendsMakeAndBreakCodeOneMillisecondAfterTheEvent) {
  install_test_handler();
  const Ticks pressed = machine.now();
  keyboard.key_down(0x1E);
  run_for(2 * kMs);
  keyboard.key_up(0x1E);
  run_for(2 * kMs);
  ASSERT_EQ(codes(), (std::vector<std::uint8_t>{0x1E, 0x9E}));
  EXPECT_NEAR(received[0].at, pressed + Keyboard::kByteTransferNs, kLatencyNs);
}

TEST_F(KeyboardTest, GreyKeySendsPrefixAndCodeWithOneInterruptEach) {
  install_test_handler();
  keyboard.key_down(0x48, true);
  keyboard.key_up(0x48, true);
  run_for(10 * kMs);
  ASSERT_EQ(codes(), (std::vector<std::uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
  // Each byte follows the previous one's read by one transfer time.
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_NEAR(received[i].at - received[i - 1].at, Keyboard::kByteTransferNs, kLatencyNs);
  }
}

TEST_F(KeyboardTest, OutputPortKeepsItsByteAndStatusShowsWhenItIsFull) {
  machine.disable_interrupts();
  keyboard.key_down(0x39);
  EXPECT_EQ(machine.in_byte(0x64) & 1, 0);
  run_for(2 * kMs);
  EXPECT_EQ(machine.in_byte(0x64) & 1, 1);
  EXPECT_EQ(machine.in_byte(0x60), 0x39);
  EXPECT_EQ(machine.in_byte(0x64) & 1, 0);
  EXPECT_EQ(machine.in_byte(0x60), 0x39);
  // The byte was taken by polling: its request is withdrawn.
  EXPECT_EQ(machine.pic().request_bits() & 0x02, 0);
}

TEST_F(KeyboardTest, AcknowledgePortReadsBackWhatWasWritten) {
  EXPECT_EQ(machine.in_byte(0x61), 0x30);
  machine.out_byte(0x61, 0x33);
  EXPECT_EQ(machine.in_byte(0x61), 0x33);
}

TEST_F(KeyboardTest, InterruptRaisedWhileMaskedIsServedWhenUnmasked) {
  install_test_handler();
  machine.disable_interrupts();
  keyboard.key_down(0x36);
  run_for(5 * kMs);
  EXPECT_TRUE(received.empty());
  EXPECT_NE(machine.pic().request_bits() & 0x02, 0);
  const Ticks unmasked = machine.now();
  machine.enable_interrupts();
  ASSERT_EQ(codes(), std::vector<std::uint8_t>{0x36});
  EXPECT_GE(received[0].at, unmasked);
}

TEST_F(KeyboardTest, NoSecondInterruptBeforeEndOfInterrupt) {
  install_test_handler();
  send_eoi = false;
  keyboard.key_down(0x1E);
  keyboard.key_up(0x1E);
  run_for(5 * kMs);
  ASSERT_EQ(codes(), std::vector<std::uint8_t>{0x1E});
  machine.out_byte(0x20, 0x20);
  machine.in_byte(0x64);
  EXPECT_EQ(codes(), (std::vector<std::uint8_t>{0x1E, 0x9E}));
}

TEST_F(KeyboardTest, HeldKeyRepeatsAfterDelayThenAtTheTypematicRate) {
  install_test_handler();
  const Ticks pressed = machine.now();
  keyboard.key_down(0x48, true);
  run_for(1200 * kMs);
  keyboard.key_up(0x48, true);
  run_for(1000 * kMs);
  // The press, 8 repeats (500 ms + k * period, k = 0..7, up to 1.2 s), the release.
  std::vector<Ticks> prefixes_at;
  for (std::size_t i = 0; i + 1 < received.size(); i += 2) {
    EXPECT_EQ(received[i].code, 0xE0);
    prefixes_at.push_back(received[i].at - pressed - Keyboard::kByteTransferNs);
  }
  ASSERT_EQ(received.size(), 20u);
  EXPECT_EQ(received[1].code, 0x48);
  EXPECT_EQ(received[17].code, 0x48);
  EXPECT_EQ(received[19].code, 0xC8);
  EXPECT_NEAR(prefixes_at[0], 0, kLatencyNs);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(prefixes_at[1 + k], Keyboard::kTypematicDelayNs + k * Keyboard::kTypematicPeriodNs,
                kLatencyNs)
        << "repeat " << k;
  }
}

TEST_F(KeyboardTest, OnlyTheLastPressedKeyRepeats) {
  install_test_handler();
  keyboard.key_down(0x2A);
  run_for(100 * kMs);
  keyboard.key_down(0x1E);
  run_for(550 * kMs);  // 'A' repeats once, 500 ms after its press
  keyboard.key_up(0x1E);
  run_for(1000 * kMs);  // Shift is still down, but nothing repeats any more
  EXPECT_EQ(codes(), (std::vector<std::uint8_t>{0x2A, 0x1E, 0x1E, 0x9E}));
}

TEST_F(KeyboardTest, KeyboardBufferHoldsSixteenBytesAndDropsTheRest) {
  install_test_handler();
  machine.disable_interrupts();
  for (std::uint8_t code = 0x10; code < 0x1A; ++code) {
    keyboard.key_down(code);
    keyboard.key_up(code);
  }
  machine.enable_interrupts();
  run_for(30 * kMs);
  ASSERT_EQ(received.size(), Keyboard::kBufferBytes);
  EXPECT_EQ(received.back().code, 0x97);
}

TEST_F(KeyboardTest, KeyHeldWhenAProgramTakesOverShowsAtItsNextRepeat) {
  const Ticks pressed = machine.now();
  keyboard.key_down(0x36);  // the BIOS handler takes the make code
  run_for(100 * kMs);
  install_test_handler();
  run_for(450 * kMs);
  ASSERT_EQ(codes(), std::vector<std::uint8_t>{0x36});
  EXPECT_NEAR(received[0].at - pressed, Keyboard::kTypematicDelayNs + Keyboard::kByteTransferNs,
              kLatencyNs);
}

// --- the BIOS handler -----------------------------------------------------------

struct KeyEvent {
  std::uint8_t code;
  bool extended;
  bool down;
};

void type_keys(pc::Machine& machine, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    if (e.down) {
      machine.keyboard().key_down(e.code, e.extended);
    } else {
      machine.keyboard().key_up(e.code, e.extended);
    }
    poll_for(machine, 3 * kMs);
  }
}

// The words in the BIOS keyboard buffer, oldest first.
std::vector<std::uint16_t> buffer_words(const pc::Machine& machine) {
  std::vector<std::uint16_t> words;
  std::uint16_t at = machine.peek_word(pc::bda::at(pc::bda::kKeyBufferHead));
  const std::uint16_t tail = machine.peek_word(pc::bda::at(pc::bda::kKeyBufferTail));
  for (int i = 0; i < 16 && at != tail; ++i) {
    words.push_back(machine.peek_word(pc::bda::at(at)));
    at = at + 2 == 0x3E ? 0x1E : std::uint16_t(at + 2);
  }
  return words;
}

class BiosKeyboardTest : public KeyboardTest {
 protected:
  void type(const std::vector<KeyEvent>& events) { type_keys(machine, events); }
  void tap(std::uint8_t code) { type({{code, false, true}, {code, false, false}}); }
};

TEST_F(BiosKeyboardTest, StartsWithAnEmptyBuffer) {
  EXPECT_EQ(machine.peek_word(pc::bda::at(pc::bda::kKeyBufferHead)), 0x1E);
  EXPECT_EQ(machine.peek_word(pc::bda::at(pc::bda::kKeyBufferTail)), 0x1E);
  EXPECT_FALSE(bios.key_waiting());
}

TEST_F(BiosKeyboardTest, HandlerPutsCharactersAndScanCodesIntoTheBuffer) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<std::uint16_t> words;
  };
  const std::vector<Case> cases = {
      {"letter", {{0x1E, false, true}, {0x1E, false, false}}, {0x1E61}},
      {"left shift letter",
       {{0x2A, false, true}, {0x1E, false, true}, {0x1E, false, false}, {0x2A, false, false}},
       {0x1E41}},
      {"shifted digit",
       {{0x36, false, true}, {0x02, false, true}, {0x02, false, false}, {0x36, false, false}},
       {0x0221}},
      {"digit, enter, escape, space, backspace, tab",
       {{0x02, false, true},
        {0x1C, false, true},
        {0x01, false, true},
        {0x39, false, true},
        {0x0E, false, true},
        {0x0F, false, true}},
       {0x0231, 0x1C0D, 0x011B, 0x3920, 0x0E08, 0x0F09}},
      {"caps lock", {{0x3A, false, true}, {0x3A, false, false}, {0x10, false, true}}, {0x1051}},
      {"ctrl letter", {{0x1D, false, true}, {0x2E, false, true}}, {0x2E03}},
      {"grey up and down", {{0x48, true, true}, {0x50, true, true}}, {0x48E0, 0x50E0}},
      {"grey enter", {{0x1C, true, true}}, {0xE00D}},
      {"function key", {{0x3B, false, true}}, {0x3B00}},
  };
  for (const Case& c : cases) {
    pc::Machine fresh;
    pc::set_current_machine(&fresh);
    type_keys(fresh, c.events);
    EXPECT_EQ(buffer_words(fresh), c.words) << c.name;
  }
  pc::set_current_machine(&machine);
}

TEST_F(BiosKeyboardTest, HandlerKeepsTheShiftStates) {
  type({{0x2A, false, true}});
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kShiftFlags)), 0x02);
  type({{0x36, false, true}, {0x1D, true, true}, {0x38, false, true}});
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kShiftFlags)), 0x0F);
  type({{0x2A, false, false}, {0x36, false, false}, {0x1D, true, false}, {0x38, false, false}});
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kShiftFlags)), 0x00);
  // A lock toggles at the press, not at its repeats or its release.
  keyboard.key_down(0x45);
  run_for(700 * kMs);
  keyboard.key_up(0x45);
  run_for(3 * kMs);
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kShiftFlags)), 0x20);
  tap(0x45);
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kShiftFlags)), 0x00);
  EXPECT_FALSE(bios.key_waiting());
}

TEST_F(BiosKeyboardTest, KeyWaitingLeavesTheKeyInTheBuffer) {
  tap(0x2D);
  const Ticks before = machine.now();
  EXPECT_TRUE(pc::bios_key_waiting());
  EXPECT_TRUE(pc::bios_key_waiting());
  EXPECT_EQ(machine.now() - before, 2 * machine.costs().service_ns);
  EXPECT_EQ(bios.buffered_text(), "x");
}

TEST_F(BiosKeyboardTest, TypeAheadFillsTheBufferAsIfTyped) {
  bios.type_ahead("Dir\n");
  EXPECT_TRUE(bios.key_waiting());
  EXPECT_EQ(bios.buffered_text(), "Dir\r");
  EXPECT_EQ(buffer_words(machine), (std::vector<std::uint16_t>{0x2044, 0x1769, 0x1372, 0x1C0D}));
}

TEST_F(BiosKeyboardTest, FullBufferDropsFurtherKeys) {
  const std::string text = "abcdefghijklmnopqrst";
  bios.type_ahead(text);
  EXPECT_EQ(bios.buffered_text(), text.substr(0, 15));
  tap(0x2C);  // 'z' finds the buffer full too
  EXPECT_EQ(bios.buffered_text(), text.substr(0, 15));
}

}  // namespace
