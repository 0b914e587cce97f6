#include "platform/core/trace.h"

#include <cstdio>

namespace pc {

void Trace::set_listener(std::function<void(const BusEvent&)> listener, bool with_reads) {
  listener_ = std::move(listener);
  with_reads_ = with_reads;
}

void Trace::clear_listener() {
  listener_ = nullptr;
  with_reads_ = false;
}

void Trace::send(BusEvent event) {
  if (stamp_) stamp_(event);
  listener_(event);
}

void Trace::port(BusEvent::Kind kind, std::uint16_t port, std::uint16_t value) {
  if (!listener_) return;
  BusEvent event;
  event.kind = kind;
  event.port = port;
  event.value = value;
  send(std::move(event));
}

void Trace::service(const std::string& what) {
  if (!listener_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::service;
  event.what = what;
  send(std::move(event));
}

void Trace::note_once(const std::string& what) {
  if (!noted_.insert(what).second || !listener_) return;
  BusEvent event;
  event.kind = BusEvent::Kind::note;
  event.what = what;
  send(std::move(event));
}

std::string format_bus_event(const BusEvent& event) {
  char text[64];
  switch (event.kind) {
    case BusEvent::Kind::in_byte:
      std::snprintf(text, sizeof text, "inb %x %02x", event.port, event.value);
      return text;
    case BusEvent::Kind::in_word:
      std::snprintf(text, sizeof text, "inw %x %04x", event.port, event.value);
      return text;
    case BusEvent::Kind::out_byte:
      std::snprintf(text, sizeof text, "outb %x %02x", event.port, event.value);
      return text;
    case BusEvent::Kind::out_word:
      std::snprintf(text, sizeof text, "outw %x %04x", event.port, event.value);
      return text;
    case BusEvent::Kind::service:
      return event.what;
    case BusEvent::Kind::note:
      return "note " + event.what;
  }
  return {};
}

}  // namespace pc
