#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "loader/module.h"

namespace korrin {

namespace {

// Reads `count` objects of type T at `offset` of the file; false where the
// file is shorter.
template <typename T>
bool readAt(std::ifstream& file, std::uint64_t offset, std::vector<T>& into,
            std::size_t count) {
  // No table of a real module comes near this; a corrupt count does.
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  if (count > kLimit / sizeof(T)) {
    return false;
  }
  into.resize(count);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(into.data()),
            static_cast<std::streamsize>(count * sizeof(T)));
  return static_cast<bool>(file);
}

}  // namespace

bool moduleExports(const std::filesystem::path& path, std::string_view name) {
  std::ifstream file(path, std::ios::binary);
  std::vector<ElfW(Ehdr)> header;
  if (!readAt(file, 0, header, 1)) {
    return false;
  }
  const ElfW(Ehdr)& elf = header[0];
  // Only what this program could load: its own class and byte order.
  const unsigned char native = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
      elf.e_ident[EI_CLASS] != native || elf.e_type != ET_DYN ||
      elf.e_shentsize != sizeof(ElfW(Shdr))) {
    return false;
  }
  std::vector<ElfW(Shdr)> sections;
  if (!readAt(file, elf.e_shoff, sections, elf.e_shnum)) {
    return false;
  }
  for (const ElfW(Shdr) & section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size() ||
        section.sh_entsize != sizeof(ElfW(Sym))) {
      continue;
    }
    const ElfW(Shdr)& strings = sections[section.sh_link];
    std::vector<ElfW(Sym)> symbols;
    std::vector<char> names;
    if (!readAt(file, section.sh_offset, symbols,
                section.sh_size / sizeof(ElfW(Sym))) ||
        !readAt(file, strings.sh_offset, names, strings.sh_size)) {
      return false;
    }
    for (const ElfW(Sym) & symbol : symbols) {
      const auto binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.size() ||
          (binding != STB_GLOBAL && binding != STB_WEAK)) {
        continue;
      }
      const char* text = names.data() + symbol.st_name;
      const std::size_t room = names.size() - symbol.st_name;
      if (std::string_view(text, ::strnlen(text, room)) == name) {
        return true;
      }
    }
  }
  return false;
}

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
