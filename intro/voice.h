// The sound of the show: the voice driver and the voice data, read from disk
// and driven by the driver's far-call protocol.
#pragma once

#include <cstdint>

#include "platform/dos/runtime.h"

namespace intro {

extern pc::rtl::HeapBlock VoiceDriver;
extern pc::rtl::HeapBlock VoiceData;

// A new block holding the whole named file (at most 65535 bytes).
pc::rtl::HeapBlock LoadWholeFile(const char* Name);
void LoadVoiceDriver();
void LoadVoiceData();
// A far call to the first byte of the driver with the function in BX; the
// value goes to AX and the address to ES:DI where the function takes them.
void CallVoiceDriver(std::uint16_t Function);
void CallVoiceDriver(std::uint16_t Function, std::uint16_t Value);
void CallVoiceDriver(std::uint16_t Function, pc::FarPtr Address);
void StartVoicePlayback();
void StopVoicePlayback();

}  // namespace intro
