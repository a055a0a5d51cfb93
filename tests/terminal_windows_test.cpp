// The interactive korrin prompt on Windows, typed at a console as a person
// types at one: korrin runs in a pseudo console, whose keys the test writes,
// and the console hands korrin its lines and runs its Ctrl-C handler as it
// would in a console window. korrin's standard output and error go to pipes
// of the test, apart from the console's screen. The last test runs korrin's
// prompt in this process instead, at a console the test joins, to see what
// its Ctrl-C handler does to the event it sets.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console.h"
#include "korrin/terminal.h"

namespace {

// How long to wait for korrin to print what it should, before the test
// fails instead of hanging. A bound on a hang, not a measurement.
constexpr DWORD kPatienceMs = 20000;

constexpr std::string_view kPrompt = "korrin> ";

using korrin::kLongestLine;

// What one pipe brought, read on a thread of its own so that the writer
// never waits for the test.
class Drain {
 public:
  explicit Drain(HANDLE pipe)
      : pipe_(pipe), reader_([this] {
          char bytes[4096];
          DWORD count = 0;
          while (::ReadFile(pipe_, bytes, sizeof bytes, &count, nullptr) &&
                 count > 0) {
            const std::lock_guard lock(mutex_);
            // Text-mode CRLF read back as a newline.
            for (const char c : std::string_view(bytes, count)) {
              if (c != '\r') {
                text_ += c;
              }
            }
            changed_.notify_all();
          }
          const std::lock_guard lock(mutex_);
          ended_ = true;
          changed_.notify_all();
        }) {}
  ~Drain() {
    reader_.join();
    ::CloseHandle(pipe_);
  }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // Waits until what came since the last wait holds `text`, and gives what
  // came before it. False (and what came) when the pipe ended or went quiet
  // first.
  bool waitFor(std::string_view text, std::string* seen) {
    std::unique_lock lock(mutex_);
    const bool found =
        changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
          return ended_ || text_.find(text, consumed_) != std::string::npos;
        });
    const std::size_t at = text_.find(text, consumed_);
    if (seen != nullptr) {
      *seen =
          text_.substr(consumed_, at == std::string::npos ? std::string::npos
                                                          : at - consumed_);
    }
    if (!found || at == std::string::npos) {
      return false;
    }
    consumed_ = at + text.size();
    return true;
  }

  std::string sofar() {
    const std::lock_guard lock(mutex_);
    return text_;
  }

  // Everything, once the writer has closed the pipe.
  std::string all() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                      [&] { return ended_; });
    return text_;
  }

 private:
  HANDLE pipe_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::size_t consumed_ = 0;
  bool ended_ = false;
  std::thread reader_;  // last: starts once the rest is made
};

// A pipe, neither end inherited unless asked.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { ::CreatePipe(&read, &write, nullptr, 0); }
  void inheritWriteEnd() const {
    ::SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
};

// korrin in a pseudo console of its own, started from a shell there; with
// no program, the shell alone, holding the console for the test to join.
class ConsolePrompt {
 public:
  explicit ConsolePrompt(const std::vector<std::string>& args,
                         const char* program = KORRIN_PROGRAM) {
    Pipe keys;
    Pipe screen;
    keys_ = keys.write;
    const HRESULT made = ::CreatePseudoConsole(COORD{120, 40}, keys.read,
                                               screen.write, 0, &console_);
    // Inheritable only now: the console's own process, started by Wine,
    // would hold them open too.
    Pipe output;
    Pipe errors;
    output.inheritWriteEnd();
    errors.inheritWriteEnd();
    // The console holds its own copies of its ends.
    ::CloseHandle(keys.read);
    ::CloseHandle(screen.write);
    screen_.emplace(screen.read);
    output_.emplace(output.read);
    errors_.emplace(errors.read);
    if (FAILED(made)) {
      ADD_FAILURE() << "no pseudo console: " << std::hex << made;
      ::CloseHandle(output.write);
      ::CloseHandle(errors.write);
      return;
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    ::InitializeProcThreadAttributeList(list, 1, 0, &size);
    ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                console_, sizeof console_, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = output.write;
    startup.StartupInfo.hStdError = errors.write;
    startup.lpAttributeList = list;
    std::wstring command = quoted(CONSOLE_SHELL_PROGRAM);
    if (program != nullptr) {
      command += L" " + quoted(program);
    }
    for (const std::string& arg : args) {
      command += L" " + quoted(arg);
    }
    // The shell and korrin in a job, so that a test that fails leaves
    // neither behind.
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                         EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                         nullptr, nullptr, &startup.StartupInfo, &process)) {
      ::AssignProcessToJobObject(job_, process.hProcess);
      ::ResumeThread(process.hThread);
      ::CloseHandle(process.hThread);
      process_ = process.hProcess;
    } else {
      ADD_FAILURE() << "cannot start korrin: error " << ::GetLastError();
    }
    ::DeleteProcThreadAttributeList(list);
    // korrin's ends: the pipes end when korrin does.
    ::CloseHandle(output.write);
    ::CloseHandle(errors.write);
  }
  ~ConsolePrompt() {
    if (attached_) {
      ::FreeConsole();
      ::SetConsoleCtrlHandler(goOn, FALSE);
    }
    if (job_ != nullptr) {
      ::TerminateJobObject(job_, 1);  // korrin has left, or the test failed
      ::CloseHandle(job_);
    }
    if (process_ != nullptr) {
      ::CloseHandle(process_);
    }
    ::CloseHandle(keys_);
    if (console_ != nullptr) {
      ::ClosePseudoConsole(console_);  // ends the screen's pipe
    }
  }
  ConsolePrompt(const ConsolePrompt&) = delete;
  ConsolePrompt& operator=(const ConsolePrompt&) = delete;

  bool started() const { return process_ != nullptr; }

  // Keys as a terminal sends them to the console: "\r" is Enter.
  void type(std::string_view keys) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(keys_, keys.data(), static_cast<DWORD>(keys.size()),
                            &written, nullptr));
    ASSERT_EQ(written, keys.size());
  }

  // Presses Ctrl-C: the console sends the event to each of its programs,
  // and runs their handlers on threads of their own. (Wine's pseudo console
  // does not make the key Ctrl-C an event, so the test joins the console and
  // sends the event as the key would.) The test itself goes on.
  void pressCtrlC() {
    ASSERT_NO_FATAL_FAILURE(join());
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  }

  // Makes the console the test's own too, until the end; a Ctrl-C there
  // does not end the test.
  void join() {
    if (!attached_) {
      ::FreeConsole();
      // Once the shell is far enough to be in the console.
      const DWORD shell = ::GetProcessId(process_);
      for (DWORD waited = 0; !::AttachConsole(shell); waited += 10) {
        ASSERT_LT(waited, kPatienceMs) << "error " << ::GetLastError();
        ::Sleep(10);
      }
      ::SetConsoleCtrlHandler(goOn, TRUE);
      attached_ = true;
    }
  }

  // Waits until the console has shown `text` since the last wait: the keys
  // typed before it are in the console's line.
  bool waitForScreen(std::string_view text) {
    return screen_->waitFor(text, nullptr);
  }

  // Waits until korrin's standard output since the last wait holds `text`;
  // what came before it in `seen`.
  bool waitFor(std::string_view text, std::string* seen = nullptr) {
    return output_->waitFor(text, seen);
  }

  // Waits for korrin to end; its exit status.
  int exitStatus() {
    if (process_ == nullptr ||
        ::WaitForSingleObject(process_, kPatienceMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "korrin did not leave";
      return -1;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process_, &status);
    return static_cast<int>(status);
  }

  // All of korrin's standard error, once it has ended.
  std::string errors() { return errors_->all(); }
  // What the console has shown so far, for a failure's message: the keys
  // echoed among the console's own control sequences.
  std::string screen() { return screen_->sofar(); }

 private:
  // One argument as the C runtime's command-line splitting reads it back:
  // these are paths and plain words, without quotes of their own.
  static std::wstring quoted(const std::string& arg) {
    return L"\"" + std::filesystem::path(arg).make_preferred().wstring() +
           L"\"";
  }

  static BOOL WINAPI goOn(DWORD event) { return event == CTRL_C_EVENT; }

  bool attached_ = false;
  HPCON console_ = nullptr;
  HANDLE keys_ = nullptr;
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  // Made before the console is closed and the process started, ended after.
  std::optional<Drain> screen_;
  std::optional<Drain> output_;
  std::optional<Drain> errors_;
};

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// A line longer than korrin takes is refused whole. The console hands it
// over in pieces (korrin reads 512 characters at a time), and what is left of
// it after the limit is still in the console's input: read as the next line,
// it would be run. Each case types the long line, then a line that must run.
TEST(WindowsPrompt, ALineTooLongIsRefusedWholeAndTheNextOneRuns) {
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"one character over", std::string(kLongestLine + 1, 'x')},
      // Past the limit by several of korrin's reads, its tail a command of
      // its own: had that been run, its answer would show.
      {"a command after the limit",
       std::string(kLongestLine + 3000, ' ') + "match new"},
      // Its tail too long again: refused a second time, had it been read.
      {"a comment three limits long",
       "//" + std::string(3 * kLongestLine, '/')},
  };
  for (const auto& typed : cases) {
    SCOPED_TRACE(typed.what);
    ConsolePrompt korrin({"--color", "never"});
    ASSERT_TRUE(korrin.started());
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type(typed.line + "\r");
    ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.screen();
    korrin.type("status\r");
    std::string reply;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.screen();
    EXPECT_EQ(firstLine(reply), "match: none");
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0);
    EXPECT_EQ(korrin.errors(),
              "korrin: a line is at most 65536 bytes long; this one has "
              "more, and was not run\n");
  }
}

// The longest line korrin takes is run, however many reads it takes.
TEST(WindowsPrompt, ALineOfTheLongestLengthRuns) {
  ConsolePrompt korrin({"--color", "never"});
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  const std::string command = "match new";
  korrin.type(std::string(kLongestLine - command.size(), ' ') + command + "\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("status\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.screen();
  EXPECT_EQ(firstLine(reply), "match: running, blue 0, orange 0");
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
  EXPECT_EQ(korrin.errors(), "");
}

// An empty line runs nothing (not the line before it again), and Ctrl-Z or
// Ctrl-D, then Enter, on an empty line leave, with a line end after the
// prompt.
TEST(WindowsPrompt, AnEmptyLineRunsNothingAndCtrlZOrCtrlDLeaves) {
  for (const std::string_view leave : {"\x1a\r", "\x04\r"}) {
    SCOPED_TRACE(leave == "\x1a\r" ? "Ctrl-Z" : "Ctrl-D");
    ConsolePrompt korrin({"--color", "never"});
    ASSERT_TRUE(korrin.started());
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type("status\r");
    ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.screen();
    korrin.type("\r");
    std::string reply;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.screen();
    EXPECT_EQ(reply, "");
    korrin.type(leave);
    EXPECT_EQ(korrin.exitStatus(), 0);
    korrin.waitFor("\x01never printed\x01", &reply);  // all that is left
    EXPECT_EQ(reply, "\n");
    EXPECT_EQ(korrin.errors(), "");
  }
}

// Ctrl-C throws the line being typed away and korrin goes on, each time, at
// an empty prompt too. The console runs korrin's handler on a thread of its
// own, which puts an Enter into the input to end the read: the line that
// Enter hands back may reach korrin before the handler has set its event,
// and is still not run.
TEST(WindowsPrompt, CtrlCThrowsTheLineAwayAndKorrinGoesOn) {
  ConsolePrompt korrin({"--color", "never"});
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // Each line different: the console shows what was typed before too, and
  // the test waits for these keys to be shown before it presses Ctrl-C.
  for (const std::string_view typed : {"match new", "", "score 3 4"}) {
    SCOPED_TRACE(typed);
    korrin.type(typed);
    ASSERT_TRUE(korrin.waitForScreen(typed)) << korrin.screen();
    korrin.pressCtrlC();
    std::string reply;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.screen();
    EXPECT_EQ(reply, "\n");
  }
  korrin.type("status\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.screen();
  EXPECT_EQ(firstLine(reply), "match: none");
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
  EXPECT_EQ(korrin.errors(), "");
}

// What a stream is given, for a test to wait on while another thread writes,
// and a flush of it at which the writer can be held.
class Shown : public std::streambuf {
 public:
  // Waits until what was flushed since the last wait holds `text`.
  bool waitFor(std::string_view text) {
    std::unique_lock lock(mutex_);
    const auto at = [&] { return text_.find(text, consumed_); };
    const bool found =
        changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
          return at() != std::string::npos && at() + text.size() <= flushed_;
        });
    if (found) {
      consumed_ = at() + text.size();
    }
    return found;
  }

  // The writer's next flush waits there until resume().
  void holdNextFlush() {
    const std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // Waits until the writer is held.
  bool waitForHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                             [&] { return held_; });
  }
  void resume() {
    const std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 protected:
  int sync() override {
    std::unique_lock lock(mutex_);
    flushed_ = text_.size();
    held_ = hold_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                      [&] { return !hold_; });
    held_ = false;
    return 0;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char byte = traits_type::to_char_type(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const std::lock_guard lock(mutex_);
    text_.append(bytes, static_cast<std::size_t>(count));
    changed_.notify_all();
    return count;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::size_t consumed_ = 0;
  std::size_t flushed_ = 0;
  bool hold_ = false;
  bool held_ = false;
};

}  // namespace

// The import slot through which this program's own code calls SetEvent,
// korrin's terminal code among it.
extern "C" decltype(&::SetEvent) __imp_SetEvent;

namespace {

// Which event korrin's Ctrl-C handler sets: while watched, the program's
// SetEvent calls go through setEvent below, which notes the one made on the
// thread that `spy`, a handler the system runs just before korrin's, saw.
namespace watched {
decltype(&::SetEvent) realSetEvent = nullptr;
std::atomic<DWORD> handlerThread = 0;
std::atomic<HANDLE> given = nullptr;
HANDLE done = nullptr;  // set once that call returned

BOOL WINAPI setEvent(HANDLE event) {
  DWORD thread = ::GetCurrentThreadId();
  if (!handlerThread.compare_exchange_strong(thread, 0)) {
    return realSetEvent(event);
  }
  given = event;
  const BOOL set = realSetEvent(event);
  realSetEvent(done);
  return set;
}

BOOL WINAPI spy(DWORD) {
  handlerThread = ::GetCurrentThreadId();
  return FALSE;  // on to korrin's handler
}

void callThrough(decltype(&::SetEvent) call) {
  DWORD protection = 0;
  ::VirtualProtect(&__imp_SetEvent, sizeof call, PAGE_READWRITE, &protection);
  __imp_SetEvent = call;
  ::VirtualProtect(&__imp_SetEvent, sizeof call, protection, &protection);
}

// Watches while it lives, and puts everything back.
struct Watching {
  Watching() {
    realSetEvent = __imp_SetEvent;
    done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    callThrough(setEvent);
  }
  ~Watching() {
    ::SetConsoleCtrlHandler(spy, FALSE);
    callThrough(realSetEvent);
    ::CloseHandle(done);
  }
};
}  // namespace watched

// korrin's prompt run in this process, reading the console it joined.
struct PromptHere {
  std::ostringstream out;
  std::ostringstream errors;
  korrin::Console console{std::filesystem::path(KORRIN_PROGRAM).parent_path(),
                          out, errors};
  int status = -1;
  std::thread session{[this] {
    status = korrin::runInteractive(console, "korrin", {.history = false});
  }};
  // Its exit status, once it has ended.
  int end() {
    session.join();
    return status;
  }
  ~PromptHere() {
    if (session.joinable()) {
      session.join();
    }
  }
};

// The system runs a console control handler on a thread of its own, and
// removing the handler does not wait for one already running: a Ctrl-C
// pressed as the session ends may have korrin's handler set its event after.
// (Under Wine the removal was seen to wait for a handler held inside it, so
// the handler cannot be late here; the test makes the late call itself.)
// Ctrl-C is pressed while the session is held just after its quit ran. Once
// the session has ended, the event the handler set is still open, and set,
// and setting it again, as a late handler would, touches no event made after
// the session. The next session starts with the event cleared: its first
// line runs.
TEST(WindowsPrompt, ACtrlCAsTheSessionEndsSetsAnEventThatStaysOpen) {
  ConsolePrompt shell({}, nullptr);
  ASSERT_TRUE(shell.started());
  ASSERT_NO_FATAL_FAILURE(shell.join());
  SECURITY_ATTRIBUTES own{sizeof own, nullptr, FALSE};
  const HANDLE keys = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &own,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(keys, INVALID_HANDLE_VALUE);
  const HANDLE standardInput = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, keys);
  Shown shown;
  std::streambuf* const standardOutput = std::cout.rdbuf(&shown);
  struct Restore {
    HANDLE input;
    HANDLE keys;
    std::streambuf* output;
    ~Restore() {
      std::cout.rdbuf(output);
      ::SetStdHandle(STD_INPUT_HANDLE, input);
      ::CloseHandle(keys);
    }
  } restore{standardInput, keys, standardOutput};

  HANDLE handlers = nullptr;  // the event korrin's handler set
  {
    watched::Watching watching;
    PromptHere prompt;
    ASSERT_TRUE(shown.waitFor(kPrompt));  // korrin's handler is in place
    ::SetConsoleCtrlHandler(watched::spy, TRUE);
    shown.holdNextFlush();  // korrin flushes after each line it ran
    shell.type("quit\r");
    ASSERT_TRUE(shown.waitForHeld());
    shell.pressCtrlC();
    ASSERT_EQ(::WaitForSingleObject(watched::done, kPatienceMs), WAIT_OBJECT_0);
    shown.resume();
    EXPECT_EQ(prompt.end(), 0);
    handlers = watched::given;
  }
  ASSERT_NE(handlers, nullptr);
  EXPECT_EQ(::WaitForSingleObject(handlers, 0), WAIT_OBJECT_0)
      << "korrin's event was closed at the end of the session";
  const HANDLE bystander = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(::SetEvent(handlers));
  EXPECT_EQ(::WaitForSingleObject(bystander, 0), WAIT_TIMEOUT)
      << "the late handler set an event made after the session";
  ::CloseHandle(bystander);

  // The Enter the handler put in to end a read, there being none.
  ::FlushConsoleInputBuffer(keys);
  PromptHere next;
  ASSERT_TRUE(shown.waitFor(kPrompt));
  shell.type("status\r");
  ASSERT_TRUE(shown.waitFor(kPrompt));
  EXPECT_EQ(firstLine(next.out.str()), "match: none");
  shell.type("quit\r");
  EXPECT_EQ(next.end(), 0);
}

}  // namespace
