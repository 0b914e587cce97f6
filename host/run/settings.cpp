#include "host/run/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace host {

namespace {

namespace fs = std::filesystem;

// The settings a config file may hold: the options of these names.
constexpr std::string_view kSettings[] = {"filter", "scale",   "fullscreen",
                                          "volume", "machine", "captures"};

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $XDG_CONFIG_HOME, or ~/.config; empty without either.
fs::path config_home() {
  const std::string xdg = environment("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  const std::string home = environment("HOME");
  return home.empty() ? fs::path() : fs::path(home) / ".config";
}

// One setting applied to `options` as its option would be; what is wrong
// with it otherwise.
std::string apply_setting(std::string_view key, std::string_view value, RunOptions& options) {
  bool known = false;
  for (const std::string_view setting : kSettings) known = known || key == setting;
  if (!known) {
    std::string names;
    for (const std::string_view setting : kSettings) {
      names += names.empty() ? "" : ", ";
      names += setting;
    }
    return "unknown setting '" + std::string(key) + "' (the settings are " + names + ")";
  }
  std::string argument = "--";
  argument += key;
  if (key == "fullscreen") {
    if (value == "no") return {};
    if (value != "yes") return "fullscreen expects yes or no (got '" + std::string(value) + "')";
  } else {
    argument += '=';
    argument += value;
  }
  char program[] = "config";
  char* argv[] = {program, argument.data(), nullptr};
  std::string error;
  if (parse_options(2, argv, options, error)) return {};
  // "option --scale expects ..." as the file names it: "scale expects ...".
  if (error.starts_with("option --")) error.erase(0, 9);
  return error;
}

// The user's folder for `kind` ("PICTURES") from user-dirs.dirs, else
// ~/`fallback`; empty without a home.
fs::path user_folder(std::string_view kind, const char* fallback) {
  const std::string home = environment("HOME");
  std::ifstream file(config_home() / "user-dirs.dirs");
  const std::string key = "XDG_" + std::string(kind) + "_DIR=";
  for (std::string line; std::getline(file, line);) {
    std::string_view value = trimmed(line);
    if (!value.starts_with(key)) continue;
    value.remove_prefix(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.starts_with("$HOME")) return home + std::string(value.substr(5));
    if (value.starts_with('/')) return std::string(value);
  }
  return home.empty() ? fs::path() : fs::path(home) / fallback;
}

std::string absolute_folder(const fs::path& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  return (error ? folder : absolute).lexically_normal().string();
}

}  // namespace

std::string default_config_path() {
  const fs::path home = config_home();
  return home.empty() ? std::string() : (home / "kestravo" / "kestravo.conf").string();
}

bool read_config_file(const std::string& path, bool required, RunOptions& options,
                      std::string& error) {
  std::error_code ignored;
  if (!required && !fs::exists(path, ignored)) return true;
  std::ifstream file(path, std::ios::binary);
  int number = 0;
  for (std::string text; file && std::getline(file, text);) {
    ++number;
    const std::string_view line = trimmed(text);
    if (line.empty() || line.starts_with('#')) continue;
    const auto equals = line.find('=');
    const std::string problem = equals == std::string_view::npos
                                    ? "expects key = value (got '" + std::string(line) + "')"
                                    : apply_setting(trimmed(line.substr(0, equals)),
                                                    trimmed(line.substr(equals + 1)), options);
    if (!problem.empty()) {
      error = path + ":" + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  // Not opened, or a failed read (a folder opens, and reading it fails).
  if (!file.is_open() || file.bad()) {
    error = "cannot read the config file " + path;
    return false;
  }
  return true;
}

bool apply_config_file(int argc, char** argv, RunOptions& options, std::string& error) {
  if (options.no_config) return true;
  const bool named = !options.config_path.empty();
  const std::string path = named ? options.config_path : default_config_path();
  if (path.empty()) return true;
  RunOptions configured;
  if (!read_config_file(path, named, configured, error)) return false;
  // The same command line parsed before: it cannot fail now.
  if (!parse_options(argc, argv, configured, error)) return false;
  options = std::move(configured);
  return true;
}

CaptureFolders capture_folders(const RunOptions& options, bool installed) {
  if (!options.captures.empty()) {
    const std::string folder = absolute_folder(options.captures);
    return {folder, folder};
  }
  std::error_code error;
  const std::string here = fs::current_path(error).string();
  if (!installed) return {here, here};
  const fs::path pictures = user_folder("PICTURES", "Pictures");
  const fs::path videos = user_folder("VIDEOS", "Videos");
  return {pictures.empty() ? here : absolute_folder(pictures / "KESTRAVO"),
          videos.empty() ? here : absolute_folder(videos / "KESTRAVO")};
}

}  // namespace host
