#include "host/run/install_places.h"

#include <system_error>

namespace host {

const char kInstalledModuleFolder[] = KESTRAVO_INSTALLED_MODULE_FOLDER;

InstallPlaces install_places_for(const std::filesystem::path& program_folder) {
  InstallPlaces places;
  const std::filesystem::path prefix = program_folder.parent_path();
  std::error_code error;
  if (std::filesystem::is_directory(prefix / kInstalledDataFolder, error)) {
    places.installed = true;
    places.data = prefix / kInstalledDataFolder;
    places.modules = prefix / kInstalledModuleFolder;
  } else {
    places.data = program_folder;
    places.modules = program_folder;
  }
  return places;
}

const InstallPlaces& install_places() {
  static const InstallPlaces places = [] {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? InstallPlaces{} : install_places_for(program.parent_path());
  }();
  return places;
}

}  // namespace host
