#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console/paint.h"
#include "korrin/history.h"
#include "korrin/stdout_watch.h"
#include "korrin/terminal.h"

namespace korrin {

namespace {

// The completion callbacks of the line editor take no context of their own.
Console* gCompletingConsole = nullptr;
std::vector<std::string> gCandidates;
std::size_t gNextCandidate = 0;

// A candidate as the editor shows it in a list and puts it in the line. A
// name comes from a plugin or a file, and the editor writes it as it is: so
// it goes through the painter, which writes a control byte as a visible
// escape (a name holding one cannot be typed as it is anyway). A name with a
// blank or a quote in it is put in quotes, so that the completed line runs.
std::string asTyped(std::string_view candidate) {
  const Piece piece{candidate};
  std::string shown;
  Painter().appendLine(shown, std::span(&piece, 1));
  shown.pop_back();  // the line end
  if (shown.find_first_of(" \"") == std::string::npos) {
    return shown;
  }
  std::string quoted = "\"";
  for (const char c : shown) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

char* nextCandidate(const char* typed, int state) {
  if (state == 0) {
    gNextCandidate = 0;
  }
  const std::string_view prefix(typed);
  while (gNextCandidate < gCandidates.size()) {
    const std::string& candidate = gCandidates[gNextCandidate++];
    if (candidate.starts_with(prefix)) {
      return ::strdup(asTyped(candidate).c_str());  // the editor frees it
    }
  }
  return nullptr;
}

char** completeWord(const char* typed, int start, int /*end*/) {
  // No file names in place of console words.
  rl_attempted_completion_over = 1;
  gCandidates = gCompletingConsole->completions(
      std::string_view(rl_line_buffer, static_cast<std::size_t>(start)));
  return rl_completion_matches(typed, nextCandidate);
}

// Ctrl-C at the prompt throws the line away, as a shell does, instead of
// ending korrin with its plugins and match. SIGINT is blocked for the whole
// session and read from a signal descriptor, which the key reader below waits
// on beside the terminal. A handler would do worse on two counts: a SIGINT
// that came while an answer was being written to a paused terminal (Ctrl-S)
// would make that write fail, losing the answer and taking standard output
// for broken; and the line editor's own handler (turned off below) passes
// SIGINT on by sending it again to the whole process group, the shell script
// that started korrin included. A blocked signal reaches no handler and
// interrupts nothing.
int gSignalFd = -1;
bool gInterrupted = false;

// The signals that must find the terminal as the user had it, or redraw the
// line: blocked, and so read from the signal descriptor too, from before the
// terminal is put in key-at-a-time mode until the line is read, and left to
// their usual effect while a line runs. Without that, a Ctrl-Z and `fg` left
// the prompt and the half-typed line undrawn, and a SIGTERM that came just
// after the mode changed left the terminal without echo.
constexpr int kLineSignals[] = {SIGTSTP, SIGCONT, SIGTERM,
                                SIGHUP,  SIGQUIT, SIGWINCH};

// A signal korrin was started with ignored (`trap '' TERM HUP` in the shell
// that started it) is left out and stays ignored, as it does while a line
// runs: the system keeps a blocked signal even where it is ignored, and read
// from the signal descriptor it would end korrin all the same.
sigset_t lineSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kLineSignals) {
    struct sigaction action = {};
    if (::sigaction(number, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&set, number);
  }
  return set;
}

// The terminal's mode as the user had it when korrin started.
termios gUserMode{};
bool gHaveUserMode = false;

void giveTerminalBack() {
  if (gHaveUserMode) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gUserMode);
  }
}

void takeKeysOneByOne();

sigset_t only(int number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  return set;
}

// Raises `number`, blocked as it is while a line is typed, to its usual
// effect; blocked again after, where korrin lives on.
void raiseUnblocked(int number) {
  const sigset_t set = only(number);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(number);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Keys one at a time again, and the prompt and the line drawn anew, after
// korrin was stopped and resumed.
void redrawLine() {
  takeKeysOneByOne();
  ::rl_forced_update_display();
}

// Does what `number` asks while a line is being typed.
void onSignal(int number) {
  switch (number) {
    case SIGINT:
      gInterrupted = true;
      break;
    case SIGWINCH:
      ::rl_resize_terminal();
      break;
    case SIGTSTP: {
      // Stopped as the signal itself stops a program, the terminal given
      // back first; the system ignores it where no shell could resume korrin
      // (an orphaned process group). Either way the line is taken up again,
      // and the SIGCONT that resumed korrin is spent on it.
      giveTerminalBack();
      raiseUnblocked(SIGTSTP);
      const sigset_t resumed = only(SIGCONT);
      const timespec now{};
      while (::sigtimedwait(&resumed, nullptr, &now) == SIGCONT) {
      }
      redrawLine();
      break;
    }
    case SIGCONT:  // stopped by another signal, and resumed
      redrawLine();
      break;
    default:
      // Ends korrin as the signal would have, the terminal given back first.
      giveTerminalBack();
      ::signal(number, SIG_DFL);
      raiseUnblocked(number);
      break;
  }
}

// Takes every signal that came, doing what each asks.
void takeSignals() {
  signalfd_siginfo info{};
  while (::read(gSignalFd, &info, sizeof info) ==
         static_cast<ssize_t>(sizeof info)) {
    onSignal(static_cast<int>(info.ssi_signo));
  }
}

// The reason the terminal could not be read, taken at the read that failed;
// 0 while it reads. The line being typed when it failed is not run.
int gReadError = 0;

// Reads one byte of `input`, waiting for it beside the signals. -1 at the end
// of input or on an error (gReadError says which), -2 on a Ctrl-C.
int readByte(int input) {
  for (;;) {
    if (gInterrupted) {
      return -2;
    }
    pollfd sources[2] = {{input, POLLIN, 0}, {gSignalFd, POLLIN, 0}};
    const nfds_t count = gSignalFd >= 0 ? 2 : 1;
    if (::poll(sources, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      gReadError = errno;
      return -1;
    }
    if (count == 2 && (sources[1].revents & POLLIN) != 0) {
      takeSignals();
      continue;
    }
    if (sources[0].revents != 0) {
      unsigned char byte = 0;
      const ssize_t got = ::read(input, &byte, 1);
      if (got == 1) {
        return byte;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        gReadError = errno;
      }
      return -1;
    }
  }
}

// Ctrl-D on an empty line ends the session. The editor's own binding does
// so too, but echoes "^D" after the prompt first. So readKey hands the editor
// a Ctrl-D as two keys: first kLineProbe, bound to lineProbe, which ends the
// line if it is empty (the editor says where its line ends only to a bound
// function), then, if the line goes on, the Ctrl-D itself, which deletes the
// character under the cursor as usual.
constexpr int kCtrlD = 0x04;
constexpr int kLineProbe = 0x1E;  // Ctrl-^, bound to nothing by the editor
bool gCtrlDPending = false;

int lineProbe(int /*count*/, int /*key*/) {
  if (rl_end == 0) {
    rl_done = 1;
  }
  return 0;
}

// How many bytes a UTF-8 sequence has that starts with `lead`; 1 for a byte
// that starts none.
int sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 1;
}

// Bytes read that made no character with the byte before them: each is a key
// of its own, handed over in turn, not lost with the character they broke.
// At most the three after a lead byte are kept.
unsigned char gPending[3] = {};
int gPendingNext = 0;
int gPendingEnd = 0;

void keepPending(const char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    gPending[gPendingEnd++] = static_cast<unsigned char>(bytes[i]);
  }
}

// The next byte: a pending one first, else one read from `input`.
int nextByte(int input) {
  if (gPendingNext < gPendingEnd) {
    const int byte = gPending[gPendingNext++];
    if (gPendingNext == gPendingEnd) {
      gPendingNext = gPendingEnd = 0;
    }
    return byte;
  }
  return readByte(input);
}

// The editor's source of keys. It takes each value returned as one whole
// character, so the bytes of a multibyte character typed (é is two in UTF-8)
// are gathered here and handed over as the one character they make in the
// locale's encoding; a byte that makes none is handed over as it is, and so
// is each byte after it that the broken character had gathered. After a
// Ctrl-C it gives a line end, which makes the editor hand back the line;
// runInteractive drops that line.
int readKey(FILE* stream) {
  if (std::exchange(gCtrlDPending, false)) {
    return kCtrlD;
  }
  const int input = ::fileno(stream);
  const int first = nextByte(input);
  if (first == -2) {
    return '\n';
  }
  if (first < 0) {
    return EOF;
  }
  if (first == kCtrlD) {
    gCtrlDPending = true;
    return kLineProbe;
  }
  const int length = sequenceLength(static_cast<unsigned char>(first));
  if (length == 1 || MB_CUR_MAX == 1) {
    return first;
  }
  // Only a lead byte left pending, as the last, is taken up here: the rest
  // of its character is still to be read.
  char bytes[4] = {static_cast<char>(first)};
  for (int i = 1; i < length; ++i) {
    const int next = readByte(input);
    if (next == -2) {
      return '\n';
    }
    if (next < 0 || (next & 0xC0) != 0x80) {
      // Not a character: the lead byte alone, then the bytes gathered after
      // it and what broke it (a key of its own; not the end of input, which
      // the next read finds again).
      keepPending(bytes + 1, i - 1);
      if (next >= 0) {
        const char breaking = static_cast<char>(next);
        keepPending(&breaking, 1);
      }
      return first;
    }
    bytes[i] = static_cast<char>(next);
  }
  std::mbstate_t state{};
  wchar_t character = 0;
  const std::size_t used =
      std::mbrtowc(&character, bytes, static_cast<std::size_t>(length), &state);
  if (used != static_cast<std::size_t>(length)) {
    // Bytes of the right shape that UTF-8 does not take (a surrogate, a
    // character written longer than it need be).
    keepPending(bytes + 1, length - 1);
    return first;
  }
  return static_cast<int>(character);
}

// Where the history lives: $XDG_STATE_HOME/korrin/history, else
// ~/.local/state/korrin/history. Empty where neither can be said (a relative
// XDG_STATE_HOME does not count).
std::filesystem::path historyPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "korrin" / "history";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "state" / "korrin" /
           "history";
  }
  return {};
}

// The line editor writes its prompt first and only then puts the terminal in
// its own mode, keys one at a time and unechoed. A key typed as soon as the
// prompt shows could land in between, in the terminal's line mode: echoed by
// the terminal (a Ctrl-A as "^A", the text twice once the editor reads it),
// and a Ctrl-D taken for an end of line, which the editor then reads as a NUL
// byte, so korrin would not leave. So the terminal is put in that mode here,
// before the editor starts a line; the editor finds it so and keeps the line
// mode it saw at the start as the one to go back to after each line. Signal
// keys stay on: Ctrl-C is read from the signal descriptor.
void takeKeysOneByOne() {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ICANON) == 0) {
    return;
  }
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // TCSADRAIN, as the editor does: what is written is shown first, and what
  // was typed stays to be read.
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &mode);
}

// Whether TERM names a terminal that shows colours: a "dumb" one does not,
// and neither does one that does not say what it is.
bool termShowsColour() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// Where the prompt and the line being typed are shown: the terminal the keys
// come from, as a shell shows them, even where standard output goes to a file
// or a pipe (`korrin > log`); standard output where that is the terminal, or
// where the terminal cannot be opened. Opened once for the session, and left
// open with the line editor, which keeps writing to it.
FILE* promptStream() {
  if (::isatty(STDOUT_FILENO) == 1) {
    return stdout;
  }
  const char* name = ::ttyname(STDIN_FILENO);
  FILE* terminal = name != nullptr ? std::fopen(name, "we") : nullptr;
  return terminal != nullptr ? terminal : stdout;
}

// Ends the prompt's line, so that what follows korrin starts on a line of its
// own.
void endPromptLine(FILE* prompt) {
  if (prompt == stdout) {
    std::cout << '\n';
    return;
  }
  std::fputc('\n', prompt);
  std::fflush(prompt);
}

}  // namespace

std::filesystem::path programFolder(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return self.parent_path();
  }
  return std::filesystem::absolute(argv0, error).parent_path();
}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stdoutShowsColour() {
  return ::isatty(STDOUT_FILENO) == 1 && termShowsColour();
}

bool stderrShowsColour() {
  return ::isatty(STDERR_FILENO) == 1 && termShowsColour();
}

int runInteractive(Console& console, std::string_view banner,
                   const InteractiveOptions& options) {
  // The editor turns keys into characters, and characters back into the
  // line's bytes, by the locale's encoding; korrin's own text is not touched
  // by it.
  std::setlocale(LC_CTYPE, "");
  gCompletingConsole = &console;
  rl_readline_name = "korrin";
  rl_attempted_completion_function = completeWord;
  // The editor's keys come from readKey, which knows of Ctrl-C and of
  // multibyte characters, and of the other signals (kLineSignals): the
  // editor's own handlers are not wanted.
  rl_getc_function = readKey;
  rl_catch_signals = 0;
  FILE* const prompt = promptStream();
  rl_outstream = prompt;
  // The editor takes the terminal's mode as it is now for the one to give back
  // after each line; korrin gives it back too when it leaves.
  gHaveUserMode = ::tcgetattr(STDIN_FILENO, &gUserMode) == 0;
  ::rl_initialize();
  ::rl_add_defun("korrin-line-probe", lineProbe, kLineProbe);

  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t previousMask;
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask);
  const sigset_t whileTyping = lineSignals();
  sigset_t handled = whileTyping;
  sigaddset(&handled, SIGINT);
  gSignalFd = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);

  const HistoryLimits limits;
  History history(options.history ? historyPath() : std::filesystem::path(),
                  limits, std::cerr);
  ::stifle_history(static_cast<int>(limits.entries));
  for (const std::string& entry : history.entries()) {
    ::add_history(entry.c_str());
  }
  std::cout << banner << '\n';
  std::cout.flush();
  int status = 0;
  while (!console.finished()) {
    // A Ctrl-C while a line ran does not throw away the next one.
    if (gSignalFd >= 0) {
      takeSignals();
    }
    gInterrupted = false;
    gCtrlDPending = false;
    gPendingNext = gPendingEnd = 0;
    ::pthread_sigmask(SIG_BLOCK, &whileTyping, nullptr);
    takeKeysOneByOne();
    char* raw = ::readline("korrin> ");
    ::pthread_sigmask(SIG_UNBLOCK, &whileTyping, nullptr);
    if (gReadError != 0) {
      // What was typed before the failure never ended: not run.
      std::free(raw);
      endPromptLine(prompt);
      std::cerr << "korrin: cannot read the terminal: "
                << std::strerror(gReadError) << '\n';
      status = 1;
      break;
    }
    if (gInterrupted) {
      std::free(raw);
      continue;
    }
    if (raw == nullptr) {  // end of input
      endPromptLine(prompt);
      break;
    }
    const std::string line(raw);
    std::free(raw);
    if (line.size() > kLongestLine) {
      std::cerr << "korrin: a line is at most " << kLongestLine
                << " bytes long; this one has " << line.size()
                << ", and was not run\n";
      continue;
    }
    if (history.add(line)) {
      ::add_history(line.c_str());
      // The editor keeps no more than the history does, in bytes too.
      while (static_cast<std::size_t>(history_length) >
             history.entries().size()) {
        // The entry and its line are the caller's to free: this line
        // editor's free_history_entry frees neither.
        HIST_ENTRY* const gone = ::remove_history(0);
        if (gone != nullptr) {
          std::free(const_cast<char*>(gone->line));
          std::free(gone);
        }
      }
    }
    console.execute(line);
    std::cout.flush();
    if (options.output != nullptr && options.output->failed()) {
      status = 1;
      break;
    }
  }

  if (gSignalFd >= 0) {
    takeSignals();
    ::close(gSignalFd);
    gSignalFd = -1;
  }
  giveTerminalBack();
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  gCompletingConsole = nullptr;
  return status;
}

}  // namespace korrin
