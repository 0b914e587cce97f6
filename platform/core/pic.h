// The programmable interrupt controller (master only: IRQ 0-7 on vectors
// 08h-0Fh). Request, in-service and mask registers; a non-specific end of
// interrupt (20h to port 20h) clears the highest-priority in-service bit.
//
// Not emulated: the slave controller (IRQ 8-15), the initialisation words
// (the vector base stays 08h), special mask mode, rotating priorities,
// automatic end of interrupt, polling and level-triggered requests.
#pragma once

#include <cstdint>

#include "platform/core/machine.h"

namespace pc {

class Pic : public PortDevice {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;  // reads the request or in-service bits
  static constexpr std::uint16_t kMaskPort = 0x21;
  static constexpr std::uint8_t kEndOfInterrupt = 0x20;  // non-specific, to the command port
  static constexpr PortName kPorts[] = {{kCommandPort, "PIC command"}, {kMaskPort, "PIC mask"}};

  explicit Pic(Machine& machine);

  void raise(int line);  // the device's request line went up
  void lower(int line);  // and down again before it was served
  // The line to serve now, or -1: requested, not masked, and of higher
  // priority than everything in service.
  int pending() const;
  // The processor takes the interrupt: the request moves to in-service.
  std::uint8_t acknowledge(int line);

  std::uint8_t request_bits() const { return irr_; }
  const std::uint8_t* request_register() const { return &irr_; }
  std::uint8_t in_service_bits() const { return isr_; }
  std::uint8_t mask_bits() const { return imr_; }

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  Machine& machine_;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = 0;
  bool read_isr_ = false;
  std::uint8_t vector_base_ = 0x08;
};

}  // namespace pc
