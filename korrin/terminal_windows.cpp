#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "korrin/stdout_watch.h"
#include "korrin/terminal.h"

namespace korrin {

namespace {

// Set by the console control handler, which the system runs on a thread of
// its own, when Ctrl-C or Ctrl-Break is pressed. Made once and never closed:
// removing the handler does not wait for one already running, which may still
// signal it after the session ended.
std::atomic<HANDLE> gInterrupt = nullptr;

// How many control handlers have begun and not yet set gInterrupt. The Enter
// a handler puts into the input can hand the typed line back to the reading
// thread before the event is set: a line read meanwhile is interrupted too,
// not run.
std::atomic<int> gInterrupting = 0;

// Ends a console read that a Ctrl-C did not end itself (Wine's console keeps
// reading, the text typed so far still in the line): an Enter put into the
// input hands the line back, and it is thrown away as interrupted. Where the
// read did end, runInteractive flushes the Enter away unread.
void endTypedLine() {
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), keys, 2, &written);
}

BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    ++gInterrupting;
    endTypedLine();  // before the event, so the flush that follows sees it
    const HANDLE interrupt = gInterrupt.load();
    if (interrupt != nullptr) {
      ::SetEvent(interrupt);
    }
    --gInterrupting;
    return TRUE;  // handled: korrin goes on
  }
  return FALSE;
}

// Whether a failed read was a Ctrl-C. The read returns before the handler
// has run, so wait for it a little.
bool interrupted() {
  const HANDLE interrupt = gInterrupt.load();
  return interrupt != nullptr &&
         ::WaitForSingleObject(interrupt, 200) == WAIT_OBJECT_0;
}

// What reading a typed line gave. kTooLong: a line longer than kLongestLine,
// read to its end and thrown away whole.
enum class Typed { kLine, kTooLong, kInterrupted, kEnd };

// The console's own end-of-input keys: Ctrl-Z then Enter, the system's
// convention, and Ctrl-D then Enter, for hands used to other systems.
constexpr std::wstring_view kCtrlZ = L"\x1a";
constexpr std::wstring_view kCtrlD = L"\x04";

// Reads one line typed at the console, in UTF-8 without its line end. The
// console edits the line itself (arrows, backspace, F7 for what was typed
// before); a Ctrl-C throws away what was typed so far. Read as UTF-16 from
// the console itself, not through the C library, whose buffer would keep the
// text typed before a Ctrl-C and glue it to the next line.
Typed readTypedLine(HANDLE input, std::string& line) {
  std::wstring typed;
  bool tooLong = false;
  for (;;) {
    wchar_t chunk[512];
    DWORD count = 0;
    const BOOL read = ::ReadConsoleW(input, chunk, 512, &count, nullptr);
    if (gInterrupting.load() > 0) {
      // Wait for the handler to set the event, which it does once its Enter
      // is in the input, for the flush that follows to take it away.
      interrupted();
      return Typed::kInterrupted;
    }
    if (::WaitForSingleObject(gInterrupt.load(), 0) == WAIT_OBJECT_0 ||
        ((!read || count == 0) && interrupted())) {
      return Typed::kInterrupted;
    }
    if (!read || count == 0) {
      return Typed::kEnd;
    }
    const bool ended = chunk[count - 1] == L'\n';
    // Of a line too long nothing more is kept, but it is read to its end:
    // what is left of it in the console's input is no next line.
    tooLong = tooLong || typed.size() + count > kLongestLine + 2;
    if (!tooLong) {
      typed.append(chunk, count);
    }
    if (ended) {
      break;
    }
  }
  if (tooLong) {
    return Typed::kTooLong;
  }
  while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) {
    typed.pop_back();
  }
  if (typed == kCtrlZ || typed == kCtrlD) {
    return Typed::kEnd;
  }
  line.clear();
  if (!typed.empty()) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, typed.data(),
                                           static_cast<int>(typed.size()),
                                           nullptr, 0, nullptr, nullptr);
    line.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, typed.data(),
                          static_cast<int>(typed.size()), line.data(), size,
                          nullptr, nullptr);
  }
  return Typed::kLine;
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
                   const InteractiveOptions& options) {
  // Ctrl-C throws the line away instead of ending korrin.
  if (gInterrupt.load() == nullptr) {
    gInterrupt = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ::SetConsoleCtrlHandler(onControl, TRUE);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // korrin's text is UTF-8, and so is what readTypedLine hands on.
  const UINT outputPage = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  std::cout << banner << '\n';
  std::string line;
  int status = 0;
  while (!console.finished()) {
    std::cout << "korrin> " << std::flush;
    if (gInterrupt.load() != nullptr) {
      ::ResetEvent(gInterrupt.load());
    }
    const Typed typed = readTypedLine(input, line);
    if (typed == Typed::kInterrupted) {
      // What was typed ahead goes with the line, as a terminal's Ctrl-C
      // flushes it.
      ::FlushConsoleInputBuffer(input);
      std::cout << '\n';
      continue;
    }
    if (typed == Typed::kEnd) {
      std::cout << '\n';
      break;
    }
    if (typed == Typed::kTooLong || line.size() > kLongestLine) {
      std::cerr << "korrin: a line is at most " << kLongestLine
                << " bytes long; this one has more, and was not run\n";
      continue;
    }
    console.execute(line);
    std::cout.flush();
    if (options.output != nullptr && options.output->failed()) {
      status = 1;
      break;
    }
  }
  std::cout.flush();
  ::SetConsoleOutputCP(outputPage);
  ::SetConsoleCtrlHandler(onControl, FALSE);
  return status;
}

}  // namespace korrin
