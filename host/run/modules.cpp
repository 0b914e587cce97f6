#include "host/run/modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace host {

namespace {

// Where the modules may be: beside the program (a release folder), then the
// build's release folder (the tests and benchmarks run from elsewhere).
std::vector<std::filesystem::path> module_folders() {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.push_back(program.parent_path());
#ifdef KESTRAVO_MODULE_DIR
  folders.emplace_back(KESTRAVO_MODULE_DIR);
#endif
  return folders;
}

// The module `file`, loaded the first time; null with the reason in `error`.
// Loaded once and kept: what a module made (a video writer) may outlive
// whoever asked for it.
void* module_handle(const char* file, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  void*& module = loaded[file];
  if (module == nullptr) {
    std::string reasons;
    for (const std::filesystem::path& folder : module_folders()) {
      const std::filesystem::path path = folder / file;
      if (!std::filesystem::exists(path)) continue;
      module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module != nullptr) break;
      reasons += std::string("; ") + ::dlerror();
    }
    if (module == nullptr) {
      error = std::string(file) + " cannot be loaded" +
              (reasons.empty() ? std::string(": it is not beside the program") : reasons);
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
