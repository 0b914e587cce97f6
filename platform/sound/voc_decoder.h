// Decoding of Creative voice data: the blocks that follow the 26-byte header
// of a VOC file, turned into 16-bit signed mono samples a stretch at a time.
//
// Blocks: 0 end, 1 sound data (time constant, pack), 2 continuation, 3 silence,
// 4 marker, 5 text, 6 repeat, 7 end of repeat, 8 extended (time constant, pack
// and channels for the next type 1), 9 new-format sound data. Codecs: 8-bit
// unsigned and 16-bit signed PCM, Creative 4-, 2.6- and 2-bit ADPCM, A-law and
// mu-law. Stereo is mixed to mono.
//
// The decoder is pure (no machine) and pulls from the bytes it is given as it
// goes, so an endless repeat plays for ever in constant memory. A block whose
// length runs past the data is cut at the end of the data; anything it cannot
// make sense of (an unknown type, a header cut short, a body too short for its
// fields, an unknown codec) ends the sound there.
//
// Not emulated: packed 16-bit data (format 0200h), codecs of other makers
// than those listed, and stereo output (the card plays mono).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pc {

// The converter's range; rates outside it are brought to its nearest end.
constexpr int kVocMinRateHz = 1000;
constexpr int kVocMaxRateHz = 96000;

enum class VocCodec { pcm_u8, adpcm_4bit, adpcm_26bit, adpcm_2bit, pcm_s16, a_law, mu_law };

// A 16-bit sample from one code of the two logarithmic codecs.
std::int16_t decode_a_law(std::uint8_t code);
std::int16_t decode_mu_law(std::uint8_t code);

class VocDecoder {
 public:
  VocDecoder() = default;  // nothing to play
  // The decoder reads `blocks` as it plays; they must outlive it.
  explicit VocDecoder(std::span<const std::uint8_t> blocks);

  // Decodes up to `max_count` samples into `out`, all at one rate. A call
  // never runs past the end of a VOC block, so rate changes and markers show
  // between two calls. Returns 0 only once the sound has ended.
  std::size_t read(std::int16_t* out, std::size_t max_count);
  // The rate of the samples the last read returned.
  int rate_hz() const { return rate_hz_; }
  bool finished() const { return finished_; }
  // The value of the last marker block passed since the previous call.
  std::optional<std::uint16_t> take_marker();

  // Ends the repeat being played: after the pass now playing, or at once
  // (playback goes on behind the end-of-repeat block). False when no repeat
  // is playing.
  enum class BreakLoop { at_end_of_pass, at_once };
  bool break_loop(BreakLoop when);

 private:
  void start_next_block();
  void start_sound(std::size_t begin, std::size_t end, VocCodec codec, int channels, int rate_hz,
                   bool new_reference);
  void end_of_sound() { finished_ = true; }
  bool block_exhausted() const;
  bool next_channel_sample(std::int32_t& sample);
  void decode_adpcm_byte(std::uint8_t byte);
  std::size_t block_after_end_of_repeat(std::size_t from) const;

  std::span<const std::uint8_t> data_;
  std::size_t next_block_ = 0;  // offset of the next block header
  bool finished_ = false;
  int rate_hz_ = 22050;
  int sound_rate_hz_ = 22050;  // of the sound data, for a continuation after a silence

  // The sound data being played: the bytes left of its block and their format.
  std::size_t sound_at_ = 0;
  std::size_t sound_end_ = 0;
  std::uint32_t silence_left_ = 0;
  VocCodec codec_ = VocCodec::pcm_u8;
  int channels_ = 1;
  bool have_format_ = false;  // a type 1 or 9 came before, for type 2

  // Creative ADPCM: the reference sample, the step, and the codes of the last
  // byte not yet played.
  std::int32_t adpcm_reference_ = 128;
  int adpcm_step_ = 0;
  std::int16_t adpcm_pending_[4] = {};
  int adpcm_pending_count_ = 0;
  int adpcm_pending_next_ = 0;

  // A type 8 block waiting for the next type 1.
  bool extended_pending_ = false;
  std::uint16_t extended_time_constant_ = 0;
  std::uint8_t extended_pack_ = 0;
  int extended_channels_ = 1;

  // The repeat being played.
  bool in_repeat_ = false;
  bool repeat_endless_ = false;
  std::uint16_t repeats_left_ = 0;
  std::size_t repeat_start_ = 0;
  bool pass_made_sound_ = false;
  bool break_requested_ = false;

  std::optional<std::uint16_t> marker_;
};

}  // namespace pc
