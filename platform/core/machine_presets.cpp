// The machines, from public figures of the buses and processors of the time.
// The figures every preset leans on:
// - ISA: the bus clock is about 8.33 MHz (120 ns). The AT's bus logic gives an
//   8-bit card's cycle, memory or I/O, four wait states (6 clocks, 720 ns) and
//   a 16-bit one a single wait state (3 clocks, 360 ns); a word to an 8-bit
//   card is split into two 8-bit cycles with their own wait states. A card
//   may stretch a cycle further (I/O channel ready) or shorten it (no wait
//   state).
// - VESA local bus: 32 bits at the 486's own bus clock, 33 MHz (30 ns).
// - PCI: 32 bits at 33 MHz; the host bridge posts memory writes, I/O writes
//   wait for the card.
// - The processor's own time for OUT DX,AL, best case: 3 clocks on a 286, 11
//   on a 386, 16 on a 486, and we take about a dozen on a Pentium. On the
//   local buses it is no longer small beside the bus cycle.
// - IBM's VGA for the AT bus was an 8-bit card, and it took the start address
//   at the start of the vertical sync; not every clone did.
// docs/machines.md gives the sources. The rest of each table (RAM, interrupts,
// services, disk, mode set) only moves the programs' start and the loading of
// their files; it is scaled from the default by the processor and the disk.
#include "platform/core/machine_presets.h"

#include <algorithm>
#include <iterator>

namespace pc {

namespace {

constexpr MachinePreset kPresets[] = {
    // Port: an 8-bit I/O cycle (720 ns), a bus clock for the 12 MHz processor
    // to meet the 8 MHz bus and the OUT's own 3 clocks, about 1 us; a word is
    // two such cycles. Video memory: an 8-bit memory cycle and the card's wait
    // for a slot between its own display fetches. IBM's start-address latch.
    {
        .name = "286-isa8",
        .summary = "a 12 MHz 286 with an 8-bit ISA VGA that latches the start address at retrace",
        .costs =
            {
                .port_ns = 1'000,
                .port_word_ns = 2'000,
                .video_memory_ns = 1'000,
                .video_memory_word_ns = 2'000,
                .ram_ns = 250,          // 3 clocks at 12 MHz: one wait state
                .interrupt_ns = 5'000,  // INT, IRET and the handler's saves: ~60 clocks
                .service_ns = 50'000,
                .disk_byte_ns = 2'000,      // about 500 KB/s
                .mode_set_ns = 24'000'000,  // the default's, by the card's word time
            },
        .vga = {.start_address_latch = StartAddressLatch::retrace_start},
    },
    // Port: a 16-bit I/O cycle (360 ns) and the OUT's own 11 clocks at 33 MHz.
    // Video memory: a 16-bit memory cycle with its wait state. The card
    // follows IBM's in taking the start address at the retrace.
    {
        .name = "386dx-isa16",
        .summary = "a 33 MHz 386DX with a 16-bit ISA VGA that latches the start address at retrace",
        .costs =
            {
                .port_ns = 700,
                .port_word_ns = 700,
                .video_memory_ns = 400,
                .video_memory_word_ns = 400,
                .ram_ns = 60,           // 2 clocks at 33 MHz, cached
                .interrupt_ns = 3'000,  // ~80 clocks at 33 MHz
                .service_ns = 20'000,
                .disk_byte_ns = 1'000,  // about 1 MB/s
                .mode_set_ns = 4'800'000,
            },
        .vga = {.start_address_latch = StartAddressLatch::retrace_start},
    },
    // AccessCosts' and VgaCard's own defaults (platform/core/machine.h,
    // platform/vga/vga_card.h).
    {
        .name = "486-isa",
        .summary = "a fast 486 with an ISA VGA (the default)",
        .costs = {},
        .vga = {},
    },
    // Port: the OUT's 16 clocks at 66 MHz with the local-bus cycle within
    // them. Video memory: 3 clocks at 33 MHz into the card's write buffer.
    // The processor is the default's.
    {
        .name = "486-vlb",
        .summary = "a 66 MHz 486DX2 with a VESA local bus VGA",
        .costs =
            {
                .port_ns = 250,
                .port_word_ns = 250,
                .video_memory_ns = 100,
                .video_memory_word_ns = 100,
                .ram_ns = 20,
                .interrupt_ns = 2'000,
                .service_ns = 10'000,
                .disk_byte_ns = 200,
                .mode_set_ns = 1'200'000,
            },
        .vga = {},
    },
    // Port: the OUT's clocks at 100 MHz and a PCI I/O write of a few 30 ns
    // clocks. Video memory: a PCI memory write the host bridge posts.
    {
        .name = "pentium-pci",
        .summary = "a 100 MHz Pentium with a PCI VGA",
        .costs =
            {
                .port_ns = 200,
                .port_word_ns = 200,
                .video_memory_ns = 60,
                .video_memory_word_ns = 60,
                .ram_ns = 10,
                .interrupt_ns = 1'000,
                .service_ns = 5'000,
                .disk_byte_ns = 100,  // about 10 MB/s
                .mode_set_ns = 720'000,
            },
        .vga = {},
    },
};

}  // namespace

std::span<const MachinePreset> machine_presets() { return kPresets; }

const MachinePreset* find_machine_preset(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kPresets), std::end(kPresets),
                   [name](const MachinePreset& preset) { return preset.name == name; });
  return found == std::end(kPresets) ? nullptr : &*found;
}

void apply_machine_preset(const MachinePreset& preset, MachineConfig& config) {
  config.costs = preset.costs;
  config.vga = preset.vga;
}

}  // namespace pc
