#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "korrin/terminal.h"

namespace korrin {

namespace {

// Set by the console control handler, which the system runs on a thread of
// its own, when Ctrl-C or Ctrl-Break is pressed.
HANDLE gInterrupt = nullptr;

BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    ::SetEvent(gInterrupt);
    return TRUE;  // handled: korrin goes on
  }
  return FALSE;
}

// Whether a failed read was a Ctrl-C. The read returns before the handler
// has run, so wait for it a little.
bool interrupted() {
  return gInterrupt != nullptr &&
         ::WaitForSingleObject(gInterrupt, 200) == WAIT_OBJECT_0;
}

// A TERM of "dumb" says no colour. TERM is seldom set on Windows, so an unset
// one says nothing here.
bool termIsDumb() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

std::filesystem::path programFolder(const char* argv0) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(),
                                              static_cast<DWORD>(self.size()));
    if (length == 0) {
      break;
    }
    if (length < self.size()) {  // else the name was cut short
      self.resize(length);
      return std::filesystem::path(self).parent_path();
    }
    self.resize(self.size() * 2);
  }
  std::error_code error;
  return std::filesystem::absolute(argv0, error).parent_path();
}

bool stdinIsTerminal() { return ::_isatty(::_fileno(stdin)) != 0; }

bool stdoutIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

bool stdoutShowsColour() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return !termIsDumb() && ::GetConsoleMode(output, &mode) &&
         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool stderrShowsColour() {
  const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return !termIsDumb() && ::GetConsoleMode(output, &mode) &&
         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int runInteractive(Console& console, std::string_view banner,
                   const InteractiveOptions& /*options*/) {
  // Ctrl-C throws the line away instead of ending korrin.
  gInterrupt = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onControl, TRUE);
  std::cout << banner << '\n';
  std::string line;
  while (!console.finished()) {
    std::cout << "korrin> " << std::flush;
    if (gInterrupt != nullptr) {
      ::ResetEvent(gInterrupt);
    }
    if (!std::getline(std::cin, line)) {
      if (interrupted()) {
        std::cin.clear();
        std::cout << '\n';
        continue;
      }
      std::cout << '\n';  // end of input
      break;
    }
    console.execute(line);
    std::cout.flush();
  }
  ::SetConsoleCtrlHandler(onControl, FALSE);
  if (gInterrupt != nullptr) {
    ::CloseHandle(std::exchange(gInterrupt, nullptr));
  }
  return 0;
}

}  // namespace korrin
