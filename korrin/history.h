// The interactive prompt's history file: the lines typed, kept from one
// korrin session to the next. POSIX only; the Windows prompt has no history.
//
// The file is the line editor's own format (a first line "_HiStOrY_V2_",
// then one entry a line, blanks, backslashes and control bytes escaped), so
// the editor's own history functions read it entry for entry. Several
// sessions may share it: each appends its own lines under a lock, so none is
// lost whatever the others do.
//
// Only a regular file is read or written; a symlink is followed, and the file
// it points to is the one kept. Whatever goes wrong costs one warning, and the
// session goes on without the file.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace korrin {

// How much history is kept, in memory and in the file.
struct HistoryLimits {
  // At most this many entries.
  std::size_t entries = 1000;
  // And at most this many bytes of file, its first line and line ends
  // counted. Of a bigger file only the last this many bytes are read.
  std::size_t bytes = 256 * 1024;
};

class History {
 public:
  // Reads the history at `path`; with an empty path, keeps the lines of this
  // session in memory only. Warnings go to `warnings`, at most one.
  History(std::filesystem::path path, HistoryLimits limits,
          std::ostream& warnings);

  // Adds `line`, to memory and to the end of the file, unless it is blank
  // or the same as the entry before it; whether it was added. A file past
  // either limit is cut down to three quarters of each, oldest entries
  // first, so that the whole file is rewritten once in many lines, not on
  // every one; an entry that cannot fit those is not kept in the file.
  bool add(std::string_view line);

  // The entries, oldest first, within the limits: those read at the start
  // and those added since.
  const std::deque<std::string>& entries() const { return entries_; }

  // The file written, links followed; empty without one.
  const std::filesystem::path& path() const { return path_; }

 private:
  void load();
  void save(std::string_view line);
  void trim(std::string_view body);
  void keep(std::string entry);
  void setAside();
  // One line to `warnings`, through the painter.
  void tell(std::string_view text);
  void warn(std::string_view what, int error);
  // Says why the history could not be opened, with `error` from open().
  void cannotOpen(std::string_view what, int error);
  void refuse(std::string_view kind);

  std::filesystem::path path_;
  HistoryLimits limits_;
  std::ostream& warnings_;
  std::deque<std::string> entries_;
  std::size_t entryBytes_ = 0;  // of entries_, as lines of the file
  bool warned_ = false;
};

// One entry as a line of the file, without its line end, and back.
std::string encodeHistoryEntry(std::string_view entry);
std::string decodeHistoryEntry(std::string_view line);

}  // namespace korrin
