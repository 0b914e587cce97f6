// Our voice driver: native code that answers the far calls into the driver
// image CT-VOICE.DRV (formats/driver_image.h: recognised by its signature
// and version, 1.0 here; the image's own real-mode code, which a real PC
// runs, is not executed). The function number is in BX, a value in AX, an
// address in ES:DI; results come back in AX and every other register is
// kept.
//
// The driver plays VOC blocks from emulated memory on the machine's sound
// card, one transfer at a time, from its own handler of the card's interrupt
// (IRQ 7, vector 0Fh). Initialise installs the handler and unmasks the line;
// a stop gives the vector back and masks the line again if it was masked
// before (a program may end right after it, and DOS then takes the driver's
// memory back); a start after a stop installs them again.
//
// Initialise also switches the speaker on: the digitised output is heard
// from then on until function 4 switches it off.
//
// Not emulated: recording, and every function not named below (a call to
// one leaves the registers as they are and notes it in the trace).
#pragma once

#include <cstdint>

#include "platform/core/machine.h"

namespace pc {

enum class VoiceFunction : std::uint16_t {
  version = 0,             // AX: major version in AH, minor in AL
  set_base_port = 1,       // AX: the card's base I/O port
  set_interrupt = 2,       // AX: the card's interrupt line
  initialise = 3,          // AX: a VoiceInitResult
  speaker = 4,             // AX: 0 off, 1 on
  set_status_address = 5,  // ES:DI: where the driver keeps its status word
  start_output = 6,        // ES:DI: the first VOC block; AX 0 started, 1 not initialised
  stop_output = 8,         // also gives the interrupt vector back
  end_driver = 9,          // stops; start_output then answers 1 until initialise
  pause_output = 10,       // AX 0, or 1 when nothing plays
  continue_output = 11,    // AX 0, or 1 when nothing plays
  break_loop = 12,  // AX in: 0 at the end of the pass, 1 at once; out: 0, or 1 when no repeat plays
  set_dma_channel = 19,  // AX: the card's DMA channel
};

// What initialise returns in AX. The card answers only at its own base port;
// a wrong interrupt or DMA channel makes the test transfer fail. (Code 2, an
// I/O error, never happens with the emulated card.)
enum VoiceInitResult : std::uint16_t {
  kVoiceInitialised = 0,
  kVoiceCardNotFound = 1,
  kVoiceIoError = 2,
  kVoiceDmaError = 3,
};

constexpr std::uint16_t kVoiceDriverVersion = 0x0100;
// The status word: FFFFh while output runs, 0 once it has ended or was
// stopped; a marker block puts its value there while the output goes on.
constexpr std::uint16_t kVoiceStatusPlaying = 0xFFFF;
constexpr std::uint16_t kVoiceStatusIdle = 0;

// Registers the driver with the machine: the far-call image and the native
// interrupt handler. The PC's assembly (platform/pc.cpp) calls it.
void install_voice_driver(Machine& machine);

}  // namespace pc
