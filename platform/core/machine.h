// The emulated PC: virtual time, the bus (ports and the 1 MiB address space),
// the interrupt flag, timed events and the registries of native code behind
// far addresses. Every device hangs off one Machine; platform/pc.cpp builds
// them and attaches them to the bus. Guest code reaches the machine through
// platform/guest/realmode.h.
//
// Not emulated: the processor itself (guest code is native C++ that costs
// only its bus accesses), DMA controller, timer chip, memory above 1 MiB and
// the A20 gate, and ROM contents other than the native code's IRET bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/guest/types.h"
#include "platform/vga/vga_card.h"

namespace pc {

// Virtual time counts nanoseconds since the machine was switched on.
using Ticks = std::int64_t;
constexpr Ticks kTicksPerSecond = 1'000'000'000;

// What one bus access or service call costs in virtual time. The defaults
// model a fast 486 with an ISA VGA: an 8-bit ISA I/O cycle with the card's
// wait states takes about half a microsecond, a 16-bit ISA memory cycle to
// the video memory a quarter, a cached RAM access a few tens of nanoseconds.
// With these a raster routine can make five to seven port writes inside the
// 6.4 us horizontal blanking of either mode, as the programs expect. Other
// PCs' tables are in platform/core/machine_presets.h.
struct AccessCosts {
  Ticks port_ns = 500;               // one IN or OUT of a byte
  Ticks port_word_ns = 500;          // of a word: two bus cycles on an 8-bit card
  Ticks video_memory_ns = 250;       // one byte read or written in the VGA window
  Ticks video_memory_word_ns = 250;  // a word: two bus cycles on an 8-bit card
  Ticks ram_ns = 20;                 // one read or write of ordinary RAM
  Ticks interrupt_ns = 2'000;        // entering and leaving an interrupt handler
  Ticks service_ns = 10'000;         // a BIOS or DOS service call, before its own work
  Ticks disk_byte_ns = 200;          // per byte a DOS read moves from disk (about 5 MB/s)
  Ticks mode_set_ns = 3'000'000;     // a BIOS mode set: register tables, clearing, font load
  bool operator==(const AccessCosts&) const = default;
};

// Thrown by the DOS terminate service; unwinds the guest to its runner.
struct ProgramEnded {
  int exit_code;
};

// Thrown on the guest's side to switch the PC off at once (the frame limit,
// a closed window): the program is unwound from where it is and abandoned.
struct PowerOff {
  int exit_status;
};

// A port a device decodes, as a person names it ("PIC mask"). Each device
// lists its own; platform/pc.cpp attaches the PIC's and the keyboard's from
// their lists (the VGA answers whole ranges, the ports it ignores too).
struct PortName {
  std::uint16_t port;
  const char* name;
};

// An interrupt request line and the device that raises it ("keyboard").
struct RequestLine {
  int line;
  const char* device;
};

// What a person calls a port of the PC, as the device there names it, or
// null for a port no device decodes; and the device whose interrupt request
// line `line` is ("keyboard"), or null. platform/pc.cpp asks the devices.
const char* port_name(std::uint16_t port);
const char* request_line_name(int line);

// A port-mapped device. Ports it does not decode read FFh and ignore writes.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read_port(std::uint16_t port) = 0;
  virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;
  // A 16-bit OUT: by default the low byte to port, the high byte to port + 1.
  virtual void write_port_word(std::uint16_t port, std::uint16_t value) {
    write_port(port, std::uint8_t(value));
    write_port(std::uint16_t(port + 1), std::uint8_t(value >> 8));
  }
  // For busy-wait loops: from the first moment in [from, limit) at which a
  // read of `port` would give (value & mask) == wanted to the moment reads
  // stop giving it (`until`, not included); {limit, limit} when no match
  // comes before `limit`. A device answers only for a port whose value
  // nothing but time changes and whose reads all have the effect of one; it
  // then takes that effect as done by the reads from `from` on, the one
  // that matches included. {kCannotTell, kCannotTell} (the default) for any
  // other port.
  static constexpr std::int64_t kCannotTell = -1;
  struct Match {
    std::int64_t from;
    std::int64_t until;
  };
  virtual Match read_until_match(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted,
                                 std::int64_t from, std::int64_t limit) {
    (void)port, (void)mask, (void)wanted, (void)from, (void)limit;
    return {kCannotTell, kCannotTell};
  }
};

// A device that wants the machine's attention at a moment of virtual time.
class TimedDevice {
 public:
  virtual ~TimedDevice() = default;
  // The next moment at which on_time must run; a very large value for never.
  virtual Ticks next_deadline() const = 0;
  virtual void on_time(Ticks now) = 0;
};

constexpr Ticks kNever = INT64_MAX;

// The address space: 1 MiB, RAM up to the configured size, the VGA window,
// then ROM space from C0000h that reads FFh where nothing is.
constexpr std::uint32_t kMemorySize = 0x100000;
constexpr std::uint32_t kRomStart = 0xC0000;

// The VGA's memory window: what a memory device attached to the bus answers.
constexpr std::uint32_t kVideoWindowStart = 0xA0000;
constexpr std::uint32_t kVideoWindowEnd = 0xC0000;
inline bool in_video_window(std::uint32_t linear) {
  return linear >= kVideoWindowStart && linear < kVideoWindowEnd;
}

// The device behind the video window.
class MemoryDevice {
 public:
  virtual ~MemoryDevice() = default;
  virtual std::uint8_t read_memory(std::uint32_t linear) = 0;
  virtual void write_memory(std::uint32_t linear, std::uint8_t value) = 0;
};

class Vga;
class VideoBios;
class Pic;
class Keyboard;
class KeyboardBios;
class Dos;
class SoundCard;
class Trace;

using NativeHandler = std::function<void()>;
using FarCallHandler = std::function<void(Registers&)>;

struct MachineConfig {
  AccessCosts costs;
  VgaCard vga;                                  // platform/vga/vga_card.h
  std::uint32_t conventional_memory_kib = 640;  // RAM below the VGA window
  std::uint32_t program_memory_kib = 560;       // what DOS leaves the program
  bool sound_card_present = true;
  std::string data_directory = ".";  // the DOS current directory
  std::string command_line;          // what the DOS prompt shows before the run
  // Frame 0 begins at power-on, before a front end can ask for pictures, so
  // it is drawn unless the owner of the machine will never look at it.
  bool draw_first_frame = true;
};

class Machine {
 public:
  // Builds the PC's devices and switches it on (platform/pc.cpp).
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  AccessCosts& costs() { return config_.costs; }

  // --- virtual time -------------------------------------------------------
  Ticks now() const { return now_; }
  // Lets time pass (a bus access, a service's own work), running every timed
  // event that falls due on the way, in order.
  void advance(Ticks duration) {
    if (duration >= 0 && now_ + duration < next_deadline_) {
      now_ += duration;  // the common case: nothing falls due
      return;
    }
    advance_through_events(duration);
  }
  void add_timed_device(TimedDevice* device);
  // Devices call this when their deadline moved earlier.
  void deadlines_changed();

  // --- the bus, as the guest sees it ----------------------------------------
  std::uint8_t in_byte(std::uint16_t port);
  std::uint16_t in_word(std::uint16_t port);
  // The busy-wait loop `while ((in_byte(port) & mask) != wanted) {}`; returns
  // how many reads it made. A run of reads that cannot match before the next
  // timed event is answered at once and costs exactly the time the reads
  // would have: events and interrupts come at the very read they would come
  // at. Reads are traced one by one when the trace asks for reads.
  // Inline: nearly every wait of a raster loop ends at its first step, the
  // device's answer standing for all its reads.
  std::uint32_t wait_port_bits(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted) {
    const SkippedReads skipped = skip_reads_that_cannot_match(port, mask, wanted);
    if (skipped.matched) [[likely]]
      return skipped.count + 1;
    return wait_read_by_read(port, mask, wanted, skipped.count);
  }
  // The writes are inline: the raster effects make millions of them, and
  // the guest's call of one is the whole access.
  void out_byte(std::uint16_t port, std::uint8_t value) {
    before_access();
    advance(config_.costs.port_ns);
    if (*trace_active_) [[unlikely]]
      trace_port_write(false, port, value);
    if (PortDevice* device = ports_[port]) [[likely]] {
      device->write_port(port, value);
    } else {
      note_unknown_port("write to", port);
    }
  }
  void out_word(std::uint16_t port, std::uint16_t value) {
    before_access();
    advance(config_.costs.port_word_ns);
    if (*trace_active_) [[unlikely]]
      trace_port_write(true, port, value);
    if (PortDevice* device = ports_[port]) [[likely]] {
      device->write_port_word(port, value);
    } else {
      note_unknown_port("write to", port);
    }
  }
  std::uint8_t read_byte(FarPtr at);
  std::uint16_t read_word(FarPtr at);  // the offset wraps inside the segment
  void write_byte(FarPtr at, std::uint8_t value) {
    before_access();
    const std::uint32_t linear = at.linear() & (kMemorySize - 1);
    advance(in_video_window(linear) ? config_.costs.video_memory_ns : config_.costs.ram_ns);
    poke(linear, value);
  }
  void write_word(FarPtr at, std::uint16_t value);
  void disable_interrupts();
  void enable_interrupts();
  bool interrupts_enabled() const { return interrupt_flag_; }
  Registers& registers() { return registers_; }
  // A far call into loaded memory: answered by the native code registered for
  // the image signature found at the target, by nothing otherwise.
  void far_call(FarPtr target);
  // The start of a BIOS or DOS service: the INT reads the vector table, a bus
  // access like any other (so a waiting interrupt is served first), then the
  // service's own cost passes.
  void enter_service() {
    before_access();
    advance(config_.costs.service_ns);
  }

  // The processor halts (HLT with interrupts enabled) until `time`, serving
  // each interrupt as it comes, as DOS does while it loads a program.
  void halt_until(Ticks time);

  // --- the bus, as the platform sees it (no cost, no interrupts) -----------
  void attach_ports(std::uint16_t first, std::uint16_t last, PortDevice* device);
  void attach_video_memory(MemoryDevice* device) { video_memory_ = device; }
  std::uint8_t peek(std::uint32_t linear) const;
  // Inline: every write_byte() ends here.
  void poke(std::uint32_t linear, std::uint8_t value) {
    linear &= kMemorySize - 1;
    if (in_video_window(linear)) {
      if (video_memory_) video_memory_->write_memory(linear, value);
    } else if (linear < config_.conventional_memory_kib * 1024u) {
      memory_[linear] = value;
    }
  }
  std::uint16_t peek_word(std::uint32_t linear) const;
  void poke_word(std::uint32_t linear, std::uint16_t value);
  // A host view of RAM below the VGA window, or nullptr when the range leaves it.
  std::uint8_t* ram_span(std::uint32_t linear, std::uint32_t size);

  // --- interrupts -----------------------------------------------------------
  // Registers native code at a far address of its own, for the vector table.
  // A name registered before keeps its first address and handler.
  FarPtr register_native_handler(const std::string& name, NativeHandler handler);
  FarPtr vector(std::uint8_t number) const;
  void set_vector(std::uint8_t number, FarPtr target);
  // A hardware request line went up; served at the next bus access.
  void request_irq(int line);
  // Runs a software interrupt's native handler the way INT would.
  void call_interrupt(std::uint8_t number);
  // Native code for a driver image: a far call lands here when the image at
  // the target holds these bytes `signature_offset` bytes on.
  void register_far_call_image(std::size_t signature_offset, std::vector<std::uint8_t> signature,
                               FarCallHandler handler);

  // --- devices --------------------------------------------------------------
  Vga& vga() { return *vga_; }
  VideoBios& video_bios() { return *video_bios_; }
  Pic& pic() { return *pic_; }
  Keyboard& keyboard() { return *keyboard_; }
  KeyboardBios& keyboard_bios() { return *keyboard_bios_; }
  Dos& dos() { return *dos_; }
  SoundCard& sound_card() { return *sound_card_; }
  Trace& trace() { return *trace_; }

 private:
  // Every access tests this: the request register first, as it is nearly always clear.
  void before_access() {
    if (*pic_request_bits_ && interrupt_flag_) [[unlikely]]
      serve_interrupts();
  }
  void advance_through_events(Ticks duration);
  // The reads of a wait the device's answer stands for: those that cannot
  // match, and when it can tell, the one after them that matches.
  struct SkippedReads {
    std::uint32_t count = 0;
    bool matched = false;
  };
  std::uint32_t wait_read_by_read(std::uint16_t port, std::uint8_t mask, std::uint8_t wanted,
                                  std::uint32_t reads);
  // Read k of a run (k = 0, 1, ...) serves the interrupts waiting, then sees
  // the port at now + (k + 1) * port_ns, running the events due by then. Until
  // the next event nothing but time changes: no interrupt arises, no register
  // moves. So the reads before both the next event and the first moment the
  // value can match give nothing but the passing of their time, and the
  // device's answer stands for them; and when the read after them still comes
  // before the next event and inside the stretch the answer says matches, it
  // stands for that read too.
  SkippedReads skip_reads_that_cannot_match(std::uint16_t port, std::uint8_t mask,
                                            std::uint8_t wanted) {
    const Ticks cost = config_.costs.port_ns;
    PortDevice* device = ports_[port];
    if (!device || cost <= 0 || *trace_reads_) return {};
    before_access();
    // Inside an event handler no other event runs (see advance_through_events).
    const Ticks limit = running_events_ ? kNever : next_deadline_;
    const Ticks first_read = now_ + cost;
    if (first_read >= limit) return {};
    const PortDevice::Match match = device->read_until_match(port, mask, wanted, first_read, limit);
    if (match.from == PortDevice::kCannotTell) return {};
    SkippedReads skipped;
    if (match.from > first_read) {
      // The reads before `match.from`: (match.from - 1 - now_) / cost, by a
      // multiply with the cost's reciprocal (a division would be the wait's
      // slowest step).
      if (cost != reciprocal_cost_) {
        reciprocal_cost_ = cost;
        cost_reciprocal_ = ~std::uint64_t(0) / std::uint64_t(cost);
      }
      const std::uint64_t before = std::uint64_t(match.from - 1 - now_);
      std::uint64_t count =
          std::uint64_t((static_cast<unsigned __int128>(before) * cost_reciprocal_) >> 64);
      std::uint64_t passed = count * std::uint64_t(cost);
      // The quotient is exact or one short; the time is corrected without a
      // second multiply, which the next access would wait for.
      const bool one_short = before - passed >= std::uint64_t(cost);
      count += one_short;
      passed += one_short ? std::uint64_t(cost) : 0;
      now_ += Ticks(passed);  // all before `limit`: no event falls due
      skipped.count = std::uint32_t(count);
    }
    // The next read comes at or after `match.from`; inside the matching
    // stretch and before the next event it finds what the answer says.
    const Ticks read_at = now_ + cost;
    if (read_at < limit && read_at < match.until) {
      now_ = read_at;
      skipped.matched = true;
    }
    return skipped;
  }
  void note_unknown_port(const char* access, std::uint16_t port);
  void trace_port_write(bool word, std::uint16_t port, std::uint16_t value);
  void serve_interrupts();
  void run_due_events();

  MachineConfig config_;
  Ticks now_ = 0;
  Ticks next_deadline_ = kNever;
  Ticks reciprocal_cost_ = 0;          // the port cost cost_reciprocal_ is for
  std::uint64_t cost_reciprocal_ = 0;  // floor((2^64 - 1) / port_ns)
  bool running_events_ = false;
  bool interrupt_flag_ = true;
  // Set when the machine is built, before its first access.
  const std::uint8_t* pic_request_bits_ = nullptr;  // the controller's request register
  const bool* trace_active_ = nullptr;              // the trace's active()
  const bool* trace_reads_ = nullptr;               // the trace's with_reads()
  Registers registers_;
  // 1 MiB: RAM, then ROM space above C0000h. Zeroed by the host's allocator,
  // which maps the pages only when they are first touched.
  struct FreeMemory {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t[], FreeMemory> memory_;
  std::array<PortDevice*, 65536> ports_{};
  MemoryDevice* video_memory_ = nullptr;
  std::vector<TimedDevice*> timed_devices_;
  struct Native {
    FarPtr at;
    std::string name;
    NativeHandler handler;
  };
  std::vector<Native> natives_;
  struct FarCallImage {
    std::size_t signature_offset;
    std::vector<std::uint8_t> signature;
    FarCallHandler handler;
  };
  std::vector<FarCallImage> far_call_images_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<Pic> pic_;
  std::unique_ptr<Vga> vga_;
  std::unique_ptr<VideoBios> video_bios_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<KeyboardBios> keyboard_bios_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<SoundCard> sound_card_;
};

}  // namespace pc
