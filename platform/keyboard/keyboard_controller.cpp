#include "platform/keyboard/keyboard_controller.h"

#include <algorithm>

#include "platform/core/pic.h"
#include "platform/core/trace.h"

namespace pc {

namespace {

constexpr std::uint8_t kExtendedPrefix = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;
constexpr std::uint8_t kAcknowledgeBit = 0x80;  // port 61h
// Port 64h: the system flag (self test passed) and the key lock open are
// always set; bit 0 says the output buffer holds a byte.
constexpr std::uint8_t kStatusOutputFull = 0x01;
constexpr std::uint8_t kStatusIdle = 0x14;

}  // namespace

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

void Keyboard::key_down(std::uint8_t make_code, bool extended) {
  const int key = key_index(make_code, extended);
  if (key_held_[key]) return;
  key_held_[key] = true;
  send_code(make_code & 0x7F, extended);
  repeating_key_ = key;
  repeat_at_ = machine_.now() + kTypematicDelayNs;
  machine_.deadlines_changed();
}

void Keyboard::key_up(std::uint8_t make_code, bool extended) {
  const int key = key_index(make_code, extended);
  key_held_[key] = false;
  send_code(std::uint8_t(make_code | kBreakBit), extended);
  if (repeating_key_ == key) {
    repeating_key_ = -1;
    repeat_at_ = kNever;
  }
}

void Keyboard::send_code(std::uint8_t code, bool extended) {
  const std::size_t length = extended ? 2 : 1;
  if (kBufferBytes - queue_count_ < length) return;
  auto push = [this](std::uint8_t byte) {
    queue_[(queue_first_ + queue_count_) % kBufferBytes] = byte;
    ++queue_count_;
  };
  if (extended) push(kExtendedPrefix);
  push(code);
  start_transfer_if_idle();
}

void Keyboard::start_transfer_if_idle() {
  // The controller holds the keyboard off while its output buffer is full.
  if (output_full_ || transfer_done_at_ != kNever || queue_count_ == 0) return;
  transfer_done_at_ = machine_.now() + kByteTransferNs;
  machine_.deadlines_changed();
}

void Keyboard::take_output_byte() {
  if (!output_full_) return;
  output_full_ = false;
  // IRQ 1 follows the output buffer: a byte taken by polling raises nothing.
  machine_.pic().lower(kIrq);
  start_transfer_if_idle();
}

Ticks Keyboard::next_deadline() const { return std::min(transfer_done_at_, repeat_at_); }

void Keyboard::on_time(Ticks now) {
  if (transfer_done_at_ <= now) {
    transfer_done_at_ = kNever;
    output_byte_ = queue_[queue_first_];
    queue_first_ = (queue_first_ + 1) % kBufferBytes;
    --queue_count_;
    output_full_ = true;
    machine_.request_irq(kIrq);
  }
  if (repeat_at_ <= now) {
    repeat_at_ += kTypematicPeriodNs;
    send_code(std::uint8_t(repeating_key_ & 0x7F), (repeating_key_ & 0x80) != 0);
  }
}

std::uint8_t Keyboard::read_port(std::uint16_t port) {
  switch (port) {
    case kDataPort: {
      const std::uint8_t byte = output_byte_;
      take_output_byte();
      return byte;
    }
    case kPortB:
      return port61_;
    default:
      return std::uint8_t(kStatusIdle | (output_full_ ? kStatusOutputFull : 0));
  }
}

void Keyboard::write_port(std::uint16_t port, std::uint8_t value) {
  if (port == kPortB) {
    const bool rising = (value & kAcknowledgeBit) && !(port61_ & kAcknowledgeBit);
    port61_ = value;
    if (rising) take_output_byte();
    return;
  }
  machine_.trace().note_once("keyboard controller command ignored");
}

}  // namespace pc
