#include "intro/voice.h"

#include "platform/guest/realmode.h"

namespace intro {

pc::rtl::HeapBlock VoiceDriver;
pc::rtl::HeapBlock VoiceData;

namespace {

// The card's jumpers, fixed in the program.
constexpr std::uint16_t kBasePort = 0x220;
constexpr std::uint16_t kInterrupt = 7;
constexpr std::uint16_t kDmaChannel = 1;
// The voice file's header; the driver is handed what follows it.
constexpr std::uint16_t kVoiceHeaderSize = 26;

}  // namespace

pc::rtl::HeapBlock LoadWholeFile(const char* Name) {
  pc::rtl::ByteFile File = pc::rtl::open_file(Name);
  const std::uint32_t Size = pc::rtl::file_size(File);
  if (Size > 65535) pc::rtl::run_error(201);
  const pc::rtl::HeapBlock Block = pc::rtl::get_memory(Size);
  pc::rtl::block_read(File, Block);
  pc::rtl::close_file(File);
  return Block;
}

void LoadVoiceDriver() { VoiceDriver = LoadWholeFile("CT-VOICE.DRV"); }

void LoadVoiceData() { VoiceData = LoadWholeFile("RADIO2.VOC"); }

void CallVoiceDriver(std::uint16_t Function) {
  pc::cpu_registers().bx = Function;
  pc::far_call(VoiceDriver.at);
}

void CallVoiceDriver(std::uint16_t Function, std::uint16_t Value) {
  pc::cpu_registers().ax = Value;
  CallVoiceDriver(Function);
}

void CallVoiceDriver(std::uint16_t Function, pc::FarPtr Address) {
  pc::cpu_registers().es = Address.segment;
  pc::cpu_registers().di = Address.offset;
  CallVoiceDriver(Function);
}

void StartVoicePlayback() {
  CallVoiceDriver(1, kBasePort);
  CallVoiceDriver(2, kInterrupt);
  CallVoiceDriver(19, kDmaChannel);
  CallVoiceDriver(3);
  CallVoiceDriver(
      6, pc::FarPtr{VoiceData.at.segment, std::uint16_t(VoiceData.at.offset + kVoiceHeaderSize)});
}

void StopVoicePlayback() {
  CallVoiceDriver(8);
  CallVoiceDriver(4, 0);
}

}  // namespace intro
