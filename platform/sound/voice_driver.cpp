/*
 * Plays voice data on the sound card for programs that call the driver by far call with a function
 * number in BX. After initialise, start_output points the decoder at guest memory, and
 * play_next_transfer decodes one stretch into the buffer and hands it to the card. The card's
 * interrupt at the end of that transfer fetches the next stretch, until the decoder returns no
 * samples. A status word in guest memory follows along: playing, the latest marker, or idle.
 */
#include "platform/sound/voice_driver.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "formats/driver_image.h"
#include "platform/core/pic.h"
#include "platform/core/trace.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voc_decoder.h"

namespace pc {

namespace {

constexpr std::uint8_t kCardVector = 0x08 + SoundCard::kIrq;

class VoiceDriver {
 public:
  explicit VoiceDriver(Machine& machine)
      : machine_(machine), buffer_(SoundCard::kMaxTransferSamples) {}

  // Must be set before the first initialise, which writes this address into the vector table. It
  // cannot be a constructor argument, because the registered routine needs the finished driver.
  void set_interrupt_handler(FarPtr at) { handler_at_ = at; }
  void call(Registers& registers);
  void on_interrupt();

 private:
  // Only used once the machine is built; the card installs the driver while it is made.
  SoundCard& card() { return machine_.sound_card(); }
  std::uint16_t initialise();
  void install_handler();
  void remove_handler();
  bool start_output(FarPtr blocks);
  void stop_output();
  void play_next_transfer();
  std::uint16_t break_loop(std::uint16_t how);
  void set_status(std::uint16_t value);

  Machine& machine_;
  FarPtr handler_at_{};
  std::uint16_t base_port_ = SoundCard::kBasePort;
  std::uint16_t interrupt_ = SoundCard::kIrq;
  std::uint16_t dma_channel_ = SoundCard::kDmaChannel;
  bool initialised_ = false;
  // The card's vector and line while the handler is installed.
  bool installed_ = false;
  bool line_was_masked_ = false;
  FarPtr saved_vector_{};
  // Empty until the program names an address; until then the status is kept only in status_.
  std::optional<FarPtr> status_at_;
  std::uint16_t status_ = kVoiceStatusIdle;
  VocDecoder decoder_;
  bool playing_ = false;
  std::vector<std::int16_t> buffer_;  // one transfer, decoded
};

void VoiceDriver::call(Registers& registers) {
  switch (VoiceFunction(registers.bx)) {
    case VoiceFunction::version:
      registers.ax = kVoiceDriverVersion;
      return;
    case VoiceFunction::set_base_port:
      // The three settings are only stored here; initialise checks them, so a program must set
      // them before it.
      base_port_ = registers.ax;
      return;
    case VoiceFunction::set_interrupt:
      interrupt_ = registers.ax;
      return;
    case VoiceFunction::set_dma_channel:
      dma_channel_ = registers.ax;
      return;
    case VoiceFunction::initialise:
      registers.ax = initialise();
      return;
    case VoiceFunction::speaker:
      card().set_speaker(registers.ax != 0);
      return;
    case VoiceFunction::set_status_address:
      status_at_ = FarPtr{registers.es, registers.di};
      // Writes the present status at once, so the program's word is valid before the next change.
      set_status(status_);
      return;
    case VoiceFunction::start_output:
      registers.ax = start_output({registers.es, registers.di}) ? 0 : 1;
      return;
    case VoiceFunction::stop_output:
      // initialised_ stays set, so a later start_output works without a new initialise; after
      // end_driver it would fail.
      stop_output();
      remove_handler();
      return;
    case VoiceFunction::end_driver:
      stop_output();
      remove_handler();
      initialised_ = false;
      return;
    case VoiceFunction::pause_output:
    case VoiceFunction::continue_output:
      if (playing_) card().set_paused(VoiceFunction(registers.bx) == VoiceFunction::pause_output);
      registers.ax = playing_ ? 0 : 1;
      return;
    case VoiceFunction::break_loop:
      registers.ax = break_loop(registers.ax);
      return;
  }
  char note[48];
  std::snprintf(note, sizeof note, "voice driver function %u not provided", registers.bx);
  machine_.trace().note_once(note);
}

std::uint16_t VoiceDriver::initialise() {
  // The checks come before any change, so a failed initialise leaves output and vector as they
  // were.
  if (!card().present() || base_port_ != SoundCard::kBasePort) return kVoiceCardNotFound;
  if (interrupt_ != SoundCard::kIrq || dma_channel_ != SoundCard::kDmaChannel) {
    return kVoiceDmaError;
  }
  stop_output();
  initialised_ = true;
  install_handler();
  card().set_speaker(true);
  return kVoiceInitialised;
}

// The card's vector points at the driver and its line is unmasked from
// initialise, or a start after a stop, until the output is stopped: the
// program that loaded the driver may end right after a stop, and its memory
// then goes back to DOS.
void VoiceDriver::install_handler() {
  // A second install would save the driver's own address as the old vector, and remove_handler
  // could then never restore the program's.
  if (installed_) return;
  saved_vector_ = machine_.vector(kCardVector);
  machine_.set_vector(kCardVector, handler_at_);
  Pic& pic = machine_.pic();
  const std::uint8_t line = 1u << SoundCard::kIrq;
  // Must be read before the mask is written. With a mask of B8h, bit 7 is set, so true is
  // remembered and 38h is written.
  line_was_masked_ = (pic.mask_bits() & line) != 0;
  pic.write_port(Pic::kMaskPort, pic.mask_bits() & std::uint8_t(~line));
  installed_ = true;
}

void VoiceDriver::remove_handler() {
  if (!installed_) return;
  machine_.set_vector(kCardVector, saved_vector_);
  if (line_was_masked_) {
    Pic& pic = machine_.pic();
    // Sets only bit 7 in the present mask, so changes the program made to other lines since the
    // install survive.
    pic.write_port(Pic::kMaskPort, pic.mask_bits() | std::uint8_t(1u << SoundCard::kIrq));
  }
  installed_ = false;
}

bool VoiceDriver::start_output(FarPtr blocks) {
  if (!initialised_) return false;
  stop_output();
  // Does nothing if the handler is still in place; after a stop_output call removed it, this puts
  // it back.
  install_handler();
  // The data may run to the end of conventional memory, no further.
  const std::uint32_t memory_end = machine_.config().conventional_memory_kib * 1024u;
  const std::uint32_t at = blocks.linear();
  std::span<const std::uint8_t> data;
  // Also keeps the unsigned memory_end - at from wrapping. With 640 KiB the end is A0000h, so
  // blocks at 9FF00h get 100h bytes; from A0000h on, the data stays empty.
  if (at < memory_end) {
    if (const std::uint8_t* bytes = machine_.ram_span(at, memory_end - at)) {
      data = {bytes, memory_end - at};
    }
  }
  decoder_ = VocDecoder(data);
  playing_ = true;
  // Playing is set before the first decode, because play_next_transfer may already replace it with
  // a marker or with idle.
  set_status(kVoiceStatusPlaying);
  play_next_transfer();
  return true;
}

void VoiceDriver::stop_output() {
  card().stop_transfer();
  // Clears a pause left by the program, so that it does not carry over to the next sound.
  card().set_paused(false);
  playing_ = false;
  set_status(kVoiceStatusIdle);
}

// Decodes the next stretch of sound and hands it to the card, or ends the
// output when the data has ended.
void VoiceDriver::play_next_transfer() {
  const std::size_t count = decoder_.read(buffer_.data(), buffer_.size());
  // Comes before the end check, so when the sound ends idle is written last and replaces a final
  // marker.
  if (const std::optional<std::uint16_t> marker = decoder_.take_marker()) set_status(*marker);
  if (count == 0) {
    playing_ = false;
    set_status(kVoiceStatusIdle);
    return;
  }
  card().start_transfer({buffer_.data(), count}, decoder_.rate_hz());
}

// The card's interrupt: a transfer has ended.
void VoiceDriver::on_interrupt() {
  // An interrupt that comes while a transfer is still running must not replace it with the next
  // stretch.
  if (playing_ && !card().transfer_active()) play_next_transfer();
  machine_.out_byte(Pic::kCommandPort, Pic::kEndOfInterrupt);
}

std::uint16_t VoiceDriver::break_loop(std::uint16_t how) {
  if (!playing_) return 1;
  // A value of 1 breaks at once; any other lets the pass finish. The result is 1 when no repeat is
  // playing.
  if (how != 1) return decoder_.break_loop(VocDecoder::BreakLoop::at_end_of_pass) ? 0 : 1;
  if (!decoder_.break_loop(VocDecoder::BreakLoop::at_once)) return 1;
  // The running transfer may hold samples decoded from the repeat, up to 65536 of them; they are
  // dropped so that the sound behind it starts now.
  card().stop_transfer();
  play_next_transfer();
  return 0;
}

void VoiceDriver::set_status(std::uint16_t value) {
  status_ = value;
  if (status_at_) machine_.poke_word(status_at_->linear(), value);
}

}  // namespace

void install_voice_driver(Machine& machine) {
  // Both registered callbacks hold a share of the driver, so it lives as long as either of them
  // exists.
  auto driver = std::make_shared<VoiceDriver>(machine);
  driver->set_interrupt_handler(
      machine.register_native_handler("voice driver IRQ 7", [driver] { driver->on_interrupt(); }));
  std::vector<std::uint8_t> signature(std::begin(formats::kDriverSignature),
                                      std::end(formats::kDriverSignature));
  // The two version bytes follow the signature directly, major first, and the image is registered
  // with all of them together.
  signature.push_back(formats::kDriverMajor);
  signature.push_back(formats::kDriverMinor);
  machine.register_far_call_image(formats::kDriverSignatureOffset, std::move(signature),
                                  [driver](Registers& registers) { driver->call(registers); });
}

}  // namespace pc
