/*
 * Turns scan codes from the keyboard controller into key words in guest memory. The interrupt
 * handler fetches one code, lets it update the shift and lock states, and passes a press that is
 * more than a modifier through translation into the key ring. Type-ahead joins at the last step,
 * so it neither reads nor changes the shift states. Flags and ring pointers live in the BIOS data
 * area alone and are read again for each code, so a guest that writes there changes what the next
 * key gives.
 */
#include "platform/bios/keyboard_bios.h"

#include "platform/bios/bios_data_area.h"
#include "platform/core/pic.h"
#include "platform/core/trace.h"
#include "platform/keyboard/keyboard_controller.h"

namespace pc {

namespace {

constexpr std::uint32_t kShiftFlags = bda::at(bda::kShiftFlags);
constexpr std::uint32_t kHeldFlags = bda::at(bda::kHeldFlags);
constexpr std::uint32_t kBufferHead = bda::at(bda::kKeyBufferHead);
constexpr std::uint32_t kBufferTail = bda::at(bda::kKeyBufferTail);
constexpr std::uint32_t kExtendedFlags = bda::at(bda::kExtendedFlags);
constexpr std::uint16_t kBufferStart = bda::kKeyBufferStart;  // offsets in segment 0040h
constexpr std::uint16_t kBufferEnd = bda::kKeyBufferEnd;
// (3Eh - 1Eh) / 2 = 16 words, of which at most 15 hold keys, since head equal to tail has to mean
// empty.
constexpr int kBufferWords = (kBufferEnd - kBufferStart) / 2;

// 0040:0017
constexpr std::uint8_t kRightShift = 0x01;
constexpr std::uint8_t kLeftShift = 0x02;
constexpr std::uint8_t kCtrl = 0x04;
constexpr std::uint8_t kAlt = 0x08;
constexpr std::uint8_t kScrollLock = 0x10;
constexpr std::uint8_t kNumLock = 0x20;
constexpr std::uint8_t kCapsLock = 0x40;
constexpr std::uint8_t kInsert = 0x80;
// 0040:0018: the lock keys' bits of 0017 mean "held" here.
constexpr std::uint8_t kLeftCtrlHeld = 0x01;
constexpr std::uint8_t kLeftAltHeld = 0x02;
// 0040:0096
constexpr std::uint8_t kLastWasE0 = 0x02;
constexpr std::uint8_t kRightCtrlHeld = 0x04;
constexpr std::uint8_t kRightAltHeld = 0x08;
constexpr std::uint8_t kEnhancedKeyboard = 0x10;

constexpr std::uint8_t kScanTab = 0x0F, kScanEnter = 0x1C, kScanCtrl = 0x1D, kScanLeftShift = 0x2A,
                       kScanSlash = 0x35, kScanRightShift = 0x36, kScanAlt = 0x38,
                       kScanCapsLock = 0x3A, kScanF1 = 0x3B, kScanF10 = 0x44, kScanNumLock = 0x45,
                       kScanScrollLock = 0x46, kScanKeypad7 = 0x47, kScanKeypadMinus = 0x4A,
                       kScanKeypadPlus = 0x4E, kScanKeypadDot = 0x53, kScanInsert = 0x52,
                       kScanF11 = 0x57, kScanF12 = 0x58;

// The characters of the main block, US layout, by scan code 00h-39h; 0 for
// keys that give no character here.
constexpr int kCharacterKeys = 0x3A;
// The literal is split after \x1b on purpose: in one piece the hex escape would swallow the digits
// that follow it.
constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\t"
    "QWERTYUIOP{}\r\0"
    "ASDFGHJKL:\"~\0|"
    "ZXCVBNM<>?\0*\0 ";
// 58 entries plus the literal's terminating zero. A character missing from a row would shift every
// later key, so the sizes are checked here.
static_assert(sizeof kPlain == kCharacterKeys + 1 && sizeof kShifted == kCharacterKeys + 1);
// The keypad, 47h-53h, with Num Lock.
constexpr char kKeypadDigits[] = "789-456+1230.";

// The A key, scan code 1Eh, gives 1E61h for 'a'.
std::uint16_t key_word(std::uint8_t ascii, std::uint8_t scan) {
  return std::uint16_t(scan << 8 | ascii);
}

// The key must be below kCharacterKeys; translate checks that before it calls this.
bool is_letter(std::uint8_t key) { return kPlain[key] >= 'a' && kPlain[key] <= 'z'; }

// Guest code can write head and tail, so they are checked before use. 3Ch is the last valid
// offset; 3Eh is already past the ring.
bool valid_buffer_pointer(std::uint16_t offset) {
  return offset >= kBufferStart && offset < kBufferEnd && (offset - kBufferStart) % 2 == 0;
}

// 3Ch wraps to 1Eh. Only the exact end is tested, so an odd or outside offset would walk on past
// the ring; callers validate first.
std::uint16_t next_buffer_pointer(std::uint16_t offset) {
  return offset + 2 == kBufferEnd ? kBufferStart : std::uint16_t(offset + 2);
}

}  // namespace

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {
  // The handler captures this, so the object must stay alive for as long as the interrupt can be
  // served.
  handler_ = machine_.register_native_handler("bios keyboard", [this] { handle_interrupt(); });
  machine_.set_vector(0x09, handler_);
  machine_.poke(kShiftFlags, 0);
  machine_.poke(kHeldFlags, 0);
  machine_.poke(kExtendedFlags, kEnhancedKeyboard);
  // Equal pointers make an empty ring.
  machine_.poke_word(kBufferHead, kBufferStart);
  machine_.poke_word(kBufferTail, kBufferStart);
}

void KeyboardBios::handle_interrupt() {
  // The code is read before the pulse, which tells the keyboard that it has been taken. Port B's
  // own value is written back afterwards, so its other bits survive.
  const std::uint8_t code = machine_.in_byte(Keyboard::kDataPort);
  const std::uint8_t control = machine_.in_byte(Keyboard::kPortB);
  machine_.out_byte(Keyboard::kPortB, control | 0x80);  // the acknowledge pulse
  machine_.out_byte(Keyboard::kPortB, control);
  handle_scan_code(code);
  machine_.out_byte(Pic::kCommandPort, Pic::kEndOfInterrupt);
}

void KeyboardBios::handle_scan_code(std::uint8_t code) {
  const std::uint8_t extended_flags = machine_.peek(kExtendedFlags);
  if (code == 0xE0) {
    machine_.poke(kExtendedFlags, extended_flags | kLastWasE0);
    return;
  }
  if (code == 0xE1) return;  // the Pause key's prefix: nothing for the buffer
  // Cleared before update_shift_state runs, because that changes right Ctrl and Alt in the same
  // byte; storing this older copy later would undo it. The prefix is still tested in the copy: E0h
  // 48h arrives as key 48h with extended set.
  machine_.poke(kExtendedFlags, extended_flags & ~kLastWasE0);
  const bool extended = (extended_flags & kLastWasE0) != 0;
  const bool released = (code & 0x80) != 0;
  const std::uint8_t key = code & 0x7F;
  // The state update stands first so that it sees releases too; behind the test for released, no
  // Shift or Ctrl would ever be let go.
  if (update_shift_state(key, extended, released) || released) return;
  if (const std::optional<std::uint16_t> word = translate(key, extended)) put_key(*word);
}

bool KeyboardBios::update_shift_state(std::uint8_t key, bool extended, bool released) {
  auto set_bits = [this](std::uint32_t at, std::uint8_t bits, bool on) {
    const std::uint8_t value = machine_.peek(at);
    machine_.poke(at, std::uint8_t(on ? value | bits : value & ~bits));
  };
  // A lock toggles when its key goes down, not at the key's repeats.
  auto lock_key = [&](std::uint8_t bit) {
    if (!released && !(machine_.peek(kHeldFlags) & bit)) {
      machine_.poke(kShiftFlags, machine_.peek(kShiftFlags) ^ bit);
    }
    // The held bit is set after the test above. Set earlier, it would make the first press look
    // like a repeat, and the lock would never toggle.
    set_bits(kHeldFlags, bit, !released);
  };
  switch (key) {
    case kScanLeftShift:
    case kScanRightShift:
      // E0h 2Ah / E0h 36h are the shifts some keyboards fake around grey keys.
      if (!extended)
        set_bits(kShiftFlags, key == kScanLeftShift ? kLeftShift : kRightShift, !released);
      return true;
    case kScanCtrl:
    case kScanAlt: {
      const bool ctrl = key == kScanCtrl;
      if (extended) {
        set_bits(kExtendedFlags, ctrl ? kRightCtrlHeld : kRightAltHeld, !released);
      } else {
        set_bits(kHeldFlags, ctrl ? kLeftCtrlHeld : kLeftAltHeld, !released);
      }
      // The common bit is worked out from both sides after this key's own bit has changed: with
      // both Ctrl keys down, releasing the left one leaves kCtrl set.
      const bool held = (machine_.peek(kHeldFlags) & (ctrl ? kLeftCtrlHeld : kLeftAltHeld)) ||
                        (machine_.peek(kExtendedFlags) & (ctrl ? kRightCtrlHeld : kRightAltHeld));
      set_bits(kShiftFlags, ctrl ? kCtrl : kAlt, held);
      return true;
    }
    case kScanCapsLock:
      lock_key(kCapsLock);
      return true;
    case kScanNumLock:
      lock_key(kNumLock);
      return true;
    case kScanScrollLock:
      lock_key(kScrollLock);
      return true;
    case kScanInsert: {
      // The keypad's 0 toggles Insert only while it is not a digit key.
      const std::uint8_t flags = machine_.peek(kShiftFlags);
      // Num Lock and Shift cancel each other: Num Lock alone makes the key a digit, Num Lock with
      // Shift makes it Insert.
      const bool digit =
          !extended && (((flags & kNumLock) != 0) != ((flags & (kLeftShift | kRightShift)) != 0));
      if (!digit) lock_key(kInsert);
      // False, because Insert also gives a key word: 5200h from the keypad, 52E0h from the grey
      // key.
      return false;
    }
    default:
      return false;
  }
}

std::optional<std::uint16_t> KeyboardBios::translate(std::uint8_t key, bool extended) const {
  const std::uint8_t flags = machine_.peek(kShiftFlags);
  const bool shift = (flags & (kLeftShift | kRightShift)) != 0;
  if (extended) {
    if (key == kScanEnter) return key_word('\r', 0xE0);
    if (key == kScanSlash) return key_word('/', 0xE0);
    if (key >= kScanKeypad7 && key <= kScanKeypadDot && key != kScanKeypadMinus &&
        key != kScanKeypadPlus) {
      return key_word(0xE0, key);
    }
    return std::nullopt;
  }
  if (key >= kScanF1 && key <= kScanF10) {
    // Alt outranks Ctrl, and Ctrl outranks Shift. F1 (3Bh) gives 3Bh plain, 54h with Shift, 5Eh
    // with Ctrl and 68h with Alt.
    const int offset = (flags & kAlt) ? 0x2D : (flags & kCtrl) ? 0x23 : shift ? 0x19 : 0;
    return key_word(0, std::uint8_t(key + offset));
  }
  // 57h becomes 85h and 58h becomes 86h, whatever modifiers are held.
  if (key == kScanF11 || key == kScanF12) return key_word(0, std::uint8_t(key + 0x2E));
  if (key >= kScanKeypad7 && key <= kScanKeypadDot) {
    const char digit = kKeypadDigits[key - kScanKeypad7];
    // Minus and plus give their character in either state. Key 47h gives 4737h ('7') with Num Lock
    // and 4700h (Home) when Shift is added.
    if (key == kScanKeypadMinus || key == kScanKeypadPlus || shift != ((flags & kNumLock) != 0)) {
      return key_word(std::uint8_t(digit), key);
    }
    return key_word(0, key);
  }
  // The bound is tested first because higher scan codes lie outside both tables.
  if (key >= kCharacterKeys || kPlain[key] == 0) return std::nullopt;
  if (flags & kAlt) return key_word(0, key);
  if (flags & kCtrl) {
    // Ctrl+C: 'c' - 'a' + 1 = 3, so the word is 2E03h.
    if (is_letter(key)) return key_word(std::uint8_t(kPlain[key] - 'a' + 1), key);
    return std::nullopt;
  }
  if (key == kScanTab && shift) return key_word(0, key);
  // Caps Lock acts on letters only, and Shift reverses it: with both, A gives 'a', while the 1 key
  // still gives '!'.
  const bool upper = is_letter(key) ? shift != ((flags & kCapsLock) != 0) : shift;
  return key_word(std::uint8_t(upper ? kShifted[key] : kPlain[key]), key);
}

void KeyboardBios::put_key(std::uint16_t word) {
  const std::uint16_t head = machine_.peek_word(kBufferHead);
  const std::uint16_t tail = machine_.peek_word(kBufferTail);
  if (!valid_buffer_pointer(head) || !valid_buffer_pointer(tail)) return;
  const std::uint16_t next = next_buffer_pointer(tail);
  // With head at 1Eh and tail at 3Ch, next is 1Eh. Storing the key would make the pointers equal
  // and the full ring look empty.
  if (next == head) return;  // full: the key is lost
  machine_.poke_word(bda::at(tail), word);
  machine_.poke_word(kBufferTail, next);
}

bool KeyboardBios::key_waiting() const {
  return machine_.peek_word(kBufferHead) != machine_.peek_word(kBufferTail);
}

void KeyboardBios::type_ahead(const std::string& text) {
  for (const char c : text) {
    const char typed = c == '\n' ? '\r' : c;
    std::uint8_t scan = 0;
    for (int key = 1; key < kCharacterKeys && scan == 0; ++key) {
      // The first match wins, so '*' gets 09h (Shift+8), not the keypad's 37h. Zero is excluded
      // because it marks the keys without a character.
      if (typed != 0 && (kPlain[key] == typed || kShifted[key] == typed)) scan = std::uint8_t(key);
    }
    // Text that outgrows the ring loses its end, as put_key drops what does not fit.
    put_key(key_word(std::uint8_t(typed), scan));
  }
}

std::string KeyboardBios::buffered_text() const {
  std::uint16_t at = machine_.peek_word(kBufferHead);
  const std::uint16_t tail = machine_.peek_word(kBufferTail);
  std::string text;
  if (!valid_buffer_pointer(at) || !valid_buffer_pointer(tail)) return text;
  // Walks a copy of the head, so the keys stay waiting for the guest.
  for (int i = 0; i < kBufferWords && at != tail; ++i, at = next_buffer_pointer(at)) {
    const std::uint8_t ascii = machine_.peek(bda::at(at));
    if (ascii != 0 && ascii != 0xE0) text += char(ascii);
  }
  return text;
}

}  // namespace pc
