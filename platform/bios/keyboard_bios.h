// The BIOS's keyboard handler (vector 09h at power-on) with its shift states
// and keyboard buffer in the BIOS data area, and interrupt 16h.
//
// The handler reads the scan code from port 60h, pulses the acknowledge on
// port 61h, keeps the shift and lock states at 0040:0017/0018 (and the right
// Ctrl/Alt and "last code was E0h" bits at 0040:0096), puts the typed
// character as a word (scan code high, ASCII low) into the 16-word ring at
// 0040:001E..003D (head 0040:001A, tail 0040:001C, one slot kept free; a key
// that finds the ring full is dropped) and ends with the end of interrupt.
// The layout is a US keyboard; grey keys give ASCII E0h (grey Enter and '/'
// give their character with scan code E0h), function keys and the keypad
// without Num Lock ASCII 0. With Alt a key gives ASCII 0 and its code, with
// Ctrl the letters give 01h-1Ah; other Ctrl combinations give nothing.
//
// Not emulated: interrupt 16h functions other than 01h (the programs read
// keys only through their own handler), keyboard layouts other than US,
// the LEDs, Ctrl+Break, Ctrl+Alt+Del, Pause and Print Screen, and the
// keypad's Alt+number entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/machine.h"

namespace pc {

class KeyboardBios {
 public:
  explicit KeyboardBios(Machine& machine);

  // Interrupt 16h function 01h: a key waits in the buffer; it stays there.
  bool key_waiting() const;
  // Characters already waiting in the buffer, as typed before a program ran.
  // Each gets the scan code of its key on the US layout (Enter for CR and LF),
  // 0 for a character no key gives.
  void type_ahead(const std::string& text);
  // The ASCII characters waiting, oldest first; keys without a character
  // (ASCII 0 or E0h) are left out.
  std::string buffered_text() const;
  FarPtr handler_address() const { return handler_; }

 private:
  void handle_interrupt();
  void handle_scan_code(std::uint8_t code);
  // Updates the shift and lock states; true if the key is nothing else.
  bool update_shift_state(std::uint8_t key, bool extended, bool released);
  std::optional<std::uint16_t> translate(std::uint8_t key, bool extended) const;
  void put_key(std::uint16_t word);

  Machine& machine_;
  FarPtr handler_;
};

}  // namespace pc
