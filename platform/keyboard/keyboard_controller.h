// The keyboard and its controller: scan code set 1, the controller's output
// byte at port 60h, the acknowledge on port 61h, IRQ 1, typematic repeat.
//
// How bytes travel: the keyboard keeps the codes it has to send in its own
// buffer of 16 bytes (a code that does not fit whole is dropped) and sends
// them one at a time over its serial line, which takes 1 ms per byte. A byte
// that arrives goes into the controller's output buffer (port 64h bit 0 set)
// and raises IRQ 1. The byte is taken by the first read of port 60h or the
// first rising edge of port 61h bit 7 (the acknowledge pulse), whichever
// comes first; only then does the keyboard start sending its next byte, so
// the next one arrives 1 ms after the previous one was taken. Port 60h keeps
// returning the last byte until the next arrives.
//
// Typematic: the last key pressed repeats its make code (with its E0h prefix)
// 500 ms after the press and then 10.9 times a second while it is held.
//
// Not emulated: commands to the controller (port 64h) and to the keyboard
// (port 60h writes: LEDs, typematic rate, scan code sets 2 and 3), the
// mouse port, the A20 gate and reset lines, parity and time-out errors;
// port 61h keeps what is written but drives no speaker or timer gate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/machine.h"

namespace pc {

class Keyboard : public PortDevice, public TimedDevice {
 public:
  static constexpr Ticks kByteTransferNs = 1'000'000;
  static constexpr Ticks kTypematicDelayNs = 500'000'000;
  static constexpr Ticks kTypematicPeriodNs = 91'743'119;  // 1 s / 10.9
  static constexpr std::size_t kBufferBytes = 16;
  static constexpr int kIrq = 1;
  static constexpr RequestLine kRequestLine = {kIrq, "keyboard"};
  static constexpr std::uint16_t kDataPort = 0x60;
  static constexpr std::uint16_t kPortB = 0x61;
  static constexpr std::uint16_t kStatusPort = 0x64;
  static constexpr PortName kPorts[] = {
      {kDataPort, "Keyboard data"}, {kPortB, "Keyboard port B"}, {kStatusPort, "Keyboard status"}};

  explicit Keyboard(Machine& machine);

  // The host's side: a key went down or up. `extended` keys (the grey
  // cursor keys, right Ctrl, ...) send E0h before their codes. A key_down for
  // a key that is already down is ignored: the keyboard's own repeat runs.
  void key_down(std::uint8_t make_code, bool extended = false);
  void key_up(std::uint8_t make_code, bool extended = false);

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;
  Ticks next_deadline() const override;
  void on_time(Ticks now) override;

 private:
  static int key_index(std::uint8_t make_code, bool extended) {
    return (make_code & 0x7F) | (extended ? 0x80 : 0);
  }
  // Queues one scan code, with its prefix, whole or not at all.
  void send_code(std::uint8_t code, bool extended);
  void start_transfer_if_idle();
  void take_output_byte();

  Machine& machine_;
  std::array<std::uint8_t, kBufferBytes> queue_{};
  std::size_t queue_first_ = 0;
  std::size_t queue_count_ = 0;
  Ticks transfer_done_at_ = kNever;  // the first queued byte is on the line
  std::uint8_t output_byte_ = 0;
  bool output_full_ = false;
  std::uint8_t port61_ = 0x30;
  std::array<bool, 256> key_held_{};  // by key_index
  int repeating_key_ = -1;            // key_index of the typematic key, or -1
  Ticks repeat_at_ = kNever;
};

}  // namespace pc
