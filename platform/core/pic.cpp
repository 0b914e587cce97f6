#include "platform/core/pic.h"

#include "platform/core/trace.h"

namespace pc {

Pic::Pic(Machine& machine) : machine_(machine) {}

void Pic::raise(int line) {
  irr_ |= std::uint8_t(1u << line);
  machine_.deadlines_changed();
}

void Pic::lower(int line) { irr_ &= std::uint8_t(~(1u << line)); }

int Pic::pending() const {
  const std::uint8_t ready = irr_ & ~imr_;
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = std::uint8_t(1u << line);
    if (isr_ & bit) return -1;  // a request of this or lower priority waits
    if (ready & bit) return line;
  }
  return -1;
}

std::uint8_t Pic::acknowledge(int line) {
  const std::uint8_t bit = std::uint8_t(1u << line);
  irr_ &= std::uint8_t(~bit);
  isr_ |= bit;
  machine_.trace().interrupt(line);
  return std::uint8_t(vector_base_ + line);
}

std::uint8_t Pic::read_port(std::uint16_t port) {
  if (port == kMaskPort) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic::write_port(std::uint16_t port, std::uint8_t value) {
  if (port == kMaskPort) {
    imr_ = value;
    return;
  }
  if (value == kEndOfInterrupt) {
    for (int line = 0; line < 8; ++line) {
      if (isr_ & (1u << line)) {
        isr_ &= std::uint8_t(~(1u << line));
        break;
      }
    }
    return;
  }
  if ((value & 0xF8) == 0x60) {  // specific EOI
    isr_ &= std::uint8_t(~(1u << (value & 7)));
    return;
  }
  if (value == 0x0A) {
    read_isr_ = false;
    return;
  }
  if (value == 0x0B) {
    read_isr_ = true;
    return;
  }
  machine_.trace().note_once("pic command ignored");
}

}  // namespace pc
