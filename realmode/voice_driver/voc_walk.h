// What the voice driver plays next: the walk through the VOC blocks and the
// cut of each sound block into DMA transfers. No ports and no far memory:
// the blocks are read through a `Memory` with `std::uint8_t byte(std::uint32_t
// linear)`, so the same code runs in the driver (far reads) and in the tests
// (a byte array).
//
// Played: 1 sound data (8-bit, one channel), 2 continuation, 3 silence,
// 4 marker, 5 text (skipped), 6/7 repeat (count FFFFh for ever), 8 extended
// (one channel, 8-bit) before a type 1, 9 new sound data (8-bit unsigned, one
// channel), 0 end. Sound the card cannot play this way (packed or stereo
// data) is passed over; an unknown block type, or a block whose fields run
// past its end, ends the output there.
#pragma once

#include <cstdint>

namespace voice {

// The blocks may run to the end of conventional memory, no further.
inline constexpr std::uint32_t kMemoryEnd = 0xA0000;
inline constexpr std::uint16_t kEndlessRepeat = 0xFFFF;

// How much of `length` bytes at physical address `at` one transfer takes:
// the 8237 counts addresses in 16 bits beside a fixed page register, so a
// transfer ends where a 64 KiB page ends.
inline std::uint32_t dma_piece_length(std::uint32_t at, std::uint32_t length) {
  const std::uint32_t page_left = 0x10000 - (at & 0xFFFF);
  return length < page_left ? length : page_left;
}

// The DSP's time constant for a rate: 256 - 1000000 / rate, kept in range.
inline std::uint8_t time_constant_of_rate(std::uint32_t rate_hz) {
  std::uint32_t divisor = rate_hz == 0 ? 255 : 1000000 / rate_hz;
  if (divisor < 1) divisor = 1;
  if (divisor > 255) divisor = 255;
  return std::uint8_t(256 - divisor);
}

struct VocCursor {
  std::uint32_t next_block = 0;  // linear address of the next block's header
  // What is left of the sound block being played.
  std::uint32_t sound_at = 0;
  std::uint32_t sound_left = 0;
  std::uint8_t time_constant = 0;  // of the sound block, for continuations
  bool have_format = false;        // a sound block came before
  bool skipping = false;           // the sound block is one the card cannot play
  // A type 8 block waiting for the next type 1.
  bool extended_pending = false;
  bool extended_playable = false;
  std::uint8_t extended_time_constant = 0;
  // The repeat being played.
  bool in_repeat = false;
  std::uint16_t repeats_left = 0;
  std::uint32_t repeat_start = 0;
  bool pass_made_sound = false;
  bool ended = false;
};

inline VocCursor voc_cursor_at(std::uint32_t first_block) {
  VocCursor cursor;
  cursor.next_block = first_block;
  return cursor;
}

struct VoiceOutput {
  enum Kind : std::uint8_t { end, sound, silence };
  Kind kind = end;
  std::uint32_t at = 0;      // sound: physical address of the bytes
  std::uint32_t length = 0;  // sound: bytes, silence: samples; 1 to 65536
  std::uint8_t time_constant = 0;
  bool has_marker = false;  // a marker block was passed on the way
  std::uint16_t marker = 0;
};

namespace detail {

template <typename Memory>
std::uint16_t word_at(const Memory& memory, std::uint32_t at) {
  return std::uint16_t(memory.byte(at) | memory.byte(at + 1) << 8);
}

}  // namespace detail

// The next transfer or silence to play, or the end. Walks as many blocks as
// it takes; every block moves the walk on, and a repeat whose pass made no
// sound is left, so the walk always ends.
template <typename Memory>
VoiceOutput next_voice_output(VocCursor& cursor, const Memory& memory) {
  VoiceOutput out;
  const auto finish = [&cursor, &out] {
    cursor.ended = true;
    out.kind = VoiceOutput::end;
    return out;
  };
  for (;;) {
    if (cursor.sound_left > 0) {
      const std::uint32_t length = dma_piece_length(cursor.sound_at, cursor.sound_left);
      out.kind = VoiceOutput::sound;
      out.at = cursor.sound_at;
      out.length = length;
      out.time_constant = cursor.time_constant;
      cursor.sound_at += length;
      cursor.sound_left -= length;
      cursor.pass_made_sound = true;
      return out;
    }
    const std::uint32_t header = cursor.next_block;
    if (cursor.ended || header >= kMemoryEnd || kMemoryEnd - header < 4) return finish();
    const std::uint8_t type = memory.byte(header);
    if (type == 0) return finish();
    const std::uint32_t declared = memory.byte(header + 1) | memory.byte(header + 2) << 8 |
                                   std::uint32_t(memory.byte(header + 3)) << 16;
    const std::uint32_t body = header + 4;
    const std::uint32_t size = declared < kMemoryEnd - body ? declared : kMemoryEnd - body;
    cursor.next_block = body + size;

    const auto start_sound = [&cursor](std::uint32_t at, std::uint32_t length,
                                       std::uint8_t time_constant, bool playable) {
      cursor.time_constant = time_constant;
      cursor.have_format = true;
      cursor.skipping = !playable;
      cursor.sound_at = at;
      cursor.sound_left = playable ? length : 0;
    };
    switch (type) {
      case 1: {  // time constant, pack, samples
        if (size < 2) return finish();
        std::uint8_t time_constant = memory.byte(body);
        bool playable = memory.byte(body + 1) == 0;
        if (cursor.extended_pending) {
          cursor.extended_pending = false;
          time_constant = cursor.extended_time_constant;
          playable = cursor.extended_playable;
        }
        start_sound(body + 2, size - 2, time_constant, playable);
        break;
      }
      case 2:  // more samples of the sound before
        if (!cursor.have_format) return finish();
        start_sound(body, size, cursor.time_constant, !cursor.skipping);
        break;
      case 3:  // samples - 1, time constant
        if (size < 3) return finish();
        out.kind = VoiceOutput::silence;
        out.length = std::uint32_t(detail::word_at(memory, body)) + 1;
        out.time_constant = memory.byte(body + 2);
        cursor.pass_made_sound = true;
        return out;
      case 4:
        if (size < 2) return finish();
        out.has_marker = true;
        out.marker = detail::word_at(memory, body);
        break;
      case 5:
        break;
      case 6:  // passes - 1
        if (size < 2) return finish();
        cursor.in_repeat = true;
        cursor.repeats_left = detail::word_at(memory, body);
        cursor.repeat_start = cursor.next_block;
        cursor.pass_made_sound = false;
        break;
      case 7:
        if (!cursor.in_repeat) break;
        // A pass that made no sound would loop for ever.
        if (!cursor.pass_made_sound || cursor.repeats_left == 0) {
          cursor.in_repeat = false;
          break;
        }
        if (cursor.repeats_left != kEndlessRepeat) --cursor.repeats_left;
        cursor.next_block = cursor.repeat_start;
        cursor.pass_made_sound = false;
        break;
      case 8: {  // 16-bit time constant, pack, mode; for the next type 1
        if (size < 4) return finish();
        cursor.extended_pending = true;
        // 65536 - 256000000 / rate for one channel: its high byte is the
        // 8-bit time constant.
        cursor.extended_time_constant = std::uint8_t(detail::word_at(memory, body) >> 8);
        cursor.extended_playable = memory.byte(body + 2) == 0 && memory.byte(body + 3) == 0;
        break;
      }
      case 9: {  // rate, bits, channels, format, 4 reserved, samples
        if (size < 12) return finish();
        const std::uint32_t rate =
            detail::word_at(memory, body) | std::uint32_t(detail::word_at(memory, body + 2)) << 16;
        const bool playable = memory.byte(body + 4) == 8 && memory.byte(body + 5) == 1 &&
                              detail::word_at(memory, body + 6) == 0;
        start_sound(body + 12, size - 12, time_constant_of_rate(rate), playable);
        break;
      }
      default:
        return finish();
    }
  }
}

}  // namespace voice
