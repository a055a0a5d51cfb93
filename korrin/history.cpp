#include "korrin/history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "console/paint.h"

namespace korrin {

namespace {

namespace fs = std::filesystem;

// The first line of a history file; the line editor's own files have it too,
// so a history written by an earlier korrin is read as it was.
constexpr std::string_view kHeader = "_HiStOrY_V2_\n";

// How many links are followed from the history's path, as many as the
// system follows in one path: one more is refused as the system refuses it.
constexpr int kMostLinks = 40;

// Reads up to `count` bytes of `fd` from `offset` into `text`, short only at
// the end of the file. False, with errno, on a read error.
bool readAt(int fd, off_t offset, std::size_t count, std::string& text) {
  text.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, text.data() + got, count - got,
                              offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return true;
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

// Makes the folders of `folder` that are missing, readable by the user alone
// (the history in them is). An empty `folder` is the current one: a bare
// file name has no parent to make, and stat("") would fail.
bool makeFolders(const fs::path& folder) {
  if (folder.empty()) {
    return true;
  }
  fs::path partial;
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

// Follows the symlinks of `path`, as far as they lead: to the file they
// name, which may not exist yet. A link that cannot be read stays as it is;
// opening it then says why. False when more links lead on than the system
// would follow (a loop of them, or too long a chain): `path` is then left at
// the first link not followed.
bool followLinks(fs::path& path) {
  for (int hop = 0;; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
      break;
    }
    if (hop == kMostLinks) {
      return false;
    }
    const fs::path target = fs::read_symlink(path, error);
    if (error) {
      break;
    }
    if (target.is_absolute()) {
      path = target;
      continue;
    }
    // A relative target is taken from the folder the link is in, its own
    // links followed: a ".." in it goes up from where that folder really is,
    // as the system goes, not from the name the path gave it.
    const fs::path folder =
        fs::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
    if (error) {
      break;
    }
    path = folder / target;
  }
  path = path.lexically_normal();
  return true;
}

// What a file that is not a regular one is, for the warning that it is not
// read.
std::string_view kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return "something else";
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

// The body of a history file (what follows its first line) as far as it is
// read: at most the last `most` bytes of the `size` the file has. A window
// that starts inside an entry leaves that entry out. Sets `whole` to whether
// the window took the whole body. False, with errno, on a read error.
bool readBody(int fd, off_t size, std::size_t most, std::string& body,
              bool& whole) {
  const auto length = static_cast<std::size_t>(size) - kHeader.size();
  whole = length <= most;
  if (whole) {
    return readAt(fd, static_cast<off_t>(kHeader.size()), length, body);
  }
  // One byte before the window, to see whether it starts an entry.
  const off_t start = size - static_cast<off_t>(most) - 1;
  if (!readAt(fd, start, most + 1, body)) {
    return false;
  }
  // Where no entry starts in the window, none of it is one; npos + 1 is 0,
  // which would erase nothing.
  const std::size_t end = body.find('\n');
  body.erase(0, end == std::string::npos ? body.size() : end + 1);
  return true;
}

// Each line of `body`, a last one without its line end too: it is what was
// typed.
template <typename Each>
void forEachLine(std::string_view body, Each each) {
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    each(body.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    body.remove_prefix(end + 1);
  }
}

}  // namespace

std::string encodeHistoryEntry(std::string_view entry) {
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

// \ooo, \\ and the other escapes the line editor's own files hold (\n, \t,
// \s, \^X for a control byte, \M-X for a high one).
std::string decodeHistoryEntry(std::string_view line) {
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

History::History(std::filesystem::path path, HistoryLimits limits,
                 std::ostream& warnings)
    : path_(std::move(path)), limits_(limits), warnings_(warnings) {
  if (path_.empty()) {
    return;
  }
  if (!followLinks(path_)) {
    warn("cannot read", ELOOP);
    return;
  }
  load();
}

bool History::add(std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos ||
      (!entries_.empty() && entries_.back() == line)) {
    return false;
  }
  keep(std::string(line));
  if (!path_.empty() && !warned_) {
    save(line);
  }
  return true;
}

// Keeps `entry` as the newest, dropping the oldest past either limit.
void History::keep(std::string entry) {
  entryBytes_ += encodeHistoryEntry(entry).size() + 1;
  entries_.push_back(std::move(entry));
  while (!entries_.empty() && (entries_.size() > limits_.entries ||
                               kHeader.size() + entryBytes_ > limits_.bytes)) {
    entryBytes_ -= encodeHistoryEntry(entries_.front()).size() + 1;
    entries_.pop_front();
  }
}

void History::load() {
  // Not blocking: a FIFO opened for reading would wait for a writer.
  const Descriptor file(
      ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno != ENOENT) {
      cannotOpen("cannot read", errno);
    }
    return;
  }
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0) {
    warn("cannot read", errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    refuse(kindOf(info.st_mode));
    return;
  }
  if (info.st_size == 0) {
    return;  // `: > history` clears it
  }
  std::string header;
  if (!readAt(file.get(), 0, kHeader.size(), header)) {
    warn("cannot read", errno);
    return;
  }
  if (header != kHeader) {
    setAside();
    return;
  }
  std::string body;
  bool whole = false;
  if (!readBody(file.get(), info.st_size, limits_.bytes - kHeader.size(), body,
                whole)) {
    warn("cannot read", errno);
    return;
  }
  forEachLine(
      body, [this](std::string_view line) { keep(decodeHistoryEntry(line)); });
}

// A file that is not a history (a note saved there by mistake, another
// program's) is kept under another name rather than written over.
void History::setAside() {
  std::string aside = path_.string() + ".old";
  for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
    if (n == 100) {
      // Every name is taken, each by a file of the user's: none is written
      // over, and this one stays where it is, unwritten.
      warn("cannot move aside", EEXIST);
      return;
    }
    aside = path_.string() + ".old." + std::to_string(n);
  }
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    warn("cannot move aside", errno);
    return;
  }
  tell("korrin: history " + path_.string() +
       " is not a korrin history (its first line is not " +
       std::string(kHeader.substr(0, kHeader.size() - 1)) + "); moved it to " +
       aside + " and starting a new one");
}

void History::save(std::string_view line) {
  if (!makeFolders(path_.parent_path())) {
    warn("cannot write", errno);
    return;
  }
  // On a file beside it, since the history file is replaced when it is
  // trimmed. Typed lines are the user's own: readable by the user alone.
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
      ::open(path_.c_str(),
             O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file.valid()) {
    cannotOpen("cannot write", errno);
    return;
  }
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0) {
    warn("cannot write", errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    refuse(kindOf(info.st_mode));
    return;
  }
  std::string header;
  if (!readAt(file.get(), 0, kHeader.size(), header)) {
    warn("cannot read", errno);
    return;
  }
  if (info.st_size != 0 && header != kHeader) {
    // Replaced by something else since the start: leave it be.
    warn("cannot write", EINVAL);
    return;
  }
  std::string body;
  bool whole = true;
  if (info.st_size != 0 &&
      !readBody(file.get(), info.st_size, limits_.bytes - kHeader.size(), body,
                whole)) {
    warn("cannot read", errno);
    return;
  }
  std::string added = info.st_size == 0 ? std::string(kHeader) : "";
  if (!body.empty() && body.back() != '\n') {
    added += '\n';  // a line left cut by something else
  }
  added += encodeHistoryEntry(line);
  added += '\n';
  const auto entries =
      static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) +
      static_cast<std::size_t>(std::count(added.begin(), added.end(), '\n')) -
      (info.st_size == 0 ? 1 : 0);
  if (!whole || entries > limits_.entries ||
      static_cast<std::size_t>(info.st_size) + added.size() > limits_.bytes) {
    trim(body + added);
    return;
  }
  if (!writeAll(file.get(), added)) {
    const int error = errno;
    // Nothing half-written stays behind.
    [[maybe_unused]] const int cut = ::ftruncate(file.get(), info.st_size);
    warn("cannot write", error);
  }
}

// Writes the newest entries of `body` (entries each ended by a line end)
// that fit three quarters of each limit to a temporary file, and puts that
// in the history file's place; on any failure the old file stays as it was.
void History::trim(std::string_view body) {
  const std::size_t mostEntries = limits_.entries - limits_.entries / 4;
  const std::size_t mostBytes = limits_.bytes - limits_.bytes / 4;
  std::size_t start = body.size();
  for (std::size_t kept = 0; kept < mostEntries && start > 0; ++kept) {
    const std::size_t before =
        start >= 2 ? body.rfind('\n', start - 2) : std::string_view::npos;
    const std::size_t next = before == std::string_view::npos ? 0 : before + 1;
    if (kHeader.size() + body.size() - next > mostBytes) {
      break;
    }
    start = next;
  }
  std::string trimmed(kHeader);
  trimmed += body.substr(start);
  const std::string temporary =
      path_.string() + ".new." + std::to_string(::getpid());
  const Descriptor file(::open(temporary.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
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

void History::tell(std::string_view text) {
  // The path is a file's name, which may hold anything.
  Painter().writeLine(warnings_, {{text}});
}

void History::warn(std::string_view what, int error) {
  if (!warned_) {
    tell("korrin: history " + std::string(what) + ' ' + path_.string() + ": " +
         std::strerror(error) + "; going on without it");
    warned_ = true;
  }
}

void History::cannotOpen(std::string_view what, int error) {
  // A socket is the one file that is not regular and cannot be opened at
  // all; it is named for what it is, as the others are, rather than by the
  // system's "No such device or address".
  struct stat info = {};
  if (error == ENXIO && ::stat(path_.c_str(), &info) == 0 &&
      S_ISSOCK(info.st_mode)) {
    refuse(kindOf(info.st_mode));
    return;
  }
  warn(what, error);
}

void History::refuse(std::string_view kind) {
  if (!warned_) {
    tell("korrin: history " + path_.string() + " is " + std::string(kind) +
         ", not a regular file; going on without it");
    warned_ = true;
  }
}

}  // namespace korrin
