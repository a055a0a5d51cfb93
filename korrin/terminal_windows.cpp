#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>

#include "korrin/terminal.h"

namespace korrin {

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

bool stdoutShowsColour() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(output, &mode) &&
         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int runInteractive(Console& console, std::string_view banner) {
  std::cout << banner << '\n';
  std::string line;
  while (!console.finished()) {
    std::cout << "korrin> " << std::flush;
    if (!std::getline(std::cin, line)) {  // end of input
      std::cout << '\n';
      break;
    }
    console.execute(line);
    std::cout.flush();
  }
  return 0;
}

}  // namespace korrin
