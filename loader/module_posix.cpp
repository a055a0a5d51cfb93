#include <dlfcn.h>

#include <string>
#include <utility>

#include "loader/module.h"

namespace korrin {

Module Module::open(const std::filesystem::path& path) {
  // RTLD_LOCAL keeps one plugin's symbols out of the next one's way.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    std::string reason = error != nullptr ? error : "unknown dlopen failure";
    // The system names the file first; the caller names it already.
    const std::string named = path.string() + ": ";
    if (reason.starts_with(named)) {
      reason.erase(0, named.size());
    }
    throw ModuleError(reason);
  }
  Module module;
  module.handle_ = handle;
  return module;
}

void* Module::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void Module::close() noexcept {
  if (handle_ != nullptr) {
    ::dlclose(std::exchange(handle_, nullptr));
  }
}

}  // namespace korrin
