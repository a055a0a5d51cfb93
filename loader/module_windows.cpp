// Modules loaded with the Windows loader: LoadLibraryW, GetProcAddress and
// FreeLibrary, with the system's own text when a load fails.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/module.h"

namespace korrin {

namespace {

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int wideLength = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength,
                                           nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, result.data(),
                        length, nullptr, nullptr);
  return result;
}

// The system's message for `code`, as the user's language gives it, followed
// by the code: "The specified module could not be found. (error 126)". Some
// messages name the file as "%1" ("%1 is not a valid Win32 application."):
// that becomes `fileName`.
std::string systemErrorText(DWORD code, const std::wstring& fileName) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) {
    text.assign(buffer, length);
  }
  ::LocalFree(buffer);
  // System messages end in a line break.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  // Inserts were left alone, so no other "%" sequence can have been expanded.
  for (std::size_t at = text.find(L"%1"); at != std::wstring::npos;
       at = text.find(L"%1", at + fileName.size())) {
    text.replace(at, 2, fileName);
  }
  std::string result = text.empty() ? "unknown error" : toUtf8(text);
  return result + " (error " + std::to_string(code) + ")";
}

HMODULE asModule(void* handle) { return static_cast<HMODULE>(handle); }

template <typename T>
bool readAt(std::ifstream& file, std::uint64_t offset, T& into) {
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(&into), sizeof(T));
  return static_cast<bool>(file);
}

}  // namespace

bool moduleExports(const std::filesystem::path& path, std::string_view name) {
  std::ifstream file(path, std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};  // only 64-bit modules load here
  if (!readAt(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      dos.e_lfanew < 0 || !readAt(file, std::uint64_t(dos.e_lfanew), nt) ||
      nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) {
    return false;
  }
  const IMAGE_DATA_DIRECTORY& directory =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0) {
    return false;
  }
  // Addresses in the table are where the loader would map them: the section
  // that holds one says where it is in the file.
  const std::uint64_t sectionsAt =
      std::uint64_t(dos.e_lfanew) +
      offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
      nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(file, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER),
                sections[i])) {
      return false;
    }
  }
  const auto fileOffset = [&sections](DWORD address) -> std::uint64_t {
    for (const IMAGE_SECTION_HEADER& section : sections) {
      if (address >= section.VirtualAddress &&
          address - section.VirtualAddress < section.SizeOfRawData) {
        return std::uint64_t(address) - section.VirtualAddress +
               section.PointerToRawData;
      }
    }
    return 0;
  };
  IMAGE_EXPORT_DIRECTORY exports{};
  const std::uint64_t exportsAt = fileOffset(directory.VirtualAddress);
  if (exportsAt == 0 || !readAt(file, exportsAt, exports)) {
    return false;
  }
  const std::uint64_t namesAt = fileOffset(exports.AddressOfNames);
  for (DWORD i = 0; namesAt != 0 && i < exports.NumberOfNames; ++i) {
    DWORD address = 0;
    if (!readAt(file, namesAt + std::uint64_t(i) * sizeof(DWORD), address)) {
      return false;
    }
    const std::uint64_t at = fileOffset(address);
    if (at == 0) {
      continue;
    }
    std::string text(name.size() + 1, '\0');
    file.seekg(static_cast<std::streamoff>(at));
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The name and its terminating NUL, nothing longer.
    if (file && std::string_view(text).substr(0, name.size()) == name &&
        text.back() == '\0') {
      return true;
    }
    file.clear();
  }
  return false;
}

Module Module::open(const std::filesystem::path& path) {
  // The loader documents only backslashes as separators.
  std::filesystem::path native = path;
  native.make_preferred();
  // A missing dependency is reported to the caller, not in a dialog box.
  DWORD previousMode = 0;
  const BOOL modeSet = ::SetThreadErrorMode(
      SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE handle = ::LoadLibraryW(native.c_str());
  const DWORD error = ::GetLastError();
  if (modeSet) {
    ::SetThreadErrorMode(previousMode, nullptr);
  }
  if (handle == nullptr) {
    throw ModuleError(systemErrorText(error, path.filename().wstring()));
  }
  Module module;
  module.handle_ = handle;
  return module;
}

void* Module::symbol(const char* name) const {
  if (handle_ == nullptr) {
    return nullptr;
  }
  // Data and functions alike: the caller knows which `name` is.
  return reinterpret_cast<void*>(::GetProcAddress(asModule(handle_), name));
}

void Module::close() noexcept {
  if (handle_ != nullptr) {
    ::FreeLibrary(asModule(std::exchange(handle_, nullptr)));
  }
}

}  // namespace korrin
