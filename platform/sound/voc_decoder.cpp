#include "platform/sound/voc_decoder.h"

#include <algorithm>

#include "formats/voc.h"

namespace pc {

namespace {

using namespace formats;
constexpr std::size_t kBlockHeaderBytes = kVocBlockHeaderSize;
constexpr std::uint16_t kEndlessRepeat = 0xFFFF;

// Creative ADPCM. Each code is a sign bit and a magnitude; the magnitude picks
// the change of the reference sample from the row of the current step, and a
// zero magnitude steps down, a large one up. Rows are padded with zeros.
struct AdpcmVariant {
  int sign_bit;
  int step_up_from;  // magnitudes from here on step up
  int last_step;
  std::uint8_t values[6][8];
};

constexpr AdpcmVariant kAdpcm4Bit = {8,
                                     5,
                                     3,
                                     {{0, 1, 2, 3, 4, 5, 6, 7},
                                      {1, 3, 5, 7, 9, 11, 13, 15},
                                      {2, 6, 10, 14, 18, 22, 26, 30},
                                      {4, 12, 20, 28, 36, 44, 52, 60}}};
constexpr AdpcmVariant kAdpcm26Bit = {
    4, 3, 4, {{0, 1, 2, 3}, {1, 3, 5, 7}, {2, 6, 10, 14}, {4, 12, 20, 28}, {5, 15, 25, 35}}};
constexpr AdpcmVariant kAdpcm2Bit = {2, 1, 5, {{0, 1}, {1, 3}, {2, 6}, {4, 12}, {8, 24}, {16, 48}}};

// The codes of one byte, most significant first; the 2.6-bit codec's third
// code has only two bits and is shifted left once to make three.
int split_adpcm_byte(VocCodec codec, std::uint8_t byte, std::uint8_t codes[4]) {
  switch (codec) {
    case VocCodec::adpcm_4bit:
      codes[0] = byte >> 4;
      codes[1] = byte & 0x0F;
      return 2;
    case VocCodec::adpcm_26bit:
      codes[0] = byte >> 5;
      codes[1] = (byte >> 2) & 0x07;
      codes[2] = std::uint8_t((byte & 0x03) << 1);
      return 3;
    default:
      for (int i = 0; i < 4; ++i) codes[i] = (byte >> (6 - 2 * i)) & 0x03;
      return 4;
  }
}

const AdpcmVariant& adpcm_variant(VocCodec codec) {
  if (codec == VocCodec::adpcm_4bit) return kAdpcm4Bit;
  if (codec == VocCodec::adpcm_26bit) return kAdpcm26Bit;
  return kAdpcm2Bit;
}

bool is_adpcm(VocCodec codec) {
  return codec == VocCodec::adpcm_4bit || codec == VocCodec::adpcm_26bit ||
         codec == VocCodec::adpcm_2bit;
}

std::int16_t from_unsigned_8bit(std::int32_t sample) { return std::int16_t((sample - 128) * 256); }

// The codec of a type 9 format; formats 0-3 are also the packs of types 1 and 8.
std::optional<VocCodec> codec_of_format(std::uint16_t format) {
  switch (format) {
    case 0:
      return VocCodec::pcm_u8;
    case 1:
      return VocCodec::adpcm_4bit;
    case 2:
      return VocCodec::adpcm_26bit;
    case 3:
      return VocCodec::adpcm_2bit;
    case 4:
      return VocCodec::pcm_s16;
    case 6:
      return VocCodec::a_law;
    case 7:
      return VocCodec::mu_law;
    default:
      return std::nullopt;  // among them 0200h, 16-bit data packed to 4 bits
  }
}

int clamp_rate(std::int64_t rate_hz) {
  return int(std::clamp<std::int64_t>(rate_hz, kVocMinRateHz, kVocMaxRateHz));
}

// Types 1 and 3: rate = 1 000 000 / (256 - time constant), rounded.
int rate_from_time_constant(std::uint8_t time_constant) {
  const std::int64_t divisor = 256 - time_constant;
  return clamp_rate((1'000'000 + divisor / 2) / divisor);
}

// Type 8: rate = 256 000 000 / (channels x (65536 - time constant)), rounded.
int rate_from_extended_time_constant(std::uint16_t time_constant, int channels) {
  const std::int64_t divisor = std::int64_t(channels) * (65536 - time_constant);
  return clamp_rate((256'000'000 + divisor / 2) / divisor);
}

}  // namespace

std::int16_t decode_a_law(std::uint8_t code) {
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 0x07;
  int magnitude = (value & 0x0F) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return std::int16_t((value & 0x80) ? magnitude : -magnitude);
}

std::int16_t decode_mu_law(std::uint8_t code) {
  const int value = ~code & 0xFF;
  const int magnitude = ((((value & 0x0F) << 3) + 0x84) << ((value >> 4) & 0x07)) - 0x84;
  return std::int16_t((value & 0x80) ? -magnitude : magnitude);
}

VocDecoder::VocDecoder(std::span<const std::uint8_t> blocks) : data_(blocks) {}

std::optional<std::uint16_t> VocDecoder::take_marker() {
  const std::optional<std::uint16_t> marker = marker_;
  marker_.reset();
  return marker;
}

bool VocDecoder::block_exhausted() const {
  return silence_left_ == 0 && adpcm_pending_next_ >= adpcm_pending_count_ &&
         sound_at_ >= sound_end_;
}

std::size_t VocDecoder::read(std::int16_t* out, std::size_t max_count) {
  if (max_count == 0) return 0;
  for (;;) {
    while (!finished_ && block_exhausted()) start_next_block();
    if (finished_) return 0;
    std::size_t produced = 0;
    while (produced < max_count) {
      if (silence_left_ > 0) {
        const std::size_t run = std::min<std::size_t>(silence_left_, max_count - produced);
        std::fill_n(out + produced, run, std::int16_t(0));
        produced += run;
        silence_left_ -= std::uint32_t(run);
        continue;
      }
      std::int32_t sample = 0;
      if (!next_channel_sample(sample)) break;
      if (channels_ == 2) {
        std::int32_t right = 0;
        if (!next_channel_sample(right)) break;  // a left sample without its right
        sample = (sample + right) >> 1;
      }
      out[produced++] = std::int16_t(sample);
    }
    if (produced > 0) {
      pass_made_sound_ = true;
      return produced;
    }
    // The block held no whole sample: on to the next.
  }
}

bool VocDecoder::next_channel_sample(std::int32_t& sample) {
  if (is_adpcm(codec_)) {
    if (adpcm_pending_next_ >= adpcm_pending_count_) {
      if (sound_at_ >= sound_end_) return false;
      decode_adpcm_byte(data_[sound_at_++]);
    }
    sample = adpcm_pending_[adpcm_pending_next_++];
    return true;
  }
  if (codec_ == VocCodec::pcm_s16) {
    if (sound_end_ - sound_at_ < 2) {
      sound_at_ = sound_end_;  // a lone last byte is dropped
      return false;
    }
    sample = std::int16_t(data_[sound_at_] | data_[sound_at_ + 1] << 8);
    sound_at_ += 2;
    return true;
  }
  if (sound_at_ >= sound_end_) return false;
  const std::uint8_t byte = data_[sound_at_++];
  if (codec_ == VocCodec::a_law) {
    sample = decode_a_law(byte);
  } else if (codec_ == VocCodec::mu_law) {
    sample = decode_mu_law(byte);
  } else {
    sample = from_unsigned_8bit(byte);
  }
  return true;
}

void VocDecoder::decode_adpcm_byte(std::uint8_t byte) {
  const AdpcmVariant& variant = adpcm_variant(codec_);
  std::uint8_t codes[4];
  adpcm_pending_count_ = split_adpcm_byte(codec_, byte, codes);
  adpcm_pending_next_ = 0;
  for (int i = 0; i < adpcm_pending_count_; ++i) {
    const int magnitude = codes[i] & (variant.sign_bit - 1);
    const int change = variant.values[adpcm_step_][magnitude];
    const bool negative = (codes[i] & variant.sign_bit) != 0;
    adpcm_reference_ = std::clamp(adpcm_reference_ + (negative ? -change : change), 0, 255);
    if (magnitude == 0) {
      adpcm_step_ = std::max(adpcm_step_ - 1, 0);
    } else if (magnitude >= variant.step_up_from) {
      adpcm_step_ = std::min(adpcm_step_ + 1, variant.last_step);
    }
    adpcm_pending_[i] = from_unsigned_8bit(adpcm_reference_);
  }
}

void VocDecoder::start_sound(std::size_t begin, std::size_t end, VocCodec codec, int channels,
                             int rate_hz, bool new_reference) {
  codec_ = codec;
  channels_ = channels;
  rate_hz_ = sound_rate_hz_ = rate_hz;
  have_format_ = true;
  sound_at_ = begin;
  sound_end_ = end;
  adpcm_pending_count_ = adpcm_pending_next_ = 0;
  // The first byte of ADPCM data is the reference sample the codes start
  // from; the card does not play it.
  if (is_adpcm(codec) && new_reference && sound_at_ < sound_end_) {
    adpcm_reference_ = data_[sound_at_++];
    adpcm_step_ = 0;
  }
}

void VocDecoder::start_next_block() {
  const std::size_t size = data_.size();
  if (next_block_ >= size || data_[next_block_] == kVocEnd) return end_of_sound();
  if (size - next_block_ < kBlockHeaderBytes) return end_of_sound();
  const std::uint8_t type = data_[next_block_];
  const std::size_t length = data_[next_block_ + 1] | data_[next_block_ + 2] << 8 |
                             std::size_t(data_[next_block_ + 3]) << 16;
  const std::size_t body = next_block_ + kBlockHeaderBytes;
  const std::size_t end = std::min(body + length, size);
  const std::size_t body_size = end - body;
  next_block_ = end;
  const auto u16_at = [this](std::size_t at) {
    return std::uint16_t(data_[at] | data_[at + 1] << 8);
  };

  switch (type) {
    case kVocSoundData: {
      if (body_size < 2) return end_of_sound();
      std::uint8_t pack = data_[body + 1];
      int channels = 1;
      int rate_hz = rate_from_time_constant(data_[body]);
      if (extended_pending_) {  // a type 8 before overrides rate, pack and channels
        extended_pending_ = false;
        pack = extended_pack_;
        channels = extended_channels_;
        rate_hz = rate_from_extended_time_constant(extended_time_constant_, channels);
      }
      const std::optional<VocCodec> codec = codec_of_format(pack);
      if (pack > 3 || !codec) return end_of_sound();
      start_sound(body + 2, end, *codec, channels, rate_hz, true);
      return;
    }
    case kVocContinuation:
      if (!have_format_) return end_of_sound();
      start_sound(body, end, codec_, channels_, sound_rate_hz_, false);
      return;
    case kVocSilence:
      if (body_size < 3) return end_of_sound();
      silence_left_ = std::uint32_t(u16_at(body)) + 1;
      rate_hz_ = rate_from_time_constant(data_[body + 2]);
      return;
    case kVocMarker:
      if (body_size < 2) return end_of_sound();
      marker_ = u16_at(body);
      return;
    case kVocText:
      return;
    case kVocRepeat:
      if (body_size < 2) return end_of_sound();
      in_repeat_ = true;
      repeats_left_ = u16_at(body);
      repeat_endless_ = repeats_left_ == kEndlessRepeat;
      repeat_start_ = next_block_;
      pass_made_sound_ = false;
      break_requested_ = false;
      return;
    case kVocEndRepeat:
      if (!in_repeat_) return;
      // A pass that made no sound would loop for ever without time passing.
      if (break_requested_ || !pass_made_sound_ || (!repeat_endless_ && repeats_left_ == 0)) {
        in_repeat_ = false;
        break_requested_ = false;
        return;
      }
      if (!repeat_endless_) --repeats_left_;
      next_block_ = repeat_start_;
      pass_made_sound_ = false;
      return;
    case kVocExtended: {
      if (body_size < 4) return end_of_sound();
      const std::uint8_t mode = data_[body + 3];
      if (mode > 1) return end_of_sound();
      extended_pending_ = true;
      extended_time_constant_ = u16_at(body);
      extended_pack_ = data_[body + 2];
      extended_channels_ = mode == 1 ? 2 : 1;
      return;
    }
    case kVocNewSoundData: {
      if (body_size < 12) return end_of_sound();
      const std::uint32_t rate_hz = u16_at(body) | std::uint32_t(data_[body + 2]) << 16 |
                                    std::uint32_t(data_[body + 3]) << 24;
      const int channels = data_[body + 5];
      // The bits field follows from the format and is not needed.
      const std::optional<VocCodec> codec = codec_of_format(u16_at(body + 6));
      if (!codec || rate_hz == 0 || channels < 1 || channels > 2) return end_of_sound();
      start_sound(body + 12, end, *codec, channels, clamp_rate(rate_hz), true);
      return;
    }
    default:
      return end_of_sound();
  }
}

std::size_t VocDecoder::block_after_end_of_repeat(std::size_t from) const {
  std::size_t at = from;
  while (at < data_.size() && data_.size() - at >= kBlockHeaderBytes) {
    const std::uint8_t type = data_[at];
    if (type == kVocEnd || type > kVocNewSoundData) break;  // the parser ends the sound here
    const std::size_t length =
        data_[at + 1] | data_[at + 2] << 8 | std::size_t(data_[at + 3]) << 16;
    const std::size_t next = std::min(at + kBlockHeaderBytes + length, data_.size());
    if (type == kVocEndRepeat) return next;
    at = next;
  }
  return at;
}

bool VocDecoder::break_loop(BreakLoop when) {
  if (!in_repeat_) return false;
  if (when == BreakLoop::at_end_of_pass) {
    break_requested_ = true;
    return true;
  }
  in_repeat_ = false;
  break_requested_ = false;
  silence_left_ = 0;
  sound_at_ = sound_end_;
  adpcm_pending_count_ = adpcm_pending_next_ = 0;
  next_block_ = block_after_end_of_repeat(next_block_);
  return true;
}

}  // namespace pc
