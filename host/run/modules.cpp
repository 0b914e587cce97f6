#include "host/run/modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "host/run/install_places.h"

namespace host {

namespace {

// The module `file`, loaded the first time; null with the reason in `error`.
// Loaded once and kept: what a module made (a video writer) may outlive
// whoever asked for it.
void* module_handle(const char* file, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  void*& module = loaded[file];
  if (module == nullptr) {
    // Only from the program's own module folder: a library at any other
    // path, the build's folders among them, is never loaded.
    const std::filesystem::path& folder = install_places().modules;
    const std::filesystem::path path = folder / file;
    std::error_code missing;
    if (folder.empty() || !std::filesystem::exists(path, missing)) {
      error = std::string(file) + " cannot be loaded: it is not in " +
              (folder.empty() ? std::string("the program's folder") : folder.string());
      return nullptr;
    }
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      error = std::string(file) + " cannot be loaded: " + ::dlerror();
      return nullptr;
    }
  }
  return module;
}

}  // namespace

void* module_function(const char* file, const char* symbol, std::string& error) {
  void* module = module_handle(file, error);
  if (module == nullptr) return nullptr;
  void* function = ::dlsym(module, symbol);
  if (function == nullptr) error = std::string(file) + " has no " + symbol;
  return function;
}

std::thread load_module_in_background(const char* file) {
  return std::thread([file] {
    std::string error;
    module_handle(file, error);
  });
}

}  // namespace host
