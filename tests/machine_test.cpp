#include "platform/core/machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/bios/bios_data_area.h"
#include "platform/bios/keyboard_bios.h"
#include "platform/core/trace.h"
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

// The trace's text is written by hand for speed; it must be what printf's
// formats made of every field, at the lengths where the digits change.
TEST(Machine, TraceTextIsPrintfsForEveryFieldLength) {
  const auto printf_text = [](const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text);
  };
  const std::uint32_t values[] = {0,      1,      9,      0xA,      0xF,      0x10,      0x63,
                                  0x64,   0xFF,   0x100,  0x3E7,    0x3E8,    0xFFF,     0x1000,
                                  0x270F, 0x2710, 0xFFFF, 0x3F3F3F, 0xFFFFFF, 0xFFFFFFFF};
  for (const std::uint32_t value : values) {
    SCOPED_TRACE(value);
    pc::BusEvent event;
    const auto port = std::uint16_t(value);
    event.port = port;
    event.value = std::uint16_t(value & 0xFF);
    event.kind = pc::BusEvent::Kind::out_byte;
    EXPECT_EQ(pc::format_bus_event(event), printf_text("outb %x %02x", port, event.value));
    event.kind = pc::BusEvent::Kind::in_byte;
    EXPECT_EQ(pc::format_bus_event(event), printf_text("inb %x %02x", port, event.value));
    event.value = port;
    event.kind = pc::BusEvent::Kind::out_word;
    EXPECT_EQ(pc::format_bus_event(event), printf_text("outw %x %04x", port, port));
    event.kind = pc::BusEvent::Kind::in_word;
    EXPECT_EQ(pc::format_bus_event(event), printf_text("inw %x %04x", port, port));
    event.kind = pc::BusEvent::Kind::interrupt;
    EXPECT_EQ(pc::format_bus_event(event), printf_text("irq %d", int(port)));
    event.kind = pc::BusEvent::Kind::vga;
    event.vga = {pc::VgaAccess::File::dac_entry,
                 (value & 1) != 0,
                 port,
                 std::uint8_t(value),
                 value,
                 value >> 4};
    EXPECT_EQ(pc::format_bus_event(event),
              printf_text("vga %x %s file %d index %02x %02x>%02x", port,
                          (value & 1) ? "read" : "write", int(pc::VgaAccess::File::dac_entry),
                          unsigned(std::uint8_t(value)), value, value >> 4));
    for (const std::uint64_t number :
         {std::uint64_t(value), std::uint64_t(value) * 100003, ~std::uint64_t(0)}) {
      char text[24];
      *pc::put_decimal(text, number) = '\0';
      EXPECT_EQ(text, printf_text("%llu", static_cast<unsigned long long>(number)));
    }
  }
  pc::BusEvent note;
  note.kind = pc::BusEvent::Kind::note;
  note.what = std::string(300, 'x');
  EXPECT_EQ(pc::format_bus_event(note), "note " + note.what);
}
