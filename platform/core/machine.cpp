/*
 * Keeps the machine's virtual clock and carries interrupts, far calls, port accesses and memory
 * accesses. A timed access calls before_access, charges its cost with advance, and only then
 * touches the device or memory; peek and poke cost no time. Devices state their next deadline, and
 * the clock stops at each one on its way to a target. Interrupts look up their vector in guest
 * memory and run the native handler registered at that address.
 */
#include "platform/core/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/pic.h"
#include "platform/core/trace.h"

namespace pc {

namespace {

constexpr std::uint16_t kNativeSegment = 0xF000;
constexpr std::uint16_t kFirstNativeOffset = 0x1000;

}  // namespace

// --- virtual time ---------------------------------------------------------------

void Machine::add_timed_device(TimedDevice* device) {
  // Only the pointer is kept, so the device must outlive the machine's use of it.
  timed_devices_.push_back(device);
  deadlines_changed();
}

// next_deadline_ caches the earliest deadline, or kNever without one. After a deadline changes
// outside run_due_events this must be called, or the clock passes the new deadline unnoticed.
void Machine::deadlines_changed() {
  Ticks next = kNever;
  for (const TimedDevice* device : timed_devices_) next = std::min(next, device->next_deadline());
  next_deadline_ = next;
}

void Machine::run_due_events() {
  // Devices run in deadline order; one may make another due at the same moment.
  for (;;) {
    // The search starts afresh after each on_time, which may have moved any deadline. On a tie the
    // device added first runs first. A device must move its own deadline beyond now_ in on_time,
    // or this loop never ends.
    TimedDevice* due = nullptr;
    Ticks earliest = kNever;
    for (TimedDevice* device : timed_devices_) {
      const Ticks deadline = device->next_deadline();
      if (deadline <= now_ && deadline < earliest) {
        earliest = deadline;
        due = device;
      }
    }
    if (!due) break;
    due->on_time(now_);
  }
  deadlines_changed();
}

void Machine::advance_through_events(Ticks duration) {
  // A negative duration counts as zero.
  const Ticks target = now_ + std::max<Ticks>(duration, 0);
  // Without this an event handler that spends time would start the event loop again inside itself.
  // Devices that fall due meanwhile are found by the search in run_due_events, which compares with
  // the moved now_.
  if (running_events_) {  // time spent inside an event handler itself
    now_ = target;
    return;
  }
  while (next_deadline_ <= target) {
    // With now_ at 100, a target of 150 and a deadline at 120, the device runs at 120. A deadline
    // already past runs at the present time.
    now_ = std::max(now_, next_deadline_);
    running_events_ = true;
    try {
      run_due_events();
    } catch (...) {
      // Left set, the flag would send every later call down the short path above, and no device
      // would run again.
      running_events_ = false;
      throw;
    }
    running_events_ = false;
  }
  now_ = target;
}

void Machine::halt_until(Ticks time) {
  const Ticks halted_from = now_;
  const bool saved_flag = interrupt_flag_;
  // A halt waits with interrupts enabled, whatever the caller's setting, which comes back at the
  // end.
  interrupt_flag_ = true;
  for (;;) {
    before_access();
    if (now_ >= time) break;
    // Goes to the next deadline or to the end, whichever is first: from 100 towards 500 with a
    // deadline at 300, the first step is 200. At least one tick passes, so an overdue deadline
    // cannot stall the loop.
    advance(std::min(time, std::max(next_deadline_, now_ + 1)) - now_);
  }
  interrupt_flag_ = saved_flag;
  if (trace_->active()) trace_->halted(halted_from);
}

// --- interrupts -------------------------------------------------------------------

void Machine::serve_interrupts() {
  // Flag and controller are asked again after each handler, since it may have changed either;
  // several waiting lines are served one after another.
  for (;;) {
    if (!interrupt_flag_) return;
    const int line = pic_->pending();
    if (line < 0) return;
    call_interrupt(pic_->acknowledge(line));
  }
}

void Machine::call_interrupt(std::uint8_t number) {
  // Read from guest memory at each call, so a vector that the guest has replaced takes effect at
  // once.
  const FarPtr target = vector(number);
  const Native* native = nullptr;
  for (const Native& n : natives_) {
    if (n.at == target) native = &n;
  }
  if (!native) {
    char note[64];
    std::snprintf(note, sizeof note, "interrupt %02xh to %04X:%04X, where no code is", number,
                  target.segment, target.offset);
    trace_->note_once(note);
    return;
  }
  // INT and a hardware interrupt push the flags and clear IF; IRET restores them.
  const bool saved_flag = interrupt_flag_;
  interrupt_flag_ = false;
  // A destructor restores the flag, so it also comes back when the handler throws, and whatever
  // the handler itself did to it.
  struct RestoreFlag {
    bool& flag;
    bool value;
    ~RestoreFlag() { flag = value; }
  } restore{interrupt_flag_, saved_flag};
  advance(config_.costs.interrupt_ns);
  // A copy: the handler may register code, which can move the table.
  const NativeHandler handler = native->handler;
  handler();
}

FarPtr Machine::register_native_handler(const std::string& name, NativeHandler handler) {
  for (const Native& n : natives_) {
    // A known name keeps its first handler too; the one passed now is dropped.
    if (n.name == name) return n.at;  // code has one address for the machine's whole run
  }
  // Handlers sit 16 bytes apart: F000:1000, F000:1010 and so on. The 16-bit offset leaves room for
  // 3840 of them.
  const FarPtr at{kNativeSegment, std::uint16_t(kFirstNativeOffset + 16 * natives_.size())};
  natives_.push_back({at, name, std::move(handler)});
  // An IRET opcode at the address, for anything that looks.
  memory_[at.linear()] = 0xCF;
  return at;
}

// Each vector takes four bytes, offset first: number 09h has its offset at 24h and its segment at
// 26h.
FarPtr Machine::vector(std::uint8_t number) const {
  return {peek_word(number * 4u + 2), peek_word(number * 4u)};
}

void Machine::set_vector(std::uint8_t number, FarPtr target) {
  poke_word(number * 4u, target.offset);
  poke_word(number * 4u + 2, target.segment);
}

void Machine::request_irq(int line) { pic_->raise(line); }

void Machine::disable_interrupts() { interrupt_flag_ = false; }

void Machine::enable_interrupts() {
  // Set first, because serve_interrupts returns at once while the flag is clear.
  interrupt_flag_ = true;
  // What was held while interrupts were masked is served now.
  if (pic_->request_bits()) serve_interrupts();
}

// The signature is the run of bytes expected signature_offset bytes after the call's target;
// far_call recognises guest code by it and runs the handler instead.
void Machine::register_far_call_image(std::size_t signature_offset,
                                      std::vector<std::uint8_t> signature, FarCallHandler handler) {
  far_call_images_.push_back({signature_offset, std::move(signature), std::move(handler)});
}

void Machine::far_call(FarPtr target) {
  before_access();
  if (trace_->active()) {
    char what[96];
    std::snprintf(what, sizeof what, "call far %04X:%04X bx=%04xh ax=%04xh es:di=%04X:%04X",
                  target.segment, target.offset, registers_.bx, registers_.ax, registers_.es,
                  registers_.di);
    trace_->service(what);
  }
  advance(config_.costs.interrupt_ns);
  for (const FarCallImage& image : far_call_images_) {
    // An empty signature matches nothing; otherwise it would claim every call. Images are tried in
    // the order of registration, and the first match wins.
    bool match = !image.signature.empty();
    for (std::size_t i = 0; match && i < image.signature.size(); ++i) {
      match =
          peek(target.linear() + std::uint32_t(image.signature_offset + i)) == image.signature[i];
    }
    if (match) {
      const FarCallHandler handler = image.handler;  // see call_interrupt
      handler(registers_);
      return;
    }
  }
  char note[64];
  std::snprintf(note, sizeof note, "far call to %04X:%04X, where no known code is", target.segment,
                target.offset);
  trace_->note_once(note);
}

// --- ports ------------------------------------------------------------------------

// Kept out of the accesses themselves, which busy-wait loops make millions of times.
[[gnu::noinline, gnu::cold]] void Machine::note_unknown_port(const char* access,
                                                             std::uint16_t port) {
  char note[40];
  std::snprintf(note, sizeof note, "%s port %x ignored", access, port);
  trace_->note_once(note);
}

void Machine::attach_ports(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  // The counter is wider than a port number: with last at FFFFh a 16-bit one would wrap to 0 and
  // never finish. A later device replaces an earlier one on the same port.
  for (std::uint32_t port = first; port <= last; ++port) ports_[port] = device;
}

std::uint8_t Machine::in_byte(std::uint16_t port) {
  before_access();
  advance(config_.costs.port_ns);
  // A port without a device reads as all ones.
  std::uint8_t value = 0xFF;
  if (PortDevice* device = ports_[port]) {
    value = device->read_port(port);
  } else {
    note_unknown_port("read of", port);
  }
  if (trace_->with_reads()) trace_->port(BusEvent::Kind::in_byte, port, value);
  return value;
}

// The rest of a wait, `reads` made: a read, then what the device can skip
// before the next one, until a read matches.
[[gnu::noinline]] std::uint32_t Machine::wait_read_by_read(std::uint16_t port, std::uint8_t mask,
                                                           std::uint8_t wanted,
                                                           std::uint32_t reads) {
  for (;;) {
    // The result counts every read, the matching one included. Entered with 2, a miss makes 3,
    // five skipped reads make 8, and a match found while skipping returns 9.
    ++reads;
    if ((in_byte(port) & mask) == wanted) return reads;
    const SkippedReads skipped = skip_reads_that_cannot_match(port, mask, wanted);
    reads += skipped.count;
    if (skipped.matched) return reads + 1;
  }
}

std::uint16_t Machine::in_word(std::uint16_t port) {
  before_access();
  advance(config_.costs.port_word_ns);
  std::uint16_t value = 0xFFFF;
  if (PortDevice* device = ports_[port]) {
    const std::uint8_t low = device->read_port(port);
    // The high byte comes from the next port, which may belong to another device or to none (FFh);
    // port FFFFh wraps to 0. Without a device on the first port the second is not asked.
    PortDevice* high_device = ports_[std::uint16_t(port + 1)];
    const std::uint8_t high = high_device ? high_device->read_port(std::uint16_t(port + 1)) : 0xFF;
    value = std::uint16_t(high << 8 | low);
  } else {
    note_unknown_port("read of", port);
  }
  if (trace_->with_reads()) trace_->port(BusEvent::Kind::in_word, port, value);
  return value;
}

[[gnu::noinline, gnu::cold]] void Machine::trace_port_write(bool word, std::uint16_t port,
                                                            std::uint16_t value) {
  trace_->port(word ? BusEvent::Kind::out_word : BusEvent::Kind::out_byte, port, value);
}

// --- memory -----------------------------------------------------------------------

std::uint8_t Machine::peek(std::uint32_t linear) const {
  // Addresses wrap at the memory size, which must be a power of two for this mask.
  linear &= kMemorySize - 1;
  if (in_video_window(linear)) return video_memory_ ? video_memory_->read_memory(linear) : 0xFF;
  // Between the end of conventional memory and the ROM area, outside the video window, nothing
  // answers and reads give FFh.
  if (linear < config_.conventional_memory_kib * 1024u || linear >= kRomStart)
    return memory_[linear];
  return 0xFF;
}

std::uint16_t Machine::peek_word(std::uint32_t linear) const {
  return std::uint16_t(peek(linear) | peek(linear + 1) << 8);
}

void Machine::poke_word(std::uint32_t linear, std::uint16_t value) {
  poke(linear, std::uint8_t(value));
  poke(linear + 1, std::uint8_t(value >> 8));
}

std::uint8_t* Machine::ram_span(std::uint32_t linear, std::uint32_t size) {
  // Added in 64 bits, so a large size cannot wrap round and pass the test. The whole span must lie
  // in conventional memory; one ending exactly at its limit is accepted.
  const std::uint64_t end = std::uint64_t(linear) + size;
  if (end > config_.conventional_memory_kib * 1024u) return nullptr;
  return memory_.get() + linear;
}

std::uint8_t Machine::read_byte(FarPtr at) {
  before_access();
  const std::uint32_t linear = at.linear() & (kMemorySize - 1);
  advance(in_video_window(linear) ? config_.costs.video_memory_ns : config_.costs.ram_ns);
  return peek(linear);
}

std::uint16_t Machine::read_word(FarPtr at) {
  before_access();
  const std::uint32_t linear = at.linear() & (kMemorySize - 1);
  // A single access: the second byte's cost is part of the word's.
  advance(in_video_window(linear) ? config_.costs.video_memory_word_ns : config_.costs.ram_ns);
  const std::uint8_t low = peek(linear);
  // The second byte wraps within the segment: a word at offset FFFFh takes its high byte from
  // offset 0. peek_word instead goes on to the next linear address.
  const std::uint8_t high = peek(FarPtr{at.segment, std::uint16_t(at.offset + 1)}.linear());
  return std::uint16_t(high << 8 | low);
}

void Machine::write_word(FarPtr at, std::uint16_t value) {
  before_access();
  const std::uint32_t linear = at.linear() & (kMemorySize - 1);
  advance(in_video_window(linear) ? config_.costs.video_memory_word_ns : config_.costs.ram_ns);
  poke(linear, std::uint8_t(value));
  // Wraps at the segment's end as read_word does, so a word written at FFFFh reads back whole.
  poke(FarPtr{at.segment, std::uint16_t(at.offset + 1)}.linear(), std::uint8_t(value >> 8));
}

}  // namespace pc
