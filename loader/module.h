// A loaded shared module (a .so here, a .dll on Windows), closed when the
// object goes away.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The file name ending of a loadable module on this system, as a literal so
// that texts can be put together with it at compile time.
#if defined(_WIN32)
#define KORRIN_MODULE_SUFFIX ".dll"
#else
#define KORRIN_MODULE_SUFFIX ".so"
#endif

namespace korrin {

inline constexpr std::string_view kModuleSuffix = KORRIN_MODULE_SUFFIX;

// What separates the folders of a path on this system: a plugin named with
// one of these is a path, else a name in the plugin folder.
#if defined(_WIN32)
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the module file at `path` exports the symbol `name`, read from the
// file's own table of exports (the ELF dynamic symbol table, the PE export
// directory) without loading it: no code of the module runs, which a load
// cannot promise (constructors, DllMain). False for a file that cannot be
// read or is not a module of this system. Only a regular file is opened: a
// FIFO or a device named like a module is false at once, never waited on.
// The work is linear in the file's size, whatever its headers claim.
bool moduleExports(const std::filesystem::path& path, std::string_view name);

class Module {
 public:
  // Loads the module at `path`. Throws ModuleError, with the system's own
  // reason, if it cannot be loaded; the message leaves out the path, which the
  // caller knows. Before the system loader sees the file, a path (not a bare
  // name, which the system looks for itself) is refused if it names anything
  // but a regular file ("not a regular file") or a module of this system's
  // format cut short: one whose loaded parts lie past the file's end, which
  // the system loader would map and fault on ("not a complete module: ...").
  static Module open(const std::filesystem::path& path);

  Module() = default;
  Module(Module&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { close(); }

  // The address of the exported symbol `name`, or nullptr if there is none.
  void* symbol(const char* name) const;

  // Unloads the module now; the module's globals are torn down here. Safe to
  // call on a closed module.
  void close() noexcept;

 private:
  void* handle_ = nullptr;
};

}  // namespace korrin
