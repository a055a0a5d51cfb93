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
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "korrin/stdout_watch.h"
#include "korrin/terminal.h"

namespace korrin {

namespace {

// At most this many lines are kept, in memory and in the file.
constexpr std::size_t kHistoryLength = 1000;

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
// ending korrin with its plugins and match. SIGINT is blocked for the whole
// session and read from a signal descriptor, which the key reader below waits
// on beside the terminal. A handler would do worse on two counts: a SIGINT
// that came while an answer was being written to a paused terminal (Ctrl-S)
// would make that write fail, losing the answer and taking standard output
// for broken; and the line editor puts its own handler in while it reads a
// line, which passes SIGINT on by sending it again to the whole process group,
// the shell script that started korrin included. A blocked signal reaches no
// handler and interrupts nothing.
int gInterruptFd = -1;
bool gInterrupted = false;

// Takes every SIGINT that came; whether there was one.
bool takeInterrupts() {
  bool any = false;
  signalfd_siginfo info{};
  while (::read(gInterruptFd, &info, sizeof info) ==
         static_cast<ssize_t>(sizeof info)) {
    any = true;
  }
  return any;
}

// Reads one byte of `input`, waiting for it beside the SIGINTs. -1 at the end
// of input or on an error, -2 on a Ctrl-C.
int readByte(int input) {
  for (;;) {
    if (gInterrupted) {
      return -2;
    }
    pollfd sources[2] = {{input, POLLIN, 0}, {gInterruptFd, POLLIN, 0}};
    const nfds_t count = gInterruptFd >= 0 ? 2 : 1;
    if (::poll(sources, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (count == 2 && (sources[1].revents & POLLIN) != 0) {
      gInterrupted = takeInterrupts();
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

// The editor's source of keys. It takes each value returned as one whole
// character, so the bytes of a multibyte character typed (é is two in UTF-8)
// are gathered here and handed over as the one character they make in the
// locale's encoding; a byte that makes none is handed over as it is. After a
// Ctrl-C it gives a line end, which makes the editor hand back the line;
// runInteractive drops that line.
int readKey(FILE* stream) {
  if (std::exchange(gCtrlDPending, false)) {
    return kCtrlD;
  }
  const int input = ::fileno(stream);
  const int first = readByte(input);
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
  char bytes[4] = {static_cast<char>(first)};
  for (int i = 1; i < length; ++i) {
    const int next = readByte(input);
    if (next == -2) {
      return '\n';
    }
    if (next < 0 || (next & 0xC0) != 0x80) {
      return first;  // not a character: the lead byte alone
    }
    bytes[i] = static_cast<char>(next);
  }
  std::mbstate_t state{};
  wchar_t character = 0;
  const std::size_t used =
      std::mbrtowc(&character, bytes, static_cast<std::size_t>(length), &state);
  if (used != static_cast<std::size_t>(length)) {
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

// The first line of a history file; the line editor's own files have it too,
// so a history written by an earlier korrin is read as it was.
constexpr std::string_view kHistoryHeader = "_HiStOrY_V2_\n";

// One entry as a line of the file: a backslash, blanks, control bytes (a NUL
// and a line end among them) as \ooo in octal, the rest as it is.
std::string encodeEntry(std::string_view entry) {
  std::string line;
  line.reserve(entry.size() + 8);
  for (const char c : entry) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      line += "\\\\";
    } else if (byte <= ' ' || byte == 0x7F) {
      line += '\\';
      line += static_cast<char>('0' + (byte >> 6));
      line += static_cast<char>('0' + ((byte >> 3) & 7));
      line += static_cast<char>('0' + (byte & 7));
    } else {
      line += c;
    }
  }
  return line;
}

// The other way: \ooo, \\ and the other escapes the line editor's own files
// hold (\n, \t, \s, \^X for a control byte, \M-X for a high one).
std::string decodeEntry(std::string_view line) {
  std::string entry;
  entry.reserve(line.size());
  const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      entry += line[i];
      continue;
    }
    const char next = line[++i];
    if (isOctal(next)) {
      int value = 0;
      std::size_t digits = 0;
      while (digits < 3 && i < line.size() && isOctal(line[i])) {
        value = value * 8 + (line[i] - '0');
        ++i;
        ++digits;
      }
      --i;
      entry += static_cast<char>(value & 0xFF);
      continue;
    }
    int high = 0;
    if (next == 'M' && i + 2 < line.size() &&
        (line[i + 1] == '-' || line[i + 1] == '^')) {
      high = 0x80;
      if (line[i + 1] == '-') {
        i += 2;
        entry += static_cast<char>(high | static_cast<unsigned char>(line[i]));
        continue;
      }
      ++i;  // at the ^ of \M^X
    }
    const char code = line[i];
    if (code == '^' && i + 1 < line.size()) {
      const char control = line[++i];
      entry +=
          static_cast<char>(high | (control == '?' ? 0x7F : (control & 0x1F)));
      continue;
    }
    switch (code) {
      case 'n':
        entry += '\n';
        break;
      case 't':
        entry += '\t';
        break;
      case 'r':
        entry += '\r';
        break;
      case 'a':
        entry += '\a';
        break;
      case 'b':
        entry += '\b';
        break;
      case 'f':
        entry += '\f';
        break;
      case 'v':
        entry += '\v';
        break;
      case 's':
        entry += ' ';
        break;
      case 'E':
        entry += '\x1b';
        break;
      default:
        entry += code;
        break;
    }
  }
  return entry;
}

// Reads the whole of `fd`. False, with errno, on a read error.
bool readAll(int fd, std::string& text) {
  char bytes[8192];
  for (;;) {
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count == 0) {
      return true;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.append(bytes, static_cast<std::size_t>(count));
  }
}

// Writes all of `text` to `fd`. False, with errno, when the system took less
// (a short write on a full disk is followed by the write that says why).
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (count == 0) {
      errno = ENOSPC;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// The entries of a history file's text (after its first line). A last line
// without its line end still counts: it is what was typed.
std::vector<std::string> parseEntries(std::string_view text) {
  std::vector<std::string> entries;
  text.remove_prefix(kHistoryHeader.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    entries.push_back(decodeEntry(text.substr(0, end)));
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return entries;
}

// Makes the folders of `folder` that are missing, readable by the user alone
// (the history in them is).
bool makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& piece : folder) {
    partial /= piece;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
  }
  struct stat info = {};
  if (::stat(folder.c_str(), &info) != 0) {
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The history file: read at the start, and each line that joins the history
// added to it at once. Several korrin sessions may share the file: each adds
// its own lines under a lock (on a file beside it, since the history file is
// replaced when it is trimmed), so none is lost whatever the others do.
// Trimming to the limit writes a temporary file and renames it over the old
// one, and a failed append is cut back to where it began, so the file is never
// left cut short mid-entry. Any failure costs one warning, and the console goes
// on without the file.
class HistoryFile {
 public:
  explicit HistoryFile(std::filesystem::path path) : path_(std::move(path)) {
    ::stifle_history(kHistoryLength);
    if (!path_.empty()) {
      load();
    }
  }

  // Adds `line` unless it is blank or the line before it.
  void add(const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos || line == last_) {
      return;
    }
    last_ = line;
    ::add_history(line.c_str());
    if (!path_.empty() && !warned_) {
      save(line);
    }
  }

 private:
  void load() {
    const Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      if (errno != ENOENT) {
        warn("cannot read", errno);
      }
      return;
    }
    std::string text;
    if (!readAll(file.get(), text)) {
      warn("cannot read", errno);
      return;
    }
    if (text.empty()) {
      return;  // `: > history` clears it
    }
    if (!text.starts_with(kHistoryHeader)) {
      setAside();
      return;
    }
    const std::vector<std::string> entries = parseEntries(text);
    const std::size_t first =
        entries.size() > kHistoryLength ? entries.size() - kHistoryLength : 0;
    for (std::size_t i = first; i < entries.size(); ++i) {
      ::add_history(entries[i].c_str());
    }
    if (!entries.empty()) {
      last_ = entries.back();
    }
  }

  // A file that is not a history (a note saved there by mistake, another
  // program's) is kept under another name rather than written over.
  void setAside() {
    std::string aside = path_.string() + ".old";
    for (int n = 2; n < 100 && ::access(aside.c_str(), F_OK) == 0; ++n) {
      aside = path_.string() + ".old." + std::to_string(n);
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
      warn("cannot move aside", errno);
      return;
    }
    std::cerr << "korrin: history " << path_.string()
              << " is not a korrin history (its first line is not "
              << kHistoryHeader.substr(0, kHistoryHeader.size() - 1)
              << "); moved it to " << aside << " and starting a new one\n";
  }

  void save(const std::string& line) {
    if (!makeFolders(path_.parent_path())) {
      warn("cannot write", errno);
      return;
    }
    // Typed lines are the user's own: readable by the user alone.
    const std::string lockPath = path_.string() + ".lock";
    const Descriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) {
      warn("cannot write", errno);
      return;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        warn("cannot lock", errno);
        return;
      }
    }
    const Descriptor file(
        ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!file.valid()) {
      warn("cannot write", errno);
      return;
    }
    std::string text;
    if (!readAll(file.get(), text)) {
      warn("cannot read", errno);
      return;
    }
    if (!text.empty() && !text.starts_with(kHistoryHeader)) {
      // Replaced by something else since the start: leave it be.
      warn("cannot write", EINVAL);
      return;
    }
    std::size_t entries = 0;
    if (!text.empty()) {
      for (std::size_t i = kHistoryHeader.size(); i < text.size(); ++i) {
        if (text[i] == '\n') {
          ++entries;
        }
      }
    }
    std::string added = text.empty() ? std::string(kHistoryHeader) : "";
    if (!text.empty() && text.back() != '\n') {
      added += '\n';  // a line left cut by something else
      ++entries;
    }
    added += encodeEntry(line);
    added += '\n';
    if (entries + 1 > kHistoryLength) {
      trim(text + added);
      return;
    }
    if (!writeAll(file.get(), added)) {
      const int error = errno;
      // Nothing half-written stays behind.
      [[maybe_unused]] const int cut =
          ::ftruncate(file.get(), static_cast<off_t>(text.size()));
      warn("cannot write", error);
    }
  }

  // Writes the last kHistoryLength entries of `text` (a whole history file,
  // each entry ended by a line end) to a temporary file and puts that in the
  // history file's place; on any failure the old file stays as it was.
  void trim(std::string_view text) {
    text.remove_prefix(kHistoryHeader.size());
    std::size_t start = text.size();
    for (std::size_t kept = 0; kept < kHistoryLength && start > 0; ++kept) {
      const std::size_t before =
          start >= 2 ? text.rfind('\n', start - 2) : std::string_view::npos;
      start = before == std::string_view::npos ? 0 : before + 1;
    }
    std::string trimmed(kHistoryHeader);
    trimmed += text.substr(start);
    const std::string temporary =
        path_.string() + ".new." + std::to_string(::getpid());
    const Descriptor file(::open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid()) {
      warn("cannot write", errno);
      return;
    }
    if (!writeAll(file.get(), trimmed) || ::fsync(file.get()) != 0 ||
        ::rename(temporary.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      warn("cannot write", error);
    }
  }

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
  // multibyte characters.
  rl_getc_function = readKey;
  // The editor takes the terminal's mode as it is now for the one to give back
  // after each line; korrin gives it back too when it leaves.
  termios userMode{};
  const bool haveUserMode = ::tcgetattr(STDIN_FILENO, &userMode) == 0;
  ::rl_initialize();
  ::rl_add_defun("korrin-line-probe", lineProbe, kLineProbe);

  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t previousMask;
  ::pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask);
  gInterruptFd = ::signalfd(-1, &interrupt, SFD_NONBLOCK | SFD_CLOEXEC);

  HistoryFile history(options.history ? historyPath()
                                      : std::filesystem::path());
  std::cout << banner << '\n';
  int status = 0;
  while (!console.finished()) {
    // A Ctrl-C while a line ran does not throw away the next one.
    if (gInterruptFd >= 0) {
      takeInterrupts();
    }
    gInterrupted = false;
    gCtrlDPending = false;
    takeKeysOneByOne();
    char* raw = ::readline("korrin> ");
    if (gInterrupted) {
      std::free(raw);
      continue;
    }
    if (raw == nullptr) {  // end of input
      std::cout << '\n';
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
    history.add(line);
    console.execute(line);
    std::cout.flush();
    if (options.output != nullptr && options.output->failed()) {
      status = 1;
      break;
    }
  }

  if (gInterruptFd >= 0) {
    takeInterrupts();
    ::close(gInterruptFd);
    gInterruptFd = -1;
  }
  if (haveUserMode) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &userMode);
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  gCompletingConsole = nullptr;
  return status;
}

}  // namespace korrin
