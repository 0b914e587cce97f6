// The emulated Sound Blaster-style card: its digitised output in virtual time.
//
// The card plays one transfer at a time, a run of samples at one rate, the
// way a single-cycle DMA transfer feeds its converter. At the end of a
// transfer it raises IRQ 7 and falls silent until the driver's interrupt
// handler hands it the next one, so interrupts masked by the program delay
// the sound as they would on the card.
//
// Its output runs from power-on to the end, sound or not: every few
// milliseconds of virtual time the samples due so far go to the output
// listener, zeros when nothing plays, when the speaker is off or when there
// is no card at all. A front end therefore sees the same stream of time with
// and without a card.
//
// Not emulated: the DSP's ports and commands (the card is driven natively
// by our voice driver), auto-initialised and high-speed DMA, the DMA
// controller itself, recording, the mixer, FM synthesis and MIDI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/core/machine.h"

namespace pc {

class SoundCard : public TimedDevice {
 public:
  // The card's jumpers.
  static constexpr std::uint16_t kBasePort = 0x220;
  static constexpr int kIrq = 7;
  static constexpr RequestLine kRequestLine = {kIrq, "sound card"};
  static constexpr int kDmaChannel = 1;
  // The output rate before any sound has played.
  static constexpr int kIdleRateHz = 22050;
  // How often the samples due are handed to the listener.
  static constexpr Ticks kChunkNs = 4'000'000;
  // The longest transfer, in samples: what one single-cycle DMA transfer
  // moves of 8-bit data.
  static constexpr std::size_t kMaxTransferSamples = 65536;

  using OutputListener =
      std::function<void(const std::int16_t* samples, std::size_t count, int rate_hz)>;

  explicit SoundCard(Machine& machine);

  bool present() const { return present_; }

  void set_output_listener(OutputListener listener) { listener_ = std::move(listener); }
  // Hands the listener everything due up to now, e.g. when the program ends.
  void flush_output() { emit_until(machine_.now()); }

  // The speaker switch: when off the converter still runs but nothing is heard.
  void set_speaker(bool on);
  bool speaker_on() const { return speaker_on_; }

  // Starts a transfer now; at most kMaxTransferSamples are taken. Samples
  // begin with the next sample period of the output.
  void start_transfer(std::span<const std::int16_t> samples, int rate_hz);
  // Drops the rest of the transfer and any interrupt it has raised but not had served.
  void stop_transfer();
  void set_paused(bool paused);
  bool transfer_active() const { return transfer_active_; }
  bool paused() const { return paused_; }

  Ticks next_deadline() const override;
  void on_time(Ticks now) override;

 private:
  std::int64_t samples_due(Ticks at) const;
  Ticks time_of_sample_end(std::int64_t sample) const;
  void emit_until(Ticks at);

  Machine& machine_;
  bool present_;
  bool speaker_on_ = false;
  OutputListener listener_;

  // The output: samples at rate_hz_ counted from epoch_, the moment of the
  // last rate change (moved on by whole seconds to keep the numbers small).
  int rate_hz_ = kIdleRateHz;
  Ticks epoch_ = 0;
  std::int64_t emitted_since_epoch_ = 0;
  Ticks next_chunk_ = kChunkNs;

  std::vector<std::int16_t> transfer_;
  std::size_t transfer_next_ = 0;
  bool transfer_active_ = false;
  bool paused_ = false;

  std::array<std::int16_t, 1024> chunk_{};
};

}  // namespace pc
