// A small JSON reader for the tests: enough to check the dump and the
// inspector's records.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_json {

struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& name) const { return fields.at(name); }
  const Json& operator[](std::size_t index) const { return items.at(index); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  // The whole text as one value; nullopt when it is not valid JSON.
  std::optional<Json> read() {
    Json value;
    if (!value_into(value)) return std::nullopt;
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
  }
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (text_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }
  bool string_into(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      const char* simple = std::strchr("\"\\/bfnrt", e);
      if (e == 'u') {
        if (at_ + 4 > text_.size()) return false;
        const unsigned code = unsigned(std::stoul(text_.substr(at_, 4), nullptr, 16));
        at_ += 4;
        if (code >= 0x80) return false;  // the dump escapes controls only
        out += char(code);
      } else if (e != '\0' && simple) {
        out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
      } else {
        return false;
      }
    }
    return false;
  }
  bool value_into(Json& value) {
    skip_space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      value.type = Json::Type::object;
      ++at_;
      if (take('}')) return true;
      do {
        std::string name;
        skip_space();
        if (!string_into(name) || !take(':') || !value_into(value.fields[name])) return false;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      value.type = Json::Type::array;
      ++at_;
      if (take(']')) return true;
      do {
        value.items.emplace_back();
        if (!value_into(value.items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      value.type = Json::Type::string;
      return string_into(value.text);
    }
    if (word("true") || word("false")) {
      value.type = Json::Type::boolean;
      value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';  // "true", not "false"
      return true;
    }
    if (word("null")) return true;
    std::size_t used = 0;
    try {
      value.number = std::stod(text_.substr(at_, 32), &used);
    } catch (...) {
      return false;
    }
    value.type = Json::Type::number;
    at_ += used;
    return true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace test_json
