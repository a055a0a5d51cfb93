// console_shell COMMAND-LINE: runs COMMAND-LINE with the console this program
// is attached to as its standard input, as a shell in a console window starts
// a program, and exits with its exit status. Standard output and error are
// passed on as they came, so that a test reads them apart from the console.
// With no command line it only keeps the console open, for a test that joins
// the console itself; it is ended from outside.
//
// The terminal tests start this in a pseudo console. Wine hands a program
// started there the standard handles its parent gave, not the console's, so
// someone inside the console has to open CONIN$ for korrin: this program.
#include <windows.h>

#include <cstdio>
#include <cwchar>

// A Ctrl-C goes to every program of the console. A shell lets the program
// it waits for answer it, and goes on itself. (Not by ignoring Ctrl-C, which
// its children would inherit.)
BOOL WINAPI goOn(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

int main() {
  ::SetConsoleCtrlHandler(goOn, TRUE);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE keys = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  if (keys == INVALID_HANDLE_VALUE) {
    std::fputws(L"console_shell: no console to read\n", stderr);
    return 125;
  }
  // The command line after this program's own name, as it was given.
  wchar_t* command = ::GetCommandLineW();
  for (bool quoted = false; *command != L'\0'; ++command) {
    if (*command == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*command == L' ' || *command == L'\t')) {
      break;
    }
  }
  while (*command == L' ' || *command == L'\t') {
    ++command;
  }
  if (*command == L'\0') {
    ::Sleep(INFINITE);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = keys;
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"console_shell: cannot start %ls (error %lu)\n",
                  command, ::GetLastError());
    return 126;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
