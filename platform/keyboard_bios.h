// The BIOS's keyboard handler (vector 09h at power-on) with its shift states
// and keyboard buffer in the BIOS data area, and interrupt 16h.
#pragma once

#include <cstdint>
#include <string>

#include "machine.h"

namespace pc {

class KeyboardBios {
 public:
  explicit KeyboardBios(Machine& machine);

  bool key_waiting() const;
  // Characters already waiting in the buffer, as typed before a program ran.
  void type_ahead(const std::string& text);
  std::string buffered_text() const;
  FarPtr handler_address() const { return handler_; }

 private:
  Machine& machine_;
  FarPtr handler_;
};

}  // namespace pc
