#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "korrin/terminal.h"

namespace korrin {

namespace {

// At most this many lines are kept, in memory and in the file.
constexpr int kHistoryLength = 1000;

// The completion callbacks of the line editor take no context of their own.
Console* gCompletingConsole = nullptr;
std::vector<std::string> gCandidates;
std::size_t gNextCandidate = 0;

char* nextCandidate(const char* typed, int state) {
  if (state == 0) {
    gNextCandidate = 0;
  }
  const std::string_view prefix(typed);
  while (gNextCandidate < gCandidates.size()) {
    const std::string& candidate = gCandidates[gNextCandidate++];
    if (candidate.starts_with(prefix)) {
      return ::strdup(candidate.c_str());  // the editor frees it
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
// ending korrin with its plugins and match. The signal handler only writes to
// a pipe; the editor's key reader below waits on that pipe beside the
// terminal, so a Ctrl-C that comes between two keys is not missed.
int gInterruptPipe[2] = {-1, -1};
volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int /*signal*/) {
  const int saved = errno;
  gInterrupted = 1;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = ::write(gInterruptPipe[1], &byte, 1);
  errno = saved;
}

void drainInterrupts() {
  char bytes[64];
  while (::read(gInterruptPipe[0], bytes, sizeof bytes) > 0) {
  }
}

// The editor's source of keys. After a Ctrl-C it gives a line end, which
// makes the editor hand back the line; runInteractive drops that line.
int readKey(FILE* stream) {
  const int input = ::fileno(stream);
  for (;;) {
    if (gInterrupted != 0) {
      return '\n';
    }
    pollfd sources[2] = {{input, POLLIN, 0}, {gInterruptPipe[0], POLLIN, 0}};
    if (::poll(sources, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return EOF;
    }
    if ((sources[1].revents & POLLIN) != 0) {
      drainInterrupts();
      continue;
    }
    if (sources[0].revents != 0) {
      unsigned char key = 0;
      const ssize_t count = ::read(input, &key, 1);
      if (count == 1) {
        return key;
      }
      if (count < 0 && errno == EINTR) {
        continue;
      }
      return EOF;
    }
  }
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

// The history file: read at the start, written after every line that joins
// the history. A file that cannot be read or written costs one warning, and
// the console goes on without it.
class HistoryFile {
 public:
  explicit HistoryFile(std::filesystem::path path) : path_(std::move(path)) {
    ::stifle_history(kHistoryLength);
    if (path_.empty()) {
      return;
    }
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
      return;
    }
    if (::read_history(path_.c_str()) != 0) {
      warn("cannot read", errno);
    }
    if (history_length > 0) {
      if (const HIST_ENTRY* last =
              ::history_get(history_base + history_length - 1)) {
        last_ = last->line;
      }
    }
  }

  // Adds `line` unless it is blank or the line before it.
  void add(const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos || line == last_) {
      return;
    }
    last_ = line;
    ::add_history(line.c_str());
    if (path_.empty() || warned_) {
      return;
    }
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    if (error) {
      warn("cannot write", error.value());
      return;
    }
    // Typed lines are the user's own: readable by the user alone.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0) {
      warn("cannot write", errno);
      return;
    }
    ::close(fd);
    if (const int failure = ::write_history(path_.c_str()); failure != 0) {
      warn("cannot write", failure);
    }
  }

 private:
  void warn(const char* what, int error) {
    if (!warned_) {
      std::cerr << "korrin: history " << what << ' ' << path_.string() << ": "
                << std::strerror(error) << "; going on without it\n";
      warned_ = true;
    }
  }

  std::filesystem::path path_;
  std::string last_;
  bool warned_ = false;
};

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

bool stdoutShowsColour() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderrShowsColour() { return ::isatty(STDERR_FILENO) == 1; }

int runInteractive(Console& console, std::string_view banner,
                   const InteractiveOptions& options) {
  gCompletingConsole = &console;
  rl_readline_name = "korrin";
  rl_attempted_completion_function = completeWord;
  // The editor's keys come from readKey, which knows of Ctrl-C. The editor
  // still catches signals itself, to leave the terminal as it found it and to
  // redraw the line after Ctrl-Z and fg; it then passes each signal on to the
  // handler that was there before it, onInterrupt for Ctrl-C.
  rl_getc_function = readKey;

  struct sigaction previous = {};
  const bool piped = ::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (piped) {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);
  }

  HistoryFile history(options.history ? historyPath()
                                      : std::filesystem::path());
  std::cout << banner << '\n';
  while (!console.finished()) {
    // A Ctrl-C while a line ran does not throw away the next one.
    gInterrupted = 0;
    if (piped) {
      drainInterrupts();
    }
    char* raw = ::readline("korrin> ");
    if (gInterrupted != 0) {
      std::free(raw);
      continue;
    }
    if (raw == nullptr) {  // end of input
      std::cout << '\n';
      break;
    }
    const std::string line(raw);
    std::free(raw);
    history.add(line);
    console.execute(line);
    std::cout.flush();
  }

  if (piped) {
    ::sigaction(SIGINT, &previous, nullptr);
    ::close(gInterruptPipe[0]);
    ::close(gInterruptPipe[1]);
  }
  gCompletingConsole = nullptr;
  return 0;
}

}  // namespace korrin
