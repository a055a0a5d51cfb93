// A loaded shared module (a .so here, a .dll on Windows), closed when the
// object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // A stretch of the module as the system mapped it, [begin, end).
  struct Part {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool readable = false;
    bool code = false;
  };

  // Loads the module at `path`. Throws ModuleError, with the system's own
  // reason, if it cannot be loaded; the message leaves out the path, which the
  // caller knows. Before the system loader sees the file, a path (not a bare
  // name, which the system looks for itself) is refused if it names anything
  // but a regular file ("not a regular file") or a module of this system's
  // format cut short: one whose loaded parts lie past the file's end, which
  // the system loader would map and fault on ("not a complete module: ...").
  // The file loaded is the one checked, even if the path is replaced
  // meanwhile.
  //
  // The module is first loaded once in a child process, so that its own
  // start-up (constructors of its globals, DllMain, which run inside the
  // system loader, where no failure can be caught) cannot end this process:
  // a start-up that throws, faults or ends the process is refused, saying
  // how. On POSIX systems the child is a fork ("its start-up threw: ...",
  // "its start-up was killed by signal ..."); it runs none of this
  // process's exit handlers. On Windows it is korrin-trial.exe, which must
  // be beside the running program ("its start-up threw a C++ exception",
  // "its start-up was stopped by exception 0xC0000005 (access
  // violation)"). Either child writes nothing to this process's streams.
  static Module open(const std::filesystem::path& path);

  Module() = default;
  Module(Module&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)),
        file_(std::exchange(other.file_, -1)),
        parts_(std::move(other.parts_)) {}
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, nullptr);
      file_ = std::exchange(other.file_, -1);
      parts_ = std::move(other.parts_);
    }
    return *this;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() { close(); }

  // The address of the exported symbol `name`, or nullptr if there is none.
  void* symbol(const char* name) const;

  // How many bytes from `address`, an exported data symbol's, may be read as
  // that symbol: the size the module's symbol table gives it (on Windows,
  // which records no sizes, the rest of its section), and never past the
  // readable part of the module that holds it. 0 for an address outside the
  // module.
  std::size_t dataSize(const void* address) const;

  // Whether `address` lies in a part of this module mapped as code: a
  // function pointer the module hands over may be called.
  bool holdsCode(const void* address) const;

  // Whether `text` starts in a readable part of this module and its NUL comes
  // before that part ends: a text the module hands over may be read.
  bool holdsText(const char* text) const;

  // Unloads the module now; the module's globals are torn down here. Safe to
  // call on a closed module.
  void close() noexcept;

 private:
  const Part* partHolding(const void* address) const;

  void* handle_ = nullptr;
  // On POSIX systems, the descriptor the module was loaded through, whose
  // number is in the name the system loader knows it by; -1 if none.
  int file_ = -1;
  std::vector<Part> parts_;
};

}  // namespace korrin
