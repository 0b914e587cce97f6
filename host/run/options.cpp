// The command line shared by every program.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/output/output_paths.h"
#include "host/output/sharp_scale.h"
#include "host/output/video_writer.h"
#include "host/run/front_end_facts.h"
#include "host/run/keys.h"
#include "host/run/run_options.h"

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

// A video's name, by its container's extension.
bool is_video_name(std::string_view name) {
  for (const std::string_view extension : {".mp4", ".mkv", ".webm"}) {
    if (has_extension(name, extension)) return true;
  }
  return false;
}

// A picture's file: its name ends in .png, or it is a device or a FIFO
// (/dev/stdout on a pipe), which has no name to go by.
bool is_png_target(const std::string& path) {
  return has_extension(path, ".png") || is_special_file(path);
}

// The most a key script file holds: a run of days typed at full speed is a
// few hundred kilobytes. Reading stops there, so that an endless file
// (/dev/zero, a FIFO) is refused instead of taking all memory.
constexpr std::size_t kMaxKeyScriptBytes = 4 << 20;

// A key script file as --keys @FILE takes it, as one script: its lines and
// commas both part the items; blank lines and spaces around an item do not
// count.
bool read_key_script_file(const std::string& path, std::string& script, std::string& error) {
  error = "cannot read the key script file '" + path + "'";
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text;
  char chunk[4096];
  // A failed read (a folder opens, and reading it fails) sets the stream's
  // badbit: the stream catches what its buffer throws.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, std::size_t(file.gcount()));
    if (text.size() > kMaxKeyScriptBytes) {
      error = "reads key script files of at most 4 MiB: '" + path + "' holds more";
      return false;
    }
  }
  if (file.bad()) return false;
  error.clear();
  script.clear();
  for (std::string_view line : split(text, '\n')) {
    for (std::string_view item : split(line, ',')) {
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) {
        item.remove_prefix(1);
      }
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) {
        item.remove_suffix(1);
      }
      if (item.empty()) continue;
      if (!script.empty()) script += ',';
      script += item;
    }
  }
  return true;
}

// Every option once: its name, the value it takes ("" for none), its lines
// in --help, and what it does to the run's options (an empty string, or what
// is wrong with the value).
struct Option {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  std::string (*apply)(const std::string& value, RunOptions& options);
};

std::string expect_name(const std::string& value, std::string& into, const char* what) {
  if (value.empty()) return std::string("expects ") + what;
  into = value;
  return {};
}

constexpr Option kOptions[] = {
    {"--headless", "", "no window and no audio device; runs as fast as it can",
     [](const std::string&, RunOptions& o) -> std::string {
       o.headless = true;
       return {};
     }},
    {"--frames", "N",
     "switch the PC off after N frames if the program still runs\n(exit status 124)",
     [](const std::string& v, RunOptions& o) -> std::string {
       std::uint64_t frames = 0;
       if (!parse_number(v, frames) || frames == 0) return "expects a number of frames, at least 1";
       o.frame_limit = frames;
       return {};
     }},
    {"--shot", "N:FILE.png", "save displayed frame N (0 is the run's first); repeatable",
     [](const std::string& v, RunOptions& o) -> std::string {
       Shot shot;
       if (!parse_shot(v, shot)) return "expects FRAME:FILE.png, for example 100:title.png";
       if (!is_png_target(shot.path)) return "writes PNG pictures: FILE must end in .png";
       o.shots.push_back(std::move(shot));
       return {};
     }},
    {"--inspect", "N:FILE",
     "frame N's beam record: FILE.png the picture at 4:3 with the\n"
     "inspector's strip beside it, FILE.json every access by scan line\n"
     "and dot (docs/inspector-json.md); repeatable",
     [](const std::string& v, RunOptions& o) -> std::string {
       Shot inspect;
       if (!parse_shot(v, inspect) ||
           !(has_extension(inspect.path, ".png") || has_extension(inspect.path, ".json"))) {
         return "expects FRAME:FILE.png or FRAME:FILE.json, for example 1200:scroller.png";
       }
       o.inspects.push_back(std::move(inspect));
       return {};
     }},
    {"--record", "DIR/|FILE",
     "save every frame as DIR/frame-NNNNNN.png (DIR an existing folder or\n"
     "a name ending in /), or picture and sound as a video FILE ending in\n"
     ".mp4, .mkv or .webm",
     [](const std::string& v, RunOptions& o) -> std::string {
       std::error_code ignored;
       if (is_video_name(v)) {
         o.record_video = v;
       } else if (!v.empty() && (v.ends_with('/') || std::filesystem::is_directory(v, ignored))) {
         o.record_directory = v;
       } else {
         return "expects a folder (an existing one, or a name ending in /) or a video file "
                "ending in .mp4, .mkv or .webm";
       }
       return {};
     }},
    {"--record-size", "WxH",
     "the video's picture size (default 1280x960); the picture stays 4:3,\n"
     "with black bars on another shape",
     [](const std::string& v, RunOptions& o) -> std::string {
       const auto x = v.find('x');
       if (x == std::string::npos ||
           !parse_number(std::string_view(v).substr(0, x), o.record_width) ||
           !parse_number(std::string_view(v).substr(x + 1), o.record_height)) {
         return "expects WIDTHxHEIGHT, for example 1280x960";
       }
       return video_size_problem(o.record_width, o.record_height);
     }},
    {"--lossless", "",
     "the video (.mkv) as an exact archive: the card's own dots,\n"
     "640x400 or 720x400, in FFV1 with FLAC sound, shown 4:3; when\n"
     "the mode changes size, FILE-NNNNNN.mkv goes on from frame NNNNNN",
     [](const std::string&, RunOptions& o) -> std::string {
       o.lossless = true;
       return {};
     }},
    {"--aspect", "", "shots as the screen shows them: 4:3 at the --record-size",
     [](const std::string&, RunOptions& o) -> std::string {
       o.aspect = true;
       return {};
     }},
    {"--trace", "FILE", "one line per port write, BIOS or DOS call:\n<frame> <line> <dot> <what>",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.trace_path, "a file name");
     }},
    {"--trace-ports", "LIST", "keep only these ports' lines (hex, comma-separated)",
     [](const std::string& v, RunOptions& o) -> std::string {
       if (!parse_ports(v, o.trace_ports)) {
         return "expects hexadecimal ports separated by commas, for example 3c8,3c9";
       }
       return {};
     }},
    {"--dump", "FILE", "the machine's state as JSON at the end of the run",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.dump_path, "a file name");
     }},
    {"--data", "DIR",
     "the DOS current directory (default: the data files' folder, beside\n"
     "the program or PREFIX/share/kestravo when installed)",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.data_directory, "a directory");
     }},
    {"--text", "FILE",
     "the scroller shows FILE, plain text (UTF-8, any line ends),\n"
     "made into DEMO.TXT as the show's own: centred, at most 99\n"
     "lines; a short text gets empty lines after it, so that every\n"
     "line crosses the cylinder",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.text_path, "a text file");
     }},
    {"--text-out", "FILE",
     "with --text: writes the DEMO.TXT made from the text into\nFILE and ends, "
     "the PC not switched on",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.text_out_path, "a file name");
     }},
    {"--keys", "SCRIPT|@FILE",
     "FRAME:+KEY presses, FRAME:-KEY releases a key at the start of\nthat frame, "
     "comma-separated; KEY is esc, space, enter, tab,\nbackspace, lshift, rshift, ctrl, alt, up, "
     "down, left, right,\na letter or digit, or a set-1 make code of two or more\ndecimal digits "
     "(01 is Escape); @FILE reads the script from FILE,\nwhere line breaks part items as commas do",
     [](const std::string& v, RunOptions& o) -> std::string {
       std::string script = v;
       std::string error;
       if (v.starts_with('@')) {
         if (!read_key_script_file(v.substr(1), script, error)) return error;
         // A file of no keys (a run in which none was pressed) is a script too.
         if (script.empty()) return {};
       }
       if (!parse_key_script(script, o.keys, error)) return error;
       return {};
     }},
    {"--keys-out", "FILE",
     "the keys of the run as a key script, one item a line, for\n--keys @FILE: --keys' own, "
     "and in the window those pressed in it",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.keys_out_path, "a file name");
     }},
    {"--hold", "KEY",
     "KEY is already down when the PC is switched on: its make code comes\nbefore the "
     "program starts, its typematic repeats follow; repeatable",
     [](const std::string& v, RunOptions& o) -> std::string {
       const std::optional<ScanCode> code = scan_code_by_name(v);
       if (!code) return "expects a key name as in --keys, for example rshift";
       o.held_keys.push_back(*code);
       return {};
     }},
    {"--typeahead", "TEXT", "characters waiting in the BIOS keyboard buffer at the start",
     [](const std::string& v, RunOptions& o) -> std::string {
       o.typeahead += v;
       return {};
     }},
    {"--heap", "KIB", "conventional memory left for the program (0-640)",
     [](const std::string& v, RunOptions& o) -> std::string {
       std::uint32_t kib = 0;
       if (!parse_number(v, kib) || kib > 640) return "expects kilobytes from 0 to 640";
       o.heap_kib = kib;
       return {};
     }},
    {"--no-sound-card", "", "a PC without a sound card",
     [](const std::string&, RunOptions& o) -> std::string {
       o.sound_card = false;
       return {};
     }},
    {"--machine", "NAME|list",
     "the PC: what a port and a video-memory access cost and when the\n"
     "VGA takes the start address (docs/machines.md); list names the\n"
     "machines. The default is 486-isa, a fast 486 with an ISA VGA",
     [](const std::string& v, RunOptions& o) -> std::string {
       if (v == "list") {
         o.list_machines = true;
         return {};
       }
       if (!pc::find_machine_preset(v)) {
         std::string names;
         for (const pc::MachinePreset& preset : pc::machine_presets()) {
           names += names.empty() ? "" : ", ";
           names += preset.name;
         }
         return "expects one of " + names + ", or list";
       }
       o.machine = v;
       return {};
     }},
    {"--wav", "FILE", "the sound card's output as a WAV file",
     [](const std::string& v, RunOptions& o) { return expect_name(v, o.wav_path, "a file name"); }},
    {"--volume", "0-100", "the window's sound volume in percent (default 100)",
     [](const std::string& v, RunOptions& o) -> std::string {
       int volume = 0;
       if (!parse_number(v, volume) || volume < 0 || volume > 100) {
         return "expects a percentage from 0 to 100";
       }
       o.volume_percent = volume;
       return {};
     }},
    {"--scale", "N", "window size N x 640x480, at most what the screen holds",
     [](const std::string& v, RunOptions& o) -> std::string {
       int scale = 0;
       if (!parse_number(v, scale) || scale < 1 || scale > 8) return "expects a number from 1 to 8";
       o.scale = scale;
       return {};
     }},
    {"--filter", "NAME",
     "the window's scaling to 4:3: sharp (the largest whole multiple with\nthe nearest dot, "
     "then smoothly to fill the window; the default),\ninteger (whole multiples of 640x480 "
     "only) or smooth (filtered to fill)",
     [](const std::string& v, RunOptions& o) -> std::string {
       if (!filter_by_name(v)) return "expects sharp, integer or smooth";
       o.filter = v;
       return {};
     }},
    {"--fullscreen", "", "start in full screen",
     [](const std::string&, RunOptions& o) -> std::string {
       o.fullscreen = true;
       return {};
     }},
    {"--verbose", "",
     "the messages of the libraries behind the window and the\nvideo "
     "(SDL, FFmpeg) on standard error",
     [](const std::string&, RunOptions& o) -> std::string {
       o.verbose = true;
       return {};
     }},
    {"--captures", "DIR",
     "the folder of the window's screenshots and videos (default: the\n"
     "KESTRAVO folder in the pictures and videos folders when\n"
     "installed, the current folder when run from the release folder)",
     [](const std::string& v, RunOptions& o) { return expect_name(v, o.captures, "a folder"); }},
    {"--config", "FILE",
     "the settings from FILE, not $XDG_CONFIG_HOME/kestravo/kestravo.conf\n"
     "(key = value lines: filter, scale, fullscreen, volume, machine,\n"
     "captures); the command line wins",
     [](const std::string& v, RunOptions& o) {
       return expect_name(v, o.config_path, "a file name");
     }},
    {"--no-config", "", "read no config file",
     [](const std::string&, RunOptions& o) -> std::string {
       o.no_config = true;
       return {};
     }},
    {"--help", "", "this text (also -h)",
     [](const std::string&, RunOptions& o) -> std::string {
       o.help = true;
       return {};
     }},
    {"--version", "", "the program's version and commit, and which modules it has",
     [](const std::string&, RunOptions& o) -> std::string {
       o.version = true;
       return {};
     }},
};

// The options that set the window's way, which a run without one refuses.
constexpr std::string_view kWindowOptions[] = {"--volume", "--scale", "--filter", "--fullscreen"};

// The column where an option's help begins.
constexpr std::size_t kHelpColumn = 24;
// The width of a list item's lines after the options: the manual page
// (packaging/make_manual.cpp) begins a line of its own at each line that
// begins with spaces, and does not wrap one of at most 70 characters again.
constexpr std::size_t kItemWidth = 70;

// One item of a list in --help: "  LABEL" and `words` from `column` on,
// wrapped to lines of at most kItemWidth characters.
void append_item(std::string& text, std::string_view label, std::string_view words,
                 std::size_t column) {
  std::string line = "  " + std::string(label);
  line.resize(std::max(line.size() + 1, column), ' ');
  bool line_has_words = false;
  while (!words.empty()) {
    const auto space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words.remove_prefix(space == std::string_view::npos ? words.size() : space + 1);
    if (line_has_words && line.size() + 1 + word.size() > kItemWidth) {
      text += line + "\n";
      line.assign(column, ' ');
      line_has_words = false;
    }
    if (line_has_words) line += ' ';
    line += word;
    line_has_words = true;
  }
  text += line + "\n";
}

}  // namespace

bool parse_options(int argc, char** argv, RunOptions& options, std::string& error) {
  bool options_done = false;
  std::string_view window_option;  // the first of kWindowOptions given
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (!options_done && argument == "-h") argument = "--help";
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
                                    [name](const Option& o) { return o.name == name; });
    if (known == std::end(kOptions)) {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    std::string value;
    if (!known->value.empty()) {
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
    const std::string problem = known->apply(value, options);
    if (!problem.empty()) {
      error = "option " + std::string(name) + " " + problem + " (got '" + value + "')";
      return false;
    }
    if (window_option.empty() && std::find(std::begin(kWindowOptions), std::end(kWindowOptions),
                                           name) != std::end(kWindowOptions)) {
      window_option = known->name;
    }
  }
  if (options.headless && !window_option.empty()) {
    error = "option " + std::string(window_option) +
            " sets the window's way: a run with --headless has no window";
    return false;
  }
  return true;
}

std::string machine_list_text() {
  std::string text;
  for (const pc::MachinePreset& preset : pc::machine_presets()) {
    std::string line(preset.name);
    line.resize(std::max(line.size() + 2, std::size_t(14)), ' ');
    text += line + std::string(preset.summary) + "\n";
  }
  return text;
}

std::vector<OptionHelp> option_help() {
  std::vector<OptionHelp> table;
  for (const Option& option : kOptions) table.push_back({option.name, option.value, option.help});
  return table;
}

std::string usage_text(const ProgramInfo& program, std::string_view command) {
  const std::string name = program.name;
  std::string text =
      "Usage: " + std::string(command.empty() ? name : command) +
      " [options] [program arguments]\nRuns " + name +
      " on an emulated PC with VGA and sound card, in a window unless --headless.\n\n";
  for (const Option& option : kOptions) {
    std::string line(2, ' ');
    line += option.name;
    if (!option.value.empty()) {
      line += ' ';
      line += option.value;
    }
    line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
    std::string_view help = option.help;
    for (;;) {
      const auto end = help.find('\n');
      text += line + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line.assign(kHelpColumn, ' ');
    }
  }
  text +=
      "\n"
      "The window's own keys: they, and their Ctrl or Alt, never reach the PC, and a\n"
      "note over the picture says what they did.\n";
  std::size_t key_column = 0;
  for (const FrontEndKey& key : front_end_keys()) {
    if (key.in_window) key_column = std::max(key_column, key.name.size() + 4);
  }
  for (const FrontEndKey& key : front_end_keys()) {
    if (key.in_window) append_item(text, key.name, key.action, key_column);
  }
  text +=
      "\n"
      "F12 saves NAME-FRAME.png and Ctrl+F12 NAME-FRAME.mp4 in the capture folder\n"
      "(--captures). When the program has ended the DOS prompt stays until a key is\n"
      "pressed.\n"
      "\n"
      "Ctrl+C (SIGINT), SIGTERM or SIGHUP ends the run at the next frame with every\n"
      "file finished; a second one ends it at once. Every file is written whole or\n"
      "not at all: what was at its path stays until the new one is complete.\n"
      "\n"
      "Exit status: the program's own exit code when it ends by itself, or:\n";
  std::size_t status_column = 0;
  for (const ExitStatus& status : exit_statuses()) {
    status_column = std::max(status_column, std::to_string(status.status).size() + 4);
  }
  for (const ExitStatus& status : exit_statuses()) {
    append_item(text, std::to_string(status.status), status.meaning, status_column);
  }
  return text;
}

}  // namespace host
