#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/realmode.h"
#include "platform/vga.h"

namespace {

TEST(Machine, BootsIntoColourTextMode) {
  pc::Machine machine;
  EXPECT_EQ(machine.peek(0x449), 0x03);
  EXPECT_NEAR(machine.vga().frames_per_second(), 70.087, 0.01);
  EXPECT_EQ(machine.vga().dots_per_line(), 900);
  EXPECT_EQ(machine.vga().lines_per_frame(), 449);
}

}  // namespace
