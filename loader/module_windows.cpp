// Modules loaded with the Windows loader: LoadLibraryW, GetProcAddress and
// FreeLibrary, with the system's own text when a load fails.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "loader/module.h"
#include "loader/module_image.h"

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

// A module file opened for its headers; anything but a regular file (a
// device name, a folder) is not opened at all.
class FileSource : public image::Source {
 public:
  explicit FileSource(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
      irregular_ = std::filesystem::exists(path, error);
      return;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
      return;
    }
    file_.open(path, std::ios::binary);
    size_ = file_ ? size : 0;
  }

  // Whether the file is open for reading.
  bool isOpen() const { return file_.is_open() && !irregular_; }
  // Whether the name is of something other than a regular file.
  bool irregular() const { return irregular_; }

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* into, std::size_t length) override {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(into), static_cast<std::streamsize>(length));
    return static_cast<bool>(file_);
  }

 private:
  std::ifstream file_;
  std::uint64_t size_ = 0;
  bool irregular_ = false;
};

// The file at `path` held open for reading, without sharing it for writing
// or deleting: while held, no one can change, replace or remove it, so the
// file checked is the file the system loader maps. Invalid where the file
// cannot be opened so (the system loader then says why).
class FileHold {
 public:
  explicit FileHold(const std::filesystem::path& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr)) {}
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
  }

 private:
  HANDLE handle_;
};

// The sections of the module mapped at `handle`, from its headers in memory.
std::vector<Module::Part> partsOf(HMODULE handle) {
  const auto base = reinterpret_cast<std::uintptr_t>(handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
      base + static_cast<std::uintptr_t>(dos->e_lfanew));
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  std::vector<Module::Part> parts;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const std::uintptr_t begin = base + section->VirtualAddress;
    parts.push_back({begin, begin + section->Misc.VirtualSize,
                     (section->Characteristics & IMAGE_SCN_MEM_READ) != 0,
                     (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
  }
  return parts;
}

}  // namespace

bool moduleExports(const std::filesystem::path& path, std::string_view name) {
  FileSource file(path);
  return file.isOpen() && image::peExports(file, name);
}

Module Module::open(const std::filesystem::path& given) {
  // A bare name is looked for along the system's search path, not here: only
  // a path names the file the system loader will map. A relative path is made
  // absolute first: LoadLibraryW would look for it in the program's folder
  // before the current one, and map another file than the one checked here.
  const bool isPath = given.has_parent_path() || given.has_root_name();
  std::error_code absoluteError;
  std::filesystem::path path =
      isPath ? std::filesystem::absolute(given, absoluteError) : given;
  if (absoluteError) {
    path = given;
  }
  std::optional<FileHold> hold;
  if (isPath) {
    hold.emplace(path);
    FileSource file(path);
    if (file.irregular()) {
      throw ModuleError("not a regular file");
    }
    // A file that cannot be opened is left to the loader to explain.
    if (file.isOpen()) {
      const image::Completeness whole = image::peCompleteness(file);
      if (whole.verdict == image::Completeness::Verdict::kIncomplete) {
        throw ModuleError("not a complete module: " + whole.problem);
      }
    }
  }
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
    throw ModuleError(systemErrorText(error, given.filename().wstring()));
  }
  Module module;
  module.handle_ = handle;
  module.parts_ = partsOf(handle);
  return module;
}

std::size_t Module::dataSize(const void* address) const {
  // An export records no size: what is left of its section is what may be
  // read.
  const Part* part = partHolding(address);
  return part != nullptr && part->readable
             ? part->end - reinterpret_cast<std::uintptr_t>(address)
             : 0;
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
