#include "platform/sound/sound_card.h"

#include <algorithm>

#include "platform/core/pic.h"
#include "platform/sound/voc_decoder.h"

namespace pc {

SoundCard::SoundCard(Machine& machine)
    : machine_(machine), present_(machine.config().sound_card_present) {
  transfer_.reserve(kMaxTransferSamples);
}

void SoundCard::set_speaker(bool on) {
  emit_until(machine_.now());
  speaker_on_ = on;
}

void SoundCard::start_transfer(std::span<const std::int16_t> samples, int rate_hz) {
  const Ticks now = machine_.now();
  emit_until(now);
  const std::size_t count = std::min(samples.size(), kMaxTransferSamples);
  transfer_.assign(samples.begin(), samples.begin() + std::ptrdiff_t(count));
  transfer_next_ = 0;
  transfer_active_ = count > 0;
  rate_hz = std::clamp(rate_hz, kVocMinRateHz, kVocMaxRateHz);
  if (rate_hz != rate_hz_) {
    rate_hz_ = rate_hz;
    epoch_ = now;
    emitted_since_epoch_ = 0;
  }
  machine_.deadlines_changed();
}

void SoundCard::stop_transfer() {
  emit_until(machine_.now());
  transfer_active_ = false;
  machine_.pic().lower(kIrq);
  machine_.deadlines_changed();
}

void SoundCard::set_paused(bool paused) {
  emit_until(machine_.now());
  paused_ = paused;
  machine_.deadlines_changed();
}

std::int64_t SoundCard::samples_due(Ticks at) const {
  return (at - epoch_) * rate_hz_ / kTicksPerSecond;
}

Ticks SoundCard::time_of_sample_end(std::int64_t sample) const {
  return epoch_ + (sample * kTicksPerSecond + rate_hz_ - 1) / rate_hz_;
}

Ticks SoundCard::next_deadline() const {
  Ticks deadline = next_chunk_;
  if (transfer_active_ && !paused_) {
    const std::int64_t left = std::int64_t(transfer_.size() - transfer_next_);
    deadline = std::min(deadline, time_of_sample_end(emitted_since_epoch_ + left));
  }
  return deadline;
}

void SoundCard::on_time(Ticks now) {
  emit_until(now);
  if (now >= next_chunk_) next_chunk_ = (now / kChunkNs + 1) * kChunkNs;
}

void SoundCard::emit_until(Ticks at) {
  std::int64_t due = samples_due(at) - emitted_since_epoch_;
  const bool audible = present_ && speaker_on_;
  while (due > 0) {
    const std::size_t count = std::size_t(std::min<std::int64_t>(due, chunk_.size()));
    // The transfer's samples while it plays, silence after it; a run at a time.
    std::size_t i = 0;
    if (transfer_active_ && !paused_) {
      const std::size_t run = std::min(count, transfer_.size() - transfer_next_);
      const std::int16_t* samples = transfer_.data() + transfer_next_;
      if (audible) {
        std::copy_n(samples, run, chunk_.data());
      } else {
        std::fill_n(chunk_.data(), run, std::int16_t(0));
      }
      transfer_next_ += run;
      i = run;
      if (transfer_next_ == transfer_.size()) {
        transfer_active_ = false;  // silent until the driver starts the next
        machine_.request_irq(kIrq);
      }
    }
    std::fill(chunk_.data() + i, chunk_.data() + count, std::int16_t(0));
    emitted_since_epoch_ += std::int64_t(count);
    due -= std::int64_t(count);
    if (listener_) listener_(chunk_.data(), count, rate_hz_);
  }
  if (emitted_since_epoch_ >= rate_hz_) {  // whole seconds: keep the numbers small
    const std::int64_t seconds = emitted_since_epoch_ / rate_hz_;
    epoch_ += seconds * kTicksPerSecond;
    emitted_since_epoch_ -= seconds * rate_hz_;
  }
}

}  // namespace pc
