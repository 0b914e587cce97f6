// The one place that assembles the PC: it builds the devices in their order,
// attaches their ports, memory and timed events to the bus, and switches the
// machine on. The order is part of the machine's behaviour: timed events due
// at the same moment run in the order their devices were added, and native
// code gets its far addresses in the order it registers. It also answers
// what a person calls each port and request line, from the devices' own lists.
#include <span>

#include "platform/bios/keyboard_bios.h"
#include "platform/bios/video_bios.h"
#include "platform/core/machine.h"
#include "platform/core/pic.h"
#include "platform/core/trace.h"
#include "platform/dos/dos.h"
#include "platform/guest/realmode.h"
#include "platform/keyboard/keyboard_controller.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voice_driver.h"
#include "platform/vga/vga.h"

namespace pc {

Machine::Machine(const MachineConfig& config)
    : config_(config), memory_(static_cast<std::uint8_t*>(std::calloc(kMemorySize, 1))) {
  if (!memory_) throw std::bad_alloc();
  config_.conventional_memory_kib = std::min<std::uint32_t>(config_.conventional_memory_kib, 640);
  // Every access takes some time, or a busy-wait on a status port would never end.
  for (Ticks* cost : {&config_.costs.port_ns, &config_.costs.video_memory_ns, &config_.costs.ram_ns,
                      &config_.costs.interrupt_ns, &config_.costs.service_ns}) {
    *cost = std::max<Ticks>(*cost, 1);
  }
  std::fill(memory_.get() + kRomStart, memory_.get() + kMemorySize, std::uint8_t(0xFF));

  trace_ = std::make_unique<Trace>();
  trace_active_ = trace_->active_flag();
  trace_reads_ = trace_->reads_flag();
  pic_ = std::make_unique<Pic>(*this);
  pic_request_bits_ = pic_->request_register();
  vga_ = std::make_unique<Vga>(*this);
  video_bios_ = std::make_unique<VideoBios>(*this);
  keyboard_ = std::make_unique<Keyboard>(*this);
  for (const PortName& port : Keyboard::kPorts) attach_ports(port.port, port.port, keyboard_.get());
  add_timed_device(keyboard_.get());
  keyboard_bios_ = std::make_unique<KeyboardBios>(*this);
  dos_ = std::make_unique<Dos>(*this);
  sound_card_ = std::make_unique<SoundCard>(*this);
  add_timed_device(sound_card_.get());
  // Every machine answers the voice driver, card or not.
  install_voice_driver(*this);

  trace_->set_beam_source([this](BusEvent& event) {
    const BeamPosition beam = vga_->beam();
    event.time = now_;
    event.frame = beam.frame;
    event.line = beam.line;
    event.dot = beam.dot;
  });
  for (const PortName& port : Pic::kPorts) attach_ports(port.port, port.port, pic_.get());
  // The card answers all of 3C0h-3CFh, the ports it does not decode too.
  attach_ports(0x3B4, 0x3B5, vga_.get());
  attach_ports(0x3BA, 0x3BA, vga_.get());
  attach_ports(0x3C0, 0x3CF, vga_.get());
  attach_ports(0x3D4, 0x3D5, vga_.get());
  attach_ports(0x3DA, 0x3DA, vga_.get());
  attach_video_memory(vga_.get());
  add_timed_device(vga_.get());

  // Power-on: the BIOS sets the colour text mode, DOS shows its prompt.
  video_bios_->set_mode(0x03);
  dos_->show_prompt_with_command(config_.command_line);
}

Machine::~Machine() { forget_current_machine(this); }

const char* port_name(std::uint16_t port) {
  for (const auto& ports :
       {std::span<const PortName>(Pic::kPorts), std::span<const PortName>(Keyboard::kPorts),
        std::span<const PortName>(Vga::kPorts)}) {
    for (const PortName& named : ports) {
      if (named.port == port) return named.name;
    }
  }
  return nullptr;
}

const char* request_line_name(int line) {
  for (const RequestLine& named : {Keyboard::kRequestLine, SoundCard::kRequestLine}) {
    if (named.line == line) return named.device;
  }
  return nullptr;
}

}  // namespace pc
