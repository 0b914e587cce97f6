#include "keys.h"

#include <cctype>
#include <charconv>

namespace host {

namespace {

struct NamedKey {
  std::string_view name;
  ScanCode code;
};

constexpr NamedKey kNamedKeys[] = {
    {"esc", {0x01, false}},    {"backspace", {0x0E, false}}, {"tab", {0x0F, false}},
    {"enter", {0x1C, false}},  {"ctrl", {0x1D, false}},      {"lshift", {0x2A, false}},
    {"rshift", {0x36, false}}, {"alt", {0x38, false}},       {"space", {0x39, false}},
    {"up", {0x48, true}},      {"left", {0x4B, true}},       {"right", {0x4D, true}},
    {"down", {0x50, true}},
};

// The main keyboard's rows in make-code order.
constexpr std::string_view kDigitRow = "1234567890";  // 02h-0Bh
constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr std::uint8_t kLetterRowStarts[] = {0x10, 0x1E, 0x2C};

std::optional<ScanCode> single_character_key(char c) {
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (const auto at = kDigitRow.find(c); at != std::string_view::npos) {
    return ScanCode{std::uint8_t(0x02 + at), false};
  }
  for (int row = 0; row < 3; ++row) {
    if (const auto at = kLetterRows[row].find(c); at != std::string_view::npos) {
      return ScanCode{std::uint8_t(kLetterRowStarts[row] + at), false};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ScanCode> scan_code_by_name(std::string_view name) {
  if (name.size() == 1) return single_character_key(name[0]);
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return key.code;
  }
  unsigned code = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code);
  if (error != std::errc{} || end != name.data() + name.size()) return std::nullopt;
  if (code < 1 || code > 0x7F) return std::nullopt;  // bit 7 would make it a break code
  return ScanCode{std::uint8_t(code), false};
}

}  // namespace host
