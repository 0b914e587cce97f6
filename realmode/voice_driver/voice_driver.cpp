// CT-VOICE.DRV for a real PC: a Sound Blaster voice driver in one flat image,
// loaded anywhere on a paragraph and entered by a far call at its first byte
// (CS = its segment, offset 0) with the function number in BX, a value in AX
// and an address in ES:DI. The result comes back in AX; every other register
// is kept. The emulated PC answers the same functions natively
// (platform/sound/voice_driver.cpp).
//
// The image: a short jump over the header (signature, version, description:
// formats/driver_image.h), the far-call entry, the card's interrupt entry,
// then this code and its data, and its stack. Both entries switch to that
// stack (a call or an interrupt comes while SS is the program's) and to
// DS = ES = CS; far calls run with interrupts masked.
//
// Playback: each stretch of 8-bit sound is one single-cycle DMA transfer
// (DSP command 14h) cut where a 64 KiB page ends; the card's interrupt
// starts the next one, or a silence (DSP command 80h), until the end block.
// Function 8 also gives the interrupt vector back and masks the card's line
// again if it was masked before: the program that loaded the driver ends
// soon after, and DOS takes the image back.
#include <cstddef>
#include <cstdint>

#include "formats/driver_image.h"
#include "realmode/voice_driver/voc_walk.h"

namespace {

// --- the header ----------------------------------------------------------------

struct Header {
  std::uint8_t jump[2];  // jmp short over the rest of the header
  char signature[sizeof formats::kDriverSignature];
  std::uint8_t major;
  std::uint8_t minor;
  char description[sizeof formats::kDriverDescription];
};
static_assert(offsetof(Header, signature) == formats::kDriverSignatureOffset);
static_assert(offsetof(Header, major) == formats::kDriverMajorOffset);
static_assert(offsetof(Header, minor) == formats::kDriverMinorOffset);
static_assert(offsetof(Header, description) == formats::kDriverDescriptionOffset);
static_assert(sizeof(Header) == formats::kDriverHeaderSize);

constexpr Header make_header() {
  Header header{};
  header.jump[0] = 0xEB;
  header.jump[1] = std::uint8_t(sizeof(Header) - sizeof header.jump);
  for (std::size_t i = 0; i < sizeof header.signature; ++i) {
    header.signature[i] = formats::kDriverSignature[i];
  }
  header.major = formats::kDriverMajor;
  header.minor = formats::kDriverMinor;
  for (std::size_t i = 0; i < sizeof header.description; ++i) {
    header.description[i] = formats::kDriverDescription[i];
  }
  return header;
}

// The linker script puts this first and the far-call entry right behind it.
[[gnu::section(".header"), gnu::used]] constexpr Header kHeader = make_header();

}  // namespace

// --- the two entries -----------------------------------------------------------
//
// The registers as the entries save them on the driver's stack: pushal, then
// DS, ES, FS, GS. The far-call entry hands C++ a pointer to them, and the
// result goes back through the saved EAX.
struct SavedRegisters {
  std::uint16_t gs, fs, es, ds;
  std::uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
};

extern "C" void voice_far_call(SavedRegisters* registers);
extern "C" void voice_interrupt();
extern "C" char voice_interrupt_entry[];

// Far calls and the interrupt never nest (both run with interrupts masked),
// so they share one stack and one place for the interrupted stack pointer.
// The C++ code addresses its stack through ESP, so its upper half is cleared,
// and the caller's whole ESP is put back.
asm(R"(
  .macro enter_driver_stack
  movw %ss, %cs:voice_caller_ss
  movl %esp, %cs:voice_caller_esp
  pushw %cs
  popw %ss
  movl $voice_stack_top, %esp
  pushal
  pushw %ds
  pushw %es
  pushw %fs
  pushw %gs
  pushw %cs
  popw %ds
  pushw %cs
  popw %es
  cld
  .endm

  .macro leave_driver_stack
  popw %gs
  popw %fs
  popw %es
  popw %ds
  popal
  movw %cs:voice_caller_ss, %ss
  movl %cs:voice_caller_esp, %esp
  .endm

  .pushsection .entry,"ax",@progbits
  .globl voice_far_entry
voice_far_entry:
  pushfw
  cli
  enter_driver_stack
  movzwl %sp, %eax
  pushl %eax
  calll voice_far_call
  addw $4, %sp
  leave_driver_stack
  popfw
  lretw

  .globl voice_interrupt_entry
voice_interrupt_entry:
  enter_driver_stack
  calll voice_interrupt
  leave_driver_stack
  iretw
  .popsection

  .pushsection .bss.voice_stack,"aw",@nobits
  .balign 4
voice_caller_esp:
  .space 4
voice_caller_ss:
  .space 2
  .balign 4
  .space 512
voice_stack_top:
  .popsection
)");

namespace {

// --- the machine: ports, far memory, the processor ---------------------------------

void out_byte(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::uint8_t in_byte(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

// Far memory goes through FS, which the compiled code never uses.
std::uint8_t far_byte(std::uint32_t linear) {
  std::uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(std::uint16_t(linear >> 4)), "r"(linear & 0xF)
               : "memory");
  return value;
}

std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(std::uint32_t(offset))
               : "memory");
  return value;
}

void far_store_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
               :
               : "r"(segment), "r"(value), "r"(std::uint32_t(offset))
               : "memory");
}

std::uint16_t code_segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

struct FarMemory {
  std::uint8_t byte(std::uint32_t linear) const { return far_byte(linear); }
};

// --- the card --------------------------------------------------------------------

constexpr std::uint16_t kDspReset = 0x6;
constexpr std::uint16_t kDspRead = 0xA;
constexpr std::uint16_t kDspWrite = 0xC;       // bit 7 of a read: busy
constexpr std::uint16_t kDspReadStatus = 0xE;  // bit 7: data waiting; a read acknowledges the IRQ
constexpr std::uint8_t kDspReady = 0xAA;
constexpr std::uint8_t kDspTimeConstant = 0x40;
constexpr std::uint8_t kDspDmaOutput8 = 0x14;
constexpr std::uint8_t kDspSilence = 0x80;
constexpr std::uint8_t kDspHaltDma = 0xD0;
constexpr std::uint8_t kDspSpeakerOn = 0xD1;
constexpr std::uint8_t kDspSpeakerOff = 0xD3;
// Polls of a status port before the card counts as not answering: far more
// than a card needs (about 100 us after a reset), a fraction of a second
// when nothing answers.
constexpr std::uint32_t kDspPolls = 0x10000;

constexpr std::uint8_t kPicCommand = 0x20;
constexpr std::uint8_t kPicMask = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

// The 8237's registers for channels 0-3.
constexpr std::uint8_t kDmaMask = 0x0A;  // channel, +4 to mask it
constexpr std::uint8_t kDmaMode = 0x0B;
constexpr std::uint8_t kDmaClearFlipFlop = 0x0C;
constexpr std::uint8_t kDmaSingleReadMode = 0x48;  // single transfers, memory to card
constexpr std::uint8_t kDmaPagePorts[4] = {0x87, 0x83, 0x81, 0x82};

// What initialise answers (as the emulated driver does).
constexpr std::uint16_t kInitialised = 0;
constexpr std::uint16_t kCardNotFound = 1;
constexpr std::uint16_t kDmaError = 3;

constexpr std::uint16_t kVersion = formats::kDriverMajor << 8 | formats::kDriverMinor;
constexpr std::uint16_t kStatusPlaying = 0xFFFF;
constexpr std::uint16_t kStatusIdle = 0;

struct Driver {
  // The settings, as functions 1, 2 and 19 give them.
  std::uint16_t base_port;
  std::uint16_t interrupt;
  std::uint16_t dma_channel;
  bool card_found;  // initialise succeeded
  // The interrupt vector and line while the handler is installed.
  bool installed;
  std::uint8_t installed_line;
  bool line_was_masked;
  std::uint16_t saved_vector_offset;
  std::uint16_t saved_vector_segment;
  // The status word and where the program wants it.
  std::uint16_t status;
  bool have_status_address;
  std::uint16_t status_segment;
  std::uint16_t status_offset;
  // The output.
  bool playing;
  bool have_time_constant;
  std::uint8_t time_constant;  // the one the DSP has
  voice::VocCursor cursor;
};

constinit Driver driver = {.base_port = 0x220, .interrupt = 7, .dma_channel = 1};

bool dsp_write(std::uint8_t value) {
  for (std::uint32_t i = 0; i < kDspPolls; ++i) {
    if ((in_byte(driver.base_port + kDspWrite) & 0x80) == 0) {
      out_byte(driver.base_port + kDspWrite, value);
      return true;
    }
  }
  return false;
}

// Resets the DSP; true when it answers with AAh.
bool dsp_reset() {
  out_byte(driver.base_port + kDspReset, 1);
  // At least 3 us: each read of an ISA port takes about one.
  for (int i = 0; i < 8; ++i) in_byte(driver.base_port + kDspReset);
  out_byte(driver.base_port + kDspReset, 0);
  for (std::uint32_t i = 0; i < kDspPolls; ++i) {
    if (in_byte(driver.base_port + kDspReadStatus) & 0x80) {
      if (in_byte(driver.base_port + kDspRead) == kDspReady) return true;
    }
  }
  return false;
}

void set_status(std::uint16_t value) {
  driver.status = value;
  if (driver.have_status_address) {
    far_store_word(driver.status_segment, driver.status_offset, value);
  }
}

// The vector of a line of the first interrupt controller.
std::uint8_t vector_of_line(std::uint8_t line) { return std::uint8_t(0x08 + line); }

void install_handler() {
  if (driver.installed) return;
  const std::uint8_t line = std::uint8_t(driver.interrupt);
  const std::uint16_t at = vector_of_line(line) * 4;
  driver.saved_vector_offset = far_word(0, at);
  driver.saved_vector_segment = far_word(0, at + 2);
  far_store_word(0, at, std::uint16_t(reinterpret_cast<std::uintptr_t>(voice_interrupt_entry)));
  far_store_word(0, at + 2, code_segment());
  const std::uint8_t mask = in_byte(kPicMask);
  driver.line_was_masked = (mask & (1u << line)) != 0;
  out_byte(kPicMask, std::uint8_t(mask & ~(1u << line)));
  driver.installed_line = line;
  driver.installed = true;
}

void remove_handler() {
  if (!driver.installed) return;
  const std::uint8_t line = driver.installed_line;
  if (driver.line_was_masked) out_byte(kPicMask, std::uint8_t(in_byte(kPicMask) | 1u << line));
  const std::uint16_t at = vector_of_line(line) * 4;
  far_store_word(0, at, driver.saved_vector_offset);
  far_store_word(0, at + 2, driver.saved_vector_segment);
  driver.installed = false;
}

void set_time_constant(std::uint8_t time_constant) {
  if (driver.have_time_constant && driver.time_constant == time_constant) return;
  dsp_write(kDspTimeConstant);
  dsp_write(time_constant);
  driver.time_constant = time_constant;
  driver.have_time_constant = true;
}

void dsp_write_length(std::uint32_t length) {
  dsp_write(std::uint8_t(length - 1));
  dsp_write(std::uint8_t((length - 1) >> 8));
}

// One transfer of `length` bytes (1 to 65536, within one 64 KiB page) from
// physical address `at` to the card.
void start_dma(std::uint32_t at, std::uint32_t length) {
  const std::uint8_t channel = std::uint8_t(driver.dma_channel);
  const std::uint8_t address_port = std::uint8_t(channel * 2);
  const std::uint8_t count_port = std::uint8_t(channel * 2 + 1);
  out_byte(kDmaMask, std::uint8_t(channel | 4));
  out_byte(kDmaClearFlipFlop, 0);
  out_byte(kDmaMode, std::uint8_t(kDmaSingleReadMode | channel));
  out_byte(address_port, std::uint8_t(at));
  out_byte(address_port, std::uint8_t(at >> 8));
  out_byte(count_port, std::uint8_t(length - 1));
  out_byte(count_port, std::uint8_t((length - 1) >> 8));
  out_byte(kDmaPagePorts[channel], std::uint8_t(at >> 16));
  out_byte(kDmaMask, channel);
}

// Starts what comes next in the blocks, or ends the output.
void play_next() {
  const voice::VoiceOutput next = voice::next_voice_output(driver.cursor, FarMemory{});
  if (next.has_marker) set_status(next.marker);
  switch (next.kind) {
    case voice::VoiceOutput::sound:
      set_time_constant(next.time_constant);
      start_dma(next.at, next.length);
      dsp_write(kDspDmaOutput8);
      dsp_write_length(next.length);
      return;
    case voice::VoiceOutput::silence:
      set_time_constant(next.time_constant);
      dsp_write(kDspSilence);
      dsp_write_length(next.length);
      return;
    case voice::VoiceOutput::end:
      driver.playing = false;
      set_status(kStatusIdle);
      return;
  }
}

void halt_output() {
  if (!driver.playing) return;
  dsp_write(kDspHaltDma);
  out_byte(kDmaMask, std::uint8_t(driver.dma_channel | 4));
  in_byte(driver.base_port + kDspReadStatus);  // drop an interrupt the card may hold
  driver.playing = false;
  set_status(kStatusIdle);
}

std::uint16_t initialise() {
  if (!dsp_reset()) return kCardNotFound;
  if (driver.interrupt < 2 || driver.interrupt > 7 || driver.dma_channel > 3) return kDmaError;
  driver.card_found = true;
  driver.have_time_constant = false;
  halt_output();
  install_handler();
  dsp_write(kDspSpeakerOn);
  return kInitialised;
}

bool start_output(std::uint16_t segment, std::uint16_t offset) {
  if (!driver.card_found) return false;
  halt_output();
  install_handler();
  driver.cursor = voice::voc_cursor_at(std::uint32_t(segment) * 16 + offset);
  driver.playing = true;
  set_status(kStatusPlaying);
  play_next();
  return true;
}

void stop_output() {
  if (!driver.card_found) return;
  halt_output();
  remove_handler();
}

}  // namespace

extern "C" void voice_far_call(SavedRegisters* registers) {
  const std::uint16_t value = std::uint16_t(registers->eax);
  std::uint16_t result = value;  // functions without a result keep AX
  switch (std::uint16_t(registers->ebx)) {
    case 0:
      result = kVersion;
      break;
    case 1:
      driver.base_port = value;
      break;
    case 2:
      driver.interrupt = value;
      break;
    case 19:
      driver.dma_channel = value;
      break;
    case 3:
      result = initialise();
      break;
    case 4:
      if (driver.card_found) dsp_write(value != 0 ? kDspSpeakerOn : kDspSpeakerOff);
      break;
    case 5:
      driver.status_segment = registers->es;
      driver.status_offset = std::uint16_t(registers->edi);
      driver.have_status_address = true;
      set_status(driver.status);
      break;
    case 6:
      result = start_output(registers->es, std::uint16_t(registers->edi)) ? 0 : 1;
      break;
    case 8:
      stop_output();
      break;
    case 9:
      stop_output();
      driver.card_found = false;
      break;
  }
  registers->eax = (registers->eax & 0xFFFF0000u) | result;
}

extern "C" void voice_interrupt() {
  if (driver.installed) {
    in_byte(driver.base_port + kDspReadStatus);  // acknowledges the card
    if (driver.playing) play_next();
  }
  out_byte(kPicCommand, kEndOfInterrupt);
}
