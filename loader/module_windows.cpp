// Modules loaded with the Windows loader: LoadLibraryW, GetProcAddress and
// FreeLibrary, with the system's own text when a load fails.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

// The trial program, korrin-trial.exe, beside the program running now.
std::filesystem::path trialProgram() {
  std::wstring own(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, own.data(),
                                              static_cast<DWORD>(own.size()));
    if (length < own.size()) {
      own.resize(length);
      break;
    }
    own.resize(own.size() * 2);
  }
  return std::filesystem::path(own).parent_path() / L"korrin-trial.exe";
}

// What libstdc++'s terminate handler wrote after "what():  " on `text`, the
// child's standard error, or empty.
std::string thrownText(const std::string& text) {
  constexpr std::string_view kWhat = "what():  ";
  const std::size_t at = text.rfind(kWhat);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t begin = at + kWhat.size();
  const std::size_t end = text.find_first_of("\r\n", begin);
  return text.substr(begin, end == std::string::npos ? end : end - begin);
}

// How the trial's child ended, as the reason the load is refused; empty if
// the system loader returned.
std::string trialOutcome(DWORD status, const std::string& errors) {
  if (status == 0) {
    return {};
  }
  if (status == 3) {
    const std::string thrown = thrownText(errors);
    return thrown.empty() ? "its start-up aborted (exit status 3)"
                          : "its start-up threw: " + thrown;
  }
  if (status == 0x20474343u || status == 0xE06D7363u) {
    return "its start-up threw a C++ exception";
  }
  if ((status & 0xC0000000u) == 0xC0000000u || status == 0x80000003u) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX",
                  static_cast<unsigned long>(status));
    const char* meaning = status == 0xC0000005u   ? " (access violation)"
                          : status == 0xC00000FDu ? " (stack overflow)"
                          : status == 0xC0000094u ? " (division by zero)"
                          : status == 0xC000001Du ? " (illegal instruction)"
                          : status == 0x80000003u ? " (breakpoint)"
                                                  : "";
    return std::string("its start-up was stopped by exception ") + code +
           meaning;
  }
  return "its start-up ended the process with exit status " +
         std::to_string(status);
}

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle = nullptr;
  HandleCloser() = default;
  explicit HandleCloser(HANDLE owned) : handle(owned) {}
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  ~HandleCloser() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
};

// No more of the child's standard error is kept than this: the text thrown
// is near its end.
constexpr std::size_t kErrorsKept = 4096;

// Appends what waits on `pipe` to `errors`, keeping its last kErrorsKept
// bytes; never waits for more.
void drain(HANDLE pipe, std::string& errors) {
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) ||
        waiting == 0) {
      return;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &got,
                    nullptr) ||
        got == 0) {
      return;
    }
    errors.append(buffer, got);
    if (errors.size() > kErrorsKept) {
      errors.erase(0, errors.size() - kErrorsKept);
    }
  }
}

// Loads the module at `path` once in korrin-trial.exe and says what became
// of its start-up there: empty if the system loader returned, else what went
// wrong. The child's standard streams go nowhere but its standard error,
// which is read only for what a throw left there.
std::string trialLoad(const std::filesystem::path& path) {
  const std::filesystem::path program = trialProgram();
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error)) {
    throw ModuleError("its start-up cannot be tried: " +
                      toUtf8(program.filename().wstring()) +
                      " is not beside the program");
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
    throw ModuleError("its start-up cannot be tried: " +
                      systemErrorText(::GetLastError(), L""));
  }
  HandleCloser reading(readEnd);
  HandleCloser writing(writeEnd);
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HandleCloser nowhere(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr));
  // The child inherits these two handles and no other, whatever else this
  // process has left inheritable (files the C library opened, for one).
  HANDLE given[] = {nowhere.handle, writeEnd};
  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listBytes(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    throw ModuleError("its start-up cannot be tried: " +
                      systemErrorText(::GetLastError(), L""));
  }
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST,
                        decltype(&::DeleteProcThreadAttributeList)>
      listHeld(list, &::DeleteProcThreadAttributeList);
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   given, sizeof given, nullptr, nullptr)) {
    throw ModuleError("its start-up cannot be tried: " +
                      systemErrorText(::GetLastError(), L""));
  }
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = nowhere.handle;
  start.StartupInfo.hStdOutput = nowhere.handle;
  start.StartupInfo.hStdError = writeEnd;
  start.lpAttributeList = list;
  // Paths hold no quotation marks on Windows.
  std::wstring command =
      L"\"" + program.wstring() + L"\" \"" + path.wstring() + L"\"";
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, program.parent_path().c_str(),
                        &start.StartupInfo, &child)) {
    throw ModuleError("its start-up cannot be tried: " +
                      systemErrorText(::GetLastError(), program.wstring()));
  }
  HandleCloser process(child.hProcess);
  HandleCloser thread(child.hThread);
  ::CloseHandle(std::exchange(writing.handle, nullptr));
  // Read while the child runs, so that a start-up that writes much cannot
  // fill the pipe and wait on it for ever.
  std::string errors;
  while (::WaitForSingleObject(child.hProcess, 5) == WAIT_TIMEOUT) {
    drain(readEnd, errors);
  }
  drain(readEnd, errors);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  return trialOutcome(status, errors);
}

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
  // The module's start-up is tried in a child first, where a throw or a
  // fault ends nothing of this process. The child runs in its own folder,
  // not this process's current one: a process's current folder cannot be
  // removed while it lives, and the system may hold it a moment after the
  // child has ended. So a bare name found only in the current folder is not
  // found in the trial, and its real load goes unguarded; a path (what the
  // plugin loader gives) is tried as the file it names.
  const std::string failed = trialLoad(native);
  if (!failed.empty()) {
    throw ModuleError(failed);
  }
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
