#include "platform/core/machine.h"

#include <gtest/gtest.h>

#include "platform/bios/bios_data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/vga/vga.h"

namespace {

TEST(Machine, BootsIntoColourTextMode) {
  pc::Machine machine;
  EXPECT_EQ(machine.peek(pc::bda::at(pc::bda::kVideoMode)), 0x03);
  EXPECT_NEAR(machine.vga().frames_per_second(), 70.087, 0.01);
  EXPECT_EQ(machine.vga().dots_per_line(), 900);
  EXPECT_EQ(machine.vga().lines_per_frame(), 449);
}

}  // namespace

TEST(Machine, ServiceCallsServeAWaitingInterruptFirst) {
  // A loop that only asks interrupt 16h still sees a typed key: the INT is a
  // bus access, at which the keyboard's interrupt is served.
  pc::Machine machine;
  pc::set_current_machine(&machine);
  machine.keyboard().key_down(0x1E);  // A
  machine.keyboard().key_up(0x1E);
  int calls = 0;
  while (!pc::bios_key_waiting() && calls < 10'000) ++calls;
  EXPECT_TRUE(pc::bios_key_waiting());
  EXPECT_EQ(machine.keyboard_bios().buffered_text(), "a");
  pc::set_current_machine(nullptr);
}
