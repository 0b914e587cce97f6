#include "platform/core/trace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace pc {

void Trace::set_listener(std::function<void(const BusEvent&)> listener, bool with_reads) {
  listener_ = std::move(listener);
  with_reads_ = with_reads;
  update_flags();
}

void Trace::clear_listener() {
  listener_ = nullptr;
  with_reads_ = false;
  update_flags();
}

void Trace::set_observer(std::function<void(const BusEvent&)> observer) {
  observer_ = std::move(observer);
  update_flags();
}

void Trace::clear_observer() {
  observer_ = nullptr;
  update_flags();
}

void Trace::update_flags() {
  active_ = listener_ || observer_;
  reads_wanted_ = (listener_ && with_reads_) || observer_;
}

void Trace::send(BusEvent& event) {
  if (stamp_) stamp_(event);
  const bool read = event.kind == BusEvent::Kind::in_byte || event.kind == BusEvent::Kind::in_word;
  const bool observer_only = event.kind == BusEvent::Kind::interrupt ||
                             event.kind == BusEvent::Kind::halt ||
                             event.kind == BusEvent::Kind::vga;
  // The listener sees what it asked for, whoever else watches.
  if (listener_ && !observer_only && (!read || with_reads_)) listener_(event);
  if (observer_) observer_(event);
}

void Trace::interrupt(int line) {
  if (!observer_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::interrupt;
  event.value = std::uint16_t(line);
  send(event);
}

void Trace::halted(Ticks from) {
  if (!observer_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::halt;
  event.halted_from = from;
  send(event);
}

void Trace::vga_access(const VgaAccess& access) {
  if (!observer_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::vga;
  event.port = access.port;
  event.vga = access;
  send(event);
}

void Trace::port(BusEvent::Kind kind, std::uint16_t port, std::uint16_t value) {
  if (!active_) return;
  BusEvent event;
  event.kind = kind;
  event.port = port;
  event.value = value;
  send(event);
}

void Trace::service(const std::string& what) {
  if (!active_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::service;
  event.what = what;
  send(event);
}

void Trace::note_once(const std::string& what) {
  if (!noted_.insert(what).second || !active_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::note;
  event.what = what;
  send(event);
}

namespace {

// Two hexadecimal digits of each byte, for the hex fields of every line.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int byte = 0; byte < 256; ++byte)
    pairs[std::size_t(byte)] = {kDigits[byte >> 4], kDigits[byte & 15]};
  return pairs;
}();

// `value` in lower-case hexadecimal, at least `min_digits` digits (printf's
// "%0Nx"); returns the end. Ports and bytes take the first branches.
[[gnu::always_inline]] inline char* put_hex(char* out, std::uint32_t value, int min_digits) {
  if (value < 0x10 && min_digits <= 1) {
    *out = kHexPairs[value][1];
    return out + 1;
  }
  if (value < 0x100 && min_digits <= 2) return std::copy_n(kHexPairs[value].data(), 2, out);
  if (value < 0x1000 && min_digits <= 3) {
    *out = kHexPairs[value >> 8][1];
    return std::copy_n(kHexPairs[value & 0xFF].data(), 2, out + 1);
  }
  const int digits = std::max(min_digits, int(std::bit_width(value) + 3) / 4);
  char* end = out + digits;
  char* at = end;
  while (at - out >= 2) {
    at -= 2;
    std::memcpy(at, kHexPairs[value & 0xFF].data(), 2);
    value >>= 8;
  }
  if (at > out) *out = kHexPairs[value & 0x0F][1];
  return end;
}

char* put_text(char* out, const std::string& text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A literal: its length known where it is put.
template <std::size_t N>
char* put_text(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// Two decimal digits of each number below 100.
constexpr std::array<std::array<char, 2>, 100> kDecimalPairs = [] {
  std::array<std::array<char, 2>, 100> pairs{};
  for (int n = 0; n < 100; ++n) pairs[std::size_t(n)] = {char('0' + n / 10), char('0' + n % 10)};
  return pairs;
}();

// A port access: "outb 3c8 0f".
template <std::size_t N>
char* put_port_access(char* out, const char (&name)[N], std::uint16_t port, std::uint16_t value,
                      int value_digits) {
  out = put_hex(put_text(out, name), port, 1);
  *out++ = ' ';
  return put_hex(out, value, value_digits);
}

}  // namespace

char* put_decimal(char* out, std::uint64_t value) {
  // Frames, lines and dots: nearly always under 10,000.
  if (value >= 10000) return std::to_chars(out, out + 20, value).ptr;
  const auto n = std::uint32_t(value);
  if (n < 10) {
    *out = char('0' + n);
    return out + 1;
  }
  if (n < 100) return std::copy_n(kDecimalPairs[n].data(), 2, out);
  if (n < 1000) {
    *out = char('0' + n / 100);
    return std::copy_n(kDecimalPairs[n % 100].data(), 2, out + 1);
  }
  out = std::copy_n(kDecimalPairs[n / 100].data(), 2, out);
  return std::copy_n(kDecimalPairs[n % 100].data(), 2, out);
}

char* put_bus_event(char* out, const BusEvent& event) {
  switch (event.kind) {
    case BusEvent::Kind::in_byte:
      return put_port_access(out, "inb ", event.port, event.value, 2);
    case BusEvent::Kind::in_word:
      return put_port_access(out, "inw ", event.port, event.value, 4);
    case BusEvent::Kind::out_byte:
      return put_port_access(out, "outb ", event.port, event.value, 2);
    case BusEvent::Kind::out_word:
      return put_port_access(out, "outw ", event.port, event.value, 4);
    case BusEvent::Kind::service:
      return put_text(out, event.what);
    case BusEvent::Kind::note:
      return put_text(put_text(out, "note "), event.what);
    case BusEvent::Kind::interrupt:
      return put_decimal(put_text(out, "irq "), event.value);
    case BusEvent::Kind::halt:
      return put_text(out, "hlt");
    case BusEvent::Kind::vga:
      out = put_hex(put_text(out, "vga "), event.vga.port, 1);
      out = put_text(out, event.vga.read ? " read file " : " write file ");
      out = put_decimal(out, int(event.vga.file));
      out = put_hex(put_text(out, " index "), event.vga.index, 2);
      out = put_hex(put_text(out, " "), event.vga.old_value, 2);
      return put_hex(put_text(out, ">"), event.vga.new_value, 2);
  }
  return out;
}

std::string format_bus_event(const BusEvent& event) {
  std::string text(bus_event_text_room(event), '\0');
  text.resize(std::size_t(put_bus_event(text.data(), event) - text.data()));
  return text;
}

}  // namespace pc
