// The command line shared by every program.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "keys.h"
#include "runner.h"

namespace host {

namespace {

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool parse_shot(std::string_view text, Shot& shot) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  shot.path = std::string(text.substr(colon + 1));
  return parse_number(text.substr(0, colon), shot.frame);
}

bool parse_ports(std::string_view text, std::vector<std::uint16_t>& ports) {
  for (std::string_view item : split(text, ',')) {
    if (item.starts_with("0x") || item.starts_with("0X")) item.remove_prefix(2);
    std::uint16_t port = 0;
    if (!parse_number(item, port, 16)) return false;
    ports.push_back(port);
  }
  return true;
}

// Whether an option takes a value, as the next argument or after '='.
enum class Takes { nothing, value };

struct OptionSpec {
  std::string_view name;
  Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"--headless", Takes::nothing},   {"--frames", Takes::value},
    {"--shot", Takes::value},         {"--record", Takes::value},
    {"--trace", Takes::value},        {"--trace-ports", Takes::value},
    {"--dump", Takes::value},         {"--data", Takes::value},
    {"--keys", Takes::value},         {"--typeahead", Takes::value},
    {"--heap", Takes::value},         {"--no-sound-card", Takes::nothing},
    {"--wav", Takes::value},          {"--scale", Takes::value},
    {"--fullscreen", Takes::nothing}, {"--help", Takes::nothing},
    {"--version", Takes::nothing},
};

// Applies one option; returns an empty string or what is wrong with the value.
std::string apply_option(std::string_view name, const std::string& value, RunOptions& options) {
  if (name == "--headless") {
    options.headless = true;
  } else if (name == "--frames") {
    std::uint64_t frames = 0;
    if (!parse_number(value, frames) || frames == 0)
      return "expects a number of frames, at least 1";
    options.frame_limit = frames;
  } else if (name == "--shot") {
    Shot shot;
    if (!parse_shot(value, shot)) return "expects FRAME:FILE.png, for example 100:title.png";
    options.shots.push_back(std::move(shot));
  } else if (name == "--record") {
    if (value.empty()) return "expects a directory";
    options.record_directory = value;
  } else if (name == "--trace") {
    if (value.empty()) return "expects a file name";
    options.trace_path = value;
  } else if (name == "--trace-ports") {
    if (!parse_ports(value, options.trace_ports)) {
      return "expects hexadecimal ports separated by commas, for example 3c8,3c9";
    }
  } else if (name == "--dump") {
    if (value.empty()) return "expects a file name";
    options.dump_path = value;
  } else if (name == "--data") {
    if (value.empty()) return "expects a directory";
    options.data_directory = value;
  } else if (name == "--keys") {
    std::string error;
    if (!parse_key_script(value, options.keys, error)) return error;
  } else if (name == "--typeahead") {
    options.typeahead += value;
  } else if (name == "--heap") {
    std::uint32_t kib = 0;
    if (!parse_number(value, kib) || kib > 640) return "expects kilobytes from 0 to 640";
    options.heap_kib = kib;
  } else if (name == "--no-sound-card") {
    options.sound_card = false;
  } else if (name == "--wav") {
    if (value.empty()) return "expects a file name";
    options.wav_path = value;
  } else if (name == "--scale") {
    int scale = 0;
    if (!parse_number(value, scale) || scale < 1 || scale > 8)
      return "expects a number from 1 to 8";
    options.scale = scale;
  } else if (name == "--fullscreen") {
    options.fullscreen = true;
  } else if (name == "--help") {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  }
  return {};
}

}  // namespace

bool parse_key_script(const std::string& script, std::vector<KeyEvent>& keys, std::string& error) {
  std::vector<KeyEvent> parsed;
  for (std::string_view item : split(script, ',')) {
    const auto colon = item.find(':');
    KeyEvent event;
    const bool framed = colon != std::string_view::npos && colon + 1 < item.size();
    if (!framed || !parse_number(item.substr(0, colon), event.frame) ||
        (item[colon + 1] != '+' && item[colon + 1] != '-')) {
      error = "key script item '" + std::string(item) +
              "' is not FRAME:+KEY or FRAME:-KEY, for example 70:+space";
      return false;
    }
    event.down = item[colon + 1] == '+';
    const std::string_view name = item.substr(colon + 2);
    const std::optional<ScanCode> code = scan_code_by_name(name);
    if (!code) {
      error = "unknown key '" + std::string(name) + "' in key script item '" + std::string(item) +
              "' (names: esc space enter tab backspace lshift rshift ctrl alt up down left right, "
              "a letter or digit, or a make code of two or more digits from 01 to 127)";
      return false;
    }
    event.make_code = code->make_code;
    event.extended = code->extended;
    parsed.push_back(event);
  }
  keys.insert(keys.end(), parsed.begin(), parsed.end());
  // Events of one frame keep the order the script gives them.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
  return true;
}

bool parse_options(int argc, char** argv, RunOptions& options, std::string& error) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_done || !argument.starts_with("--")) {
      options.program_arguments.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }
    const auto equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [name](const OptionSpec& s) { return s.name == name; });
    if (known == std::end(kOptions)) {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    std::string value;
    if (known->takes == Takes::value) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
    } else if (equals != std::string::npos) {
      error = "option " + std::string(name) + " takes no value";
      return false;
    }
    const std::string problem = apply_option(name, value, options);
    if (!problem.empty()) {
      error = "option " + std::string(name) + " " + problem + " (got '" + value + "')";
      return false;
    }
  }
  return true;
}

std::string usage_text(const ProgramInfo& program) {
  const std::string name = program.name;
  return "Usage: " + name + " [options] [program arguments]\n" + "Runs " + name +
         " on an emulated PC with VGA and sound card, in a window unless --headless.\n"
         "\n"
         "  --headless            no window and no audio device; runs as fast as it can\n"
         "  --frames N            switch the PC off after N frames if the program still runs\n"
         "                        (exit status 124)\n"
         "  --shot N:FILE.png     save displayed frame N (0 is the run's first); repeatable\n"
         "  --record DIR          save every frame as DIR/frame-NNNNNN.png\n"
         "  --trace FILE          one line per port write, BIOS or DOS call:\n"
         "                        <frame> <line> <dot> <what>\n"
         "  --trace-ports LIST    keep only these ports' lines (hex, comma-separated)\n"
         "  --dump FILE           the machine's state as JSON at the end of the run\n"
         "  --data DIR            the DOS current directory (default: the current directory)\n"
         "  --keys SCRIPT         FRAME:+KEY presses, FRAME:-KEY releases a key at the start of\n"
         "                        that frame, comma-separated; KEY is esc, space, enter, tab,\n"
         "                        backspace, lshift, rshift, ctrl, alt, up, down, left, right,\n"
         "                        a letter or digit, or a set-1 make code of two or more\n"
         "                        decimal digits (01 is Escape)\n"
         "  --typeahead TEXT      characters waiting in the BIOS keyboard buffer at the start\n"
         "  --heap KIB            conventional memory left for the program (0-640)\n"
         "  --no-sound-card       a PC without a sound card\n"
         "  --wav FILE            the sound card's output as a WAV file\n"
         "  --scale N             window size N x 640x480\n"
         "  --fullscreen          start in full screen\n"
         "  --help, --version\n"
         "\n"
         "In the window F11 or Alt+Enter toggles full screen and F12 saves the frame as\n"
         "NAME-FRAME.png in the current directory; these keys never reach the PC. When the\n"
         "program has ended the DOS prompt stays until a key is pressed.\n"
         "\n"
         "Exit status: the program's exit code; 124 after --frames; 2 for a bad option;\n"
         "0 when the window is closed while the program runs.\n";
}

}  // namespace host
