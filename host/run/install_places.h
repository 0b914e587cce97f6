// Where a program finds its data files and its modules: from its own file
// (/proc/self/exe), never from a folder named when it was built. Two
// layouts are known:
//   - a release folder: the program, its data files and its modules side by
//     side (build/release/demo/, or a copy of it anywhere);
//   - an installed prefix: PREFIX/bin/kestravo-intro, the data files in
//     PREFIX/share/kestravo and the modules in PREFIX/lib/<multiarch>/kestravo.
#pragma once

#include <filesystem>
#include <string>

namespace host {

struct InstallPlaces {
  bool installed = false;         // an installed prefix, not a release folder
  std::filesystem::path data;     // the show's data files
  std::filesystem::path modules;  // libkestravo_window.so, libkestravo_video.so
};

// The places for a program in `program_folder`: an installed prefix when
// program_folder/../share/kestravo is a folder, else a release folder.
InstallPlaces install_places_for(const std::filesystem::path& program_folder);

// The places of this process's own program; both empty when /proc/self/exe
// cannot be read.
const InstallPlaces& install_places();

// The data and module folders of an installed prefix, relative to it.
inline constexpr const char* kInstalledDataFolder = "share/kestravo";
extern const char kInstalledModuleFolder[];  // "lib/x86_64-linux-gnu/kestravo"

}  // namespace host
