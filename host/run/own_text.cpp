/*
 * Turns a plain text into DEMO.TXT and can build a temporary data folder around it. prepare()
 * reads the text and the font, converts them, then either writes the result to the requested path
 * or fills a new folder with links and points the options at it. The object must outlast the run
 * that reads the folder, because its destructor deletes it.
 */
#include "host/run/own_text.h"

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares mkdtemp here

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "formats/demo_text.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Larger than any text the scroller can show, by far.
constexpr std::uintmax_t kMaxTextBytes = 1 << 20;

std::string upper_case(std::string name) {
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool read_file(const fs::path& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The folder's entry named `name` in any letter case, as DOS finds it.
fs::path entry_named(const fs::path& folder, const std::string& name) {
  // `name` must already be upper case, since only the entry's side is converted. A folder that
  // cannot be opened yields no entries, so the result is an empty path.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (upper_case(entry.path().filename().string()) == name) return entry.path();
  }
  return {};
}

}  // namespace

OwnTextFolder::~OwnTextFolder() {
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string OwnTextFolder::prepare(RunOptions& options, std::string& note) {
  const std::string& text_path = options.text_path;
  std::error_code error;
  if (fs::is_regular_file(text_path, error) && fs::file_size(text_path, error) > kMaxTextBytes) {
    return "the text '" + text_path + "' is larger than 1 MiB";
  }
  std::string text;
  // Opening a directory as a stream can succeed on POSIX systems, so it is ruled out first.
  if (fs::is_directory(text_path, error) || !read_file(text_path, text)) {
    return "cannot read the text '" + text_path + "'";
  }
  const fs::path data =
      options.data_directory.empty() ? fs::path(".") : fs::path(options.data_directory);
  const fs::path font_path = entry_named(data, "HOLLOW.MCF");
  std::string font;
  if (font_path.empty() || !read_file(font_path, font)) {
    return "cannot read HOLLOW.MCF in '" + data.string() +
           "', the font the text is measured in (use --data DIR for the folder with the show's "
           "files)";
  }
  const formats::DemoText demo = formats::make_demo_text(
      text, std::span(reinterpret_cast<const std::uint8_t*>(font.data()), font.size()),
      formats::DemoPadding::cross_cylinder);
  if (!demo.problems.empty()) return text_path + ": " + formats::demo_text_problems(demo);
  note = formats::demo_text_note(demo);
  if (!note.empty()) note = text_path + ": " + note;
  const auto write = [&](const fs::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(demo.bytes.data()), std::streamsize(demo.bytes.size()));
    // Closing flushes the buffer, so a full disk shows in the stream's state before it is tested.
    out.close();
    return bool(out);
  };
  if (!options.text_out_path.empty()) {
    if (!write(options.text_out_path)) return "cannot write '" + options.text_out_path + "'";
    return {};
  }

  std::string folder = (fs::temp_directory_path(error) / "kestravo-text-XXXXXX").string();
  if (error || ::mkdtemp(folder.data()) == nullptr) {
    return "cannot make a folder for the run's DEMO.TXT";
  }
  // Set before linking, so the destructor also removes a half-filled folder after an early return.
  folder_ = folder;
  for (const fs::directory_entry& entry : fs::directory_iterator(data, error)) {
    // A link left here would make the write below go through it and overwrite the data folder's
    // own file.
    if (upper_case(entry.path().filename().string()) == "DEMO.TXT") continue;
    // A relative target would be resolved from the link's folder, hence the absolute path.
    fs::create_symlink(fs::absolute(entry.path()), folder_ / entry.path().filename(), error);
    if (error) return "cannot link the show's files into " + folder_.string();
  }
  // Still set when the folder could not be opened, as the loop body then never ran.
  if (error) return "cannot read the folder '" + data.string() + "'";
  if (!write(folder_ / "DEMO.TXT")) return "cannot write DEMO.TXT into " + folder_.string();
  options.data_directory = folder_.string();
  return {};
}

}  // namespace host
