// Modules loaded with the Windows loader: LoadLibraryW, GetProcAddress and
// FreeLibrary, with the system's own text when a load fails.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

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

}  // namespace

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
