// The prompt's history file, driven without a terminal: what it reads, what it
// refuses, how it stays within its limits, and that the line editor's own
// history functions read what it writes, entry for entry.
#include "korrin/history.h"

#include <editline/readline.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/failing_calls.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using korrin::History;
using korrin::HistoryLimits;
using korrin::test::Call;

constexpr std::string_view kHeader = "_HiStOrY_V2_\n";

// The entries of the history file at `path` as the line editor reads them.
std::vector<std::string> editorEntries(const fs::path& path) {
  ::clear_history();
  ::unstifle_history();
  EXPECT_EQ(::read_history(path.c_str()), 0) << path;
  std::vector<std::string> entries;
  for (int i = 0; i < history_length; ++i) {
    entries.emplace_back(::history_get(history_base + i)->line);
  }
  return entries;
}

std::vector<std::string> asVector(const std::deque<std::string>& entries) {
  return {entries.begin(), entries.end()};
}

// How many entries the file at `path` holds: its lines, less its first.
std::size_t linesIn(const fs::path& path) {
  const std::string text = korrin::test::readFile(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) -
         1;
}

std::string repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

ino_t inodeOf(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class HistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(testing::TempDir()) /
              ("korrin_history_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path file() const { return folder_ / "history"; }

  void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path folder_;
  std::ostringstream warnings_;
};

// What korrin writes the line editor reads back, and the other way, every
// byte of each entry kept.
TEST_F(HistoryTest, TheLineEditorReadsItEntryForEntry) {
  const std::vector<std::string> entries = {
      "status",
      "map café",
      "say  two  blanks ",
      "back\\slash \\040 not an escape",
      "tab\there",
      std::string("bell\a and escape \x1b[31m"),
      "ünïcödé 🙂",
  };
  {
    History history(file(), {}, warnings_);
    for (const std::string& entry : entries) {
      EXPECT_TRUE(history.add(entry)) << entry;
    }
  }
  EXPECT_EQ(editorEntries(file()), entries);
  EXPECT_EQ(warnings_.str(), "");

  // Written by the editor, read by korrin.
  const fs::path theirs = folder_ / "theirs";
  ::clear_history();
  for (const std::string& entry : entries) {
    ::add_history(entry.c_str());
  }
  ASSERT_EQ(::write_history(theirs.c_str()), 0);
  const History history(theirs, {}, warnings_);
  EXPECT_EQ(asVector(history.entries()), entries);
}

// Every escape the line editor's own files may hold reads back as the byte
// it stands for; what escapes nothing is itself.
TEST(HistoryEntry, DecodesTheLineEditorsEscapes) {
  const struct {
    std::string line;
    std::string entry;
  } cases[] = {
      {"plain", "plain"},
      {"a\\040b", "a b"},
      {"\\1x", "\x01x"},
      {"\\1018", "A8"},  // three octal digits at most
      {"\\1011", "A1"},  // a fourth is a character of its own
      {"a\\12", "a\n"},  // fewer at the end of the line
      {"a\\sb", "a b"},
      {"\\n\\t\\r\\a\\b\\f\\v", "\n\t\r\a\b\f\v"},
      {"\\E[31m", "\x1b[31m"},
      {"\\^A\\^Z\\^?", std::string("\x01\x1a\x7f")},
      {"\\M-a", "\xe1"},
      {"\\M^A", "\x81"},
      {"\\M", "M"},
      {"\\M-", "M-"},
      {"\\\\", "\\"},
      {"\\q", "q"},
      {"\\^", "^"},
      {"end\\", "end\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::decodeHistoryEntry(c.line), c.entry) << c.line;
  }
}

// Blanks, backslashes and control bytes are written as the line editor
// writes them; the rest, UTF-8 included, as it is.
TEST(HistoryEntry, EncodesBlanksBackslashesAndControlBytes) {
  const struct {
    std::string entry;
    std::string line;
  } cases[] = {
      {"map café", "map\\040café"},
      {"a\\b", "a\\\\b"},
      {std::string("\0\n\x1f\x7f", 4), "\\000\\012\\037\\177"},
      {"~!\"", "~!\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::encodeHistoryEntry(c.entry), c.line) << c.line;
    EXPECT_EQ(korrin::decodeHistoryEntry(c.line), c.entry) << c.line;
  }
}

TEST_F(HistoryTest, BlankLinesAndRepeatsAreNotAdded) {
  History history(file(), {}, warnings_);
  EXPECT_TRUE(history.add("status"));
  EXPECT_FALSE(history.add("status"));
  EXPECT_FALSE(history.add(" \t "));
  EXPECT_FALSE(history.add(""));
  EXPECT_TRUE(history.add("trace"));
  EXPECT_TRUE(history.add("status"));
  EXPECT_EQ(asVector(history.entries()),
            (std::vector<std::string>{"status", "trace", "status"}));
  EXPECT_EQ(korrin::test::readFile(file()),
            std::string(kHeader) + "status\ntrace\nstatus\n");
}

// A Unix socket bound at `path`, left there when it is closed.
void makeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path) << path;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address),
      0)
      << std::strerror(errno);
  ::close(fd);
}

// Only a regular file is read or written: anything else would block (a FIFO
// with no writer) or never end (a device), and is refused once with what it
// is, whether it was there at the start or came since.
TEST_F(HistoryTest, WhatIsNotARegularFileIsRefusedOnce) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    const char* kind;
    bool sinceTheStart = false;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "a FIFO"},
      {"a link to an endless device",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
       "a device"},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); },
       "a folder"},
      {"a FIFO made since the start",
       [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "a FIFO", true},
      {"a socket", makeSocket, "a socket"},
      {"a socket made since the start", makeSocket, "a socket", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file());
    if (!c.sinceTheStart) {
      c.make(file());
    }
    std::ostringstream warnings;
    History history(file(), {}, warnings);
    EXPECT_TRUE(history.entries().empty());
    if (c.sinceTheStart) {
      c.make(file());
    }
    EXPECT_TRUE(history.add("status"));
    EXPECT_TRUE(history.add("trace"));
    // Kept for this session all the same.
    EXPECT_EQ(history.entries().size(), 2U);
    const std::string expected = "korrin: history " + history.path().string() +
                                 " is " + c.kind +
                                 ", not a regular file; going on without it\n";
    EXPECT_EQ(warnings.str(), expected);
  }
}

// The limits hold in bytes as in entries, whatever the file held before:
// of a big file only its tail is read, and the first line added cuts it down.
TEST_F(HistoryTest, BigFilesAreReadByTheirTailAndCutDown) {
  const HistoryLimits limits{.entries = 10, .bytes = 100};
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> read;  // what the history holds at the start
  };
  std::string many;
  for (int i = 0; i < 30; ++i) {
    many += "line" + std::to_string(i) + "\n";
  }
  const Case cases[] = {
      {"more entries than the limit",
       many,
       {"line20", "line21", "line22", "line23", "line24", "line25", "line26",
        "line27", "line28", "line29"}},
      {"a last entry bigger than the limit",
       "small\n" + std::string(5000, 'x') + "\n",
       {}},
      {"one entry too many bytes before the last",
       std::string(90, 'y') + "\nlast\n",
       {"last"}},
      {"no line end at the end", "first\nsecond", {"first", "second"}},
      // 92 bytes, of which the last 87 are read: from the first b.
      {"an entry that starts where the window does",
       "aaaa\n" + std::string(40, 'b') + "\n" + std::string(45, 'c') + "\n",
       {std::string(40, 'b'), std::string(45, 'c')}},
      {"more entries than the limit, no line end at the end",
       many.substr(0, many.size() - 1),
       {"line20", "line21", "line22", "line23", "line24", "line25", "line26",
        "line27", "line28", "line29"}},
      // Its tail, read alone, would fit: each \M-a is one byte.
      // 94 bytes: the window cuts the first entry, which would fit in
      // memory once read, and is left out all the same.
      {"an entry cut by the window, shorter once read",
       repeat("\\M-a", 22) + "\nlast\n",
       {"last"}},
      {"a last entry bigger than the limit, with no line end",
       "small\n" + repeat("\\M-a", 50),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(file(), std::string(kHeader) + c.body);
    History history(file(), limits, warnings_);
    EXPECT_EQ(asVector(history.entries()), c.read);
    ASSERT_TRUE(history.add("new"));
    EXPECT_EQ(history.entries().back(), "new");
    EXPECT_LE(history.entries().size(), limits.entries);
    EXPECT_LE(fs::file_size(file()), limits.bytes);
    EXPECT_LE(linesIn(file()), limits.entries);
    const std::vector<std::string> saved = editorEntries(file());
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), "new");
  }
  EXPECT_EQ(warnings_.str(), "");
}

// A full history is cut down to three quarters of its limit, so that the
// file is rewritten (a new file renamed over it) once in a quarter of the
// limit's lines, and appended to in between.
TEST_F(HistoryTest, AFullHistoryIsCutToALowerMark) {
  const HistoryLimits limits{.entries = 8, .bytes = 4096};
  History history(file(), limits, warnings_);
  ASSERT_TRUE(history.add("entry0"));
  ino_t inode = inodeOf(file());
  std::vector<int> rewrites;
  for (int i = 1; i < 30; ++i) {
    const std::size_t before = linesIn(file());
    ASSERT_TRUE(history.add("entry" + std::to_string(i)));
    const std::size_t after = linesIn(file());
    if (inodeOf(file()) != inode) {
      inode = inodeOf(file());
      rewrites.push_back(i);
      EXPECT_EQ(before, limits.entries) << i;
      EXPECT_EQ(after, 6U) << i;
    } else {
      EXPECT_EQ(after, before + 1) << i;
    }
  }
  EXPECT_EQ(rewrites, (std::vector<int>{8, 11, 14, 17, 20, 23, 26, 29}));
  const std::vector<std::string> saved = editorEntries(file());
  EXPECT_EQ(saved.front(), "entry24");
  EXPECT_EQ(saved.back(), "entry29");
  EXPECT_EQ(history.entries().size(), limits.entries);
  EXPECT_EQ(history.entries().front(), "entry22");
}

// A write the disk does not take, here past a limit on the size of a file
// (as a full disk would refuse it, without needing one): the file is left as
// it was, whether the line was to be appended or the history cut down and
// written anew, nothing is left beside it, and it costs one warning.
TEST_F(HistoryTest, AWriteThatDoesNotFitCutsNothingAndWarnsOnce) {
  struct Case {
    const char* name;
    HistoryLimits limits;
  };
  const Case cases[] = {
      {"an append", {}},
      {"a cut", {.entries = 2, .bytes = 256 * 1024}},
  };
  const std::string before = std::string(kHeader) + std::string(2000, 'a') +
                             "\n" + std::string(2000, 'b') + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write(file(), before);
    std::ostringstream warnings;
    History history(file(), c.limits, warnings);
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;  // smaller than the file, and than its cut
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_TRUE(history.add("status"));
    EXPECT_TRUE(history.add("trace"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(korrin::test::readFile(file()), before);
    EXPECT_EQ(warnings.str(), "korrin: history cannot write " +
                                  history.path().string() +
                                  ": File too large; going on without it\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"history", "history.lock"}));
    EXPECT_EQ(history.entries().back(), "trace");  // kept for the session
  }
}

// The names a foreign file may be moved aside to, history.old and then
// history.old.2 to history.old.`last`.
std::vector<std::string> asideNames(int last) {
  std::vector<std::string> names = {"history.old"};
  for (int n = 2; n <= last; ++n) {
    names.push_back("history.old." + std::to_string(n));
  }
  return names;
}

// A file that is no history is moved aside, under the first name free.
TEST_F(HistoryTest, AForeignFileIsMovedAsideUnderAFreeName) {
  struct Case {
    std::vector<std::string> taken;
    std::string aside;
  };
  const Case cases[] = {
      {asideNames(1), "history.old.2"},
      {asideNames(2), "history.old.3"},
      {asideNames(98), "history.old.99"},  // the last name there is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aside);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const std::string& name : c.taken) {
      write(folder_ / name, "an older one\n");
    }
    write(file(), "notes of mine\n");
    std::ostringstream warnings;
    History history(file(), {}, warnings);
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(korrin::test::readFile(folder_ / c.aside), "notes of mine\n");
    for (const std::string& name : c.taken) {
      EXPECT_EQ(korrin::test::readFile(folder_ / name), "an older one\n");
    }
    EXPECT_EQ(warnings.str(),
              "korrin: history " + file().string() +
                  " is not a korrin history (its first line is not "
                  "_HiStOrY_V2_); moved it to " +
                  (folder_ / c.aside).string() + " and starting a new one\n");
    EXPECT_TRUE(history.add("status"));
    EXPECT_EQ(korrin::test::readFile(file()),
              std::string(kHeader) + "status\n");
  }
}

// With every name for it taken, a foreign file is left where it is and no
// older one is written over: one warning, and the session goes on without
// the file.
TEST_F(HistoryTest, AForeignFileStaysWhenNoNameIsFree) {
  const std::vector<std::string> taken = asideNames(99);
  for (const std::string& name : taken) {
    write(folder_ / name, "an older one: " + name + "\n");
  }
  write(file(), "notes of mine\n");
  History history(file(), {}, warnings_);
  EXPECT_TRUE(history.entries().empty());
  EXPECT_EQ(warnings_.str(), "korrin: history cannot move aside " +
                                 file().string() +
                                 ": File exists; going on without it\n");
  EXPECT_TRUE(history.add("status"));
  EXPECT_EQ(asVector(history.entries()), std::vector<std::string>{"status"});
  EXPECT_EQ(korrin::test::readFile(file()), "notes of mine\n");
  for (const std::string& name : taken) {
    EXPECT_EQ(korrin::test::readFile(folder_ / name),
              "an older one: " + name + "\n");
  }
  EXPECT_FALSE(fs::exists(folder_ / "history.old.100"));
  // Nothing else made beside them, not even the lock.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(folder_), fs::directory_iterator()),
      static_cast<std::ptrdiff_t>(taken.size() + 1));
}

// Blank lines a user left in the file by hand are lines as any other: a cut
// keeps the newest lines, blank ones among them, and counts each as one, so
// the line editor reads the cut file entry for entry as it was. The last two
// cases start with blanks, under an entry too big for the byte limit, left
// out of what is read.
TEST_F(HistoryTest, ACutKeepsBlankLinesAsLines) {
  struct Case {
    const char* name;
    HistoryLimits limits;
    std::string body;
    std::vector<std::string> saved;  // once "new" is added
  };
  const std::string big = std::string(5000, 'x') + "\n";
  const Case cases[] = {
      {"blanks among the entries, past the entry limit",
       {.entries = 8, .bytes = 4096},
       "a\nb\nc\n\n\nd\n\ne\n",
       {"", "", "d", "", "e", "new"}},
      {"blanks first, all of them kept",
       {.entries = 1000, .bytes = 100},
       big + "\n\nb\n\nc\n",
       {"", "", "b", "", "c", "new"}},
      {"blanks first, all but one kept",
       {.entries = 4, .bytes = 100},
       big + "\n\nb\n",
       {"", "b", "new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(file(), std::string(kHeader) + c.body);
    History history(file(), c.limits, warnings_);
    ASSERT_TRUE(history.add("new"));
    std::string expected(kHeader);
    for (const std::string& line : c.saved) {
      expected += line + "\n";
    }
    EXPECT_EQ(korrin::test::readFile(file()), expected);
    EXPECT_EQ(editorEntries(file()), c.saved);
  }
  EXPECT_EQ(warnings_.str(), "");
}

// The byte limit cuts as the entry limit does: down to three quarters of it.
TEST_F(HistoryTest, TheByteLimitCutsToALowerMarkToo) {
  const HistoryLimits limits{.entries = 100, .bytes = 100};
  History history(file(), limits, warnings_);
  for (char c = 'a'; c <= 'e'; ++c) {
    ASSERT_TRUE(history.add(std::string(20, c)));
  }
  // Four entries of 21 bytes fit 100 with the first line; the fifth does
  // not, and of the five the two newest fit 75.
  EXPECT_EQ(korrin::test::readFile(file()), std::string(kHeader) +
                                                std::string(20, 'd') + "\n" +
                                                std::string(20, 'e') + "\n");
  EXPECT_EQ(history.entries().size(), 4U);
  EXPECT_EQ(history.entries().front(), std::string(20, 'b'));
  // In memory the limit holds however many entries it has dropped: still
  // the newest four, and no fifth.
  for (char c = 'f'; c <= 'z'; ++c) {
    ASSERT_TRUE(history.add(std::string(20, c)));
    ASSERT_EQ(history.entries().size(), 4U) << c;
    EXPECT_EQ(history.entries().front(), std::string(20, c - 3));
  }
}

// A chain of links is followed as far as the system follows one in a path,
// forty links, and one more is refused with the system's own reason.
TEST_F(HistoryTest, AChainOfLinksIsFollowedAsFarAsTheSystemGoes) {
  const struct {
    int links;
    bool followed;
  } cases[] = {{40, true}, {41, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.links) + " links");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path real = folder_ / "real";
    const std::string before = std::string(kHeader) + "status\n";
    write(real, before);
    // history -> link1 -> ... -> real, each by its bare name.
    fs::path link = file();
    for (int i = 1; i < c.links; ++i) {
      const std::string next = "link" + std::to_string(i);
      fs::create_symlink(next, link);
      link = folder_ / next;
    }
    fs::create_symlink("real", link);
    // The system's own rule, which korrin's is to match.
    ASSERT_EQ(std::ifstream(file()).is_open(), c.followed);
    std::ostringstream warnings;
    History history(file(), {}, warnings);
    EXPECT_TRUE(history.add("trace"));
    if (c.followed) {
      EXPECT_EQ(history.path(), real);
      EXPECT_EQ(editorEntries(real),
                (std::vector<std::string>{"status", "trace"}));
      EXPECT_EQ(warnings.str(), "");
    } else {
      EXPECT_EQ(asVector(history.entries()), std::vector<std::string>{"trace"});
      EXPECT_EQ(korrin::test::readFile(real), before);
      EXPECT_EQ(warnings.str(),
                "korrin: history cannot read " + history.path().string() +
                    ": Too many levels of symbolic links; going on without "
                    "it\n");
    }
    EXPECT_TRUE(fs::is_symlink(file()));
  }
}

// A history that is a link stays one: what it points to is written, even
// when the history is cut down, whether the link is named by a whole path
// or by its bare name in the folder korrin runs in, and whether it points
// by a relative path or a whole one.
TEST_F(HistoryTest, ALinkIsKeptAndWhatItPointsToWritten) {
  const HistoryLimits limits{.entries = 4, .bytes = 4096};
  const fs::path before = fs::current_path();
  const struct {
    const char* name;
    bool bare;
    bool toAWholePath;
  } cases[] = {
      {"named by a whole path", false, false},
      {"named by its bare name", true, false},
      {"pointing by a whole path", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "elsewhere");
    const fs::path target = folder_ / "elsewhere" / "real";
    fs::create_symlink(c.toAWholePath ? target : fs::path("elsewhere/real"),
                       file());
    fs::current_path(folder_);
    const fs::path name = c.bare ? fs::path("history") : file();
    {
      History history(name, limits, warnings_);
      EXPECT_EQ(history.path(), target);
      for (const char* line : {"a", "b", "c", "d", "e", "f"}) {
        ASSERT_TRUE(history.add(line));
      }
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    // Cut to three at "e", then "f" added.
    const std::vector<std::string> kept = {"c", "d", "e", "f"};
    EXPECT_EQ(editorEntries(target), kept);
    const History again(name, limits, warnings_);
    EXPECT_EQ(asVector(again.entries()), kept);
    fs::current_path(before);
  }
  EXPECT_EQ(warnings_.str(), "");
}

// A link's "..", under a folder that is a link itself, leads where the
// system takes it: up from the folder the link is in, not from the link's
// name for it. Each part of the path is here a link the user might have.
TEST_F(HistoryTest, ALinkUpFromALinkedFolderLeadsWhereTheSystemGoes) {
  fs::create_directories(folder_ / "dotfiles" / "state");
  fs::create_directories(folder_ / "dotfiles" / "saved");
  fs::create_symlink("dotfiles/state", folder_ / "state");
  // In dotfiles/state, so ../saved is dotfiles/saved.
  fs::create_symlink("../saved/history", folder_ / "state" / "history");
  const fs::path real = folder_ / "dotfiles" / "saved" / "history";
  write(real, std::string(kHeader) + "status\n");
  {
    History history(folder_ / "state" / "history", {}, warnings_);
    EXPECT_EQ(asVector(history.entries()), std::vector<std::string>{"status"});
    EXPECT_TRUE(history.add("trace"));
    // Named plainly, as its warnings would name it: no ".." left in it.
    EXPECT_EQ(history.path(), fs::canonical(real));
  }
  EXPECT_EQ(editorEntries(real), (std::vector<std::string>{"status", "trace"}));
  EXPECT_FALSE(fs::exists(folder_ / "saved"));
  EXPECT_EQ(warnings_.str(), "");
}

// Two sessions on one file: each one's lines are kept, in the order typed,
// through the cuts either of them makes.
TEST_F(HistoryTest, TwoSessionsShareOneFile) {
  const HistoryLimits limits{.entries = 8, .bytes = 4096};
  History first(file(), limits, warnings_);
  History second(file(), limits, warnings_);
  std::vector<std::string> typed;
  for (int i = 0; i < 20; ++i) {
    const std::string line =
        (i % 2 == 0 ? "first " : "second ") + std::to_string(i);
    ASSERT_TRUE((i % 2 == 0 ? first : second).add(line));
    typed.push_back(line);
    const std::vector<std::string> saved = editorEntries(file());
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(std::equal(saved.rbegin(), saved.rend(), typed.rbegin())) << i;
  }
  EXPECT_EQ(warnings_.str(), "");
}

// What fails, and when: at the start, when a line is appended, when the
// history is cut down and written anew, or when a foreign file is moved
// aside.
enum class Moment { Start, Append, Cut, SetAside };

// A system call that fails costs one warning that names what was being done
// and the system's reason; the file stays as it was, nothing is left beside
// it, and the session goes on without the file.
TEST_F(HistoryTest, AFailingCallLeavesTheFileAndWarnsOnce) {
  struct Case {
    const char* name;
    Moment moment;
    Call call;
    int skip;
    int error;  // 0: a write that takes nothing, as on a full disk
    const char* what;
    // Less than the file's 26 bytes: only its tail is read.
    std::size_t bytes = 4096;
  };
  const Case cases[] = {
      {"fstat at the start", Moment::Start, Call::Fstat, 0, EIO, "cannot read"},
      {"its first line unread", Moment::Start, Call::Pread, 0, EIO,
       "cannot read"},
      {"its entries unread", Moment::Start, Call::Pread, 1, EIO, "cannot read"},
      {"its tail unread", Moment::Start, Call::Pread, 1, EIO, "cannot read",
       24},
      {"a folder not made", Moment::Append, Call::Mkdir, 0, EACCES,
       "cannot write"},
      {"the folder not seen", Moment::Append, Call::Stat, 0, EIO,
       "cannot write"},
      {"no lock", Moment::Append, Call::Flock, 0, ENOLCK, "cannot lock"},
      {"fstat at an append", Moment::Append, Call::Fstat, 0, EIO,
       "cannot write"},
      {"first line unread at an append", Moment::Append, Call::Pread, 0, EIO,
       "cannot read"},
      {"entries unread at an append", Moment::Append, Call::Pread, 1, EIO,
       "cannot read"},
      {"the tail unread at an append", Moment::Append, Call::Pread, 1, EIO,
       "cannot read", 24},
      {"an append refused", Moment::Append, Call::Write, 0, EIO,
       "cannot write"},
      {"an append taking nothing", Moment::Append, Call::Write, 0, 0,
       "cannot write"},
      {"the cut not written", Moment::Cut, Call::Write, 0, EIO, "cannot write"},
      {"the cut not synced", Moment::Cut, Call::Fsync, 0, EIO, "cannot write"},
      {"the cut not renamed", Moment::Cut, Call::Rename, 0, EXDEV,
       "cannot write"},
      {"a foreign file kept in place", Moment::SetAside, Call::Rename, 0,
       EACCES, "cannot move aside"},
  };
  const std::string history = std::string(kHeader) + "status\ntrace\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string before =
        c.moment == Moment::SetAside ? "a note\n" : history;
    write(file(), before);
    std::ostringstream warnings;
    const HistoryLimits limits{.entries = c.moment == Moment::Cut ? 2U : 10U,
                               .bytes = c.bytes};
    if (c.moment == Moment::Start || c.moment == Moment::SetAside) {
      korrin::test::failCall(c.call, c.error, c.skip);
    }
    History kept(file(), limits, warnings);
    if (c.moment == Moment::Append || c.moment == Moment::Cut) {
      korrin::test::failCall(c.call, c.error, c.skip);
    }
    EXPECT_TRUE(kept.add("map"));
    EXPECT_FALSE(korrin::test::failurePending());
    korrin::test::clearFailures();
    EXPECT_TRUE(kept.add("goal"));  // kept for the session only
    EXPECT_EQ(kept.entries().back(), "goal");
    EXPECT_EQ(korrin::test::readFile(file()), before);
    const char* const reason =
        c.error == 0 ? std::strerror(ENOSPC) : std::strerror(c.error);
    EXPECT_EQ(warnings.str(), "korrin: history " + std::string(c.what) + ' ' +
                                  kept.path().string() + ": " + reason +
                                  "; going on without it\n");
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "history" || name == "history.lock") << name;
    }
  }
}

// A call a signal interrupted is made again, and a read or a write that
// took less than asked is followed by another: nothing is lost and nothing
// is said.
TEST_F(HistoryTest, AnInterruptedOrShortCallIsMadeAgain) {
  using korrin::test::kShort;
  struct Case {
    const char* name;
    Moment moment;
    Call call;
    int skip;
    int error;
  };
  const Case cases[] = {
      {"reading at the start", Moment::Start, Call::Pread, 1, EINTR},
      {"a short read of the first line", Moment::Start, Call::Pread, 0, kShort},
      {"a short read at the start", Moment::Start, Call::Pread, 1, kShort},
      {"locking", Moment::Append, Call::Flock, 0, EINTR},
      {"reading at an append", Moment::Append, Call::Pread, 1, EINTR},
      {"appending", Moment::Append, Call::Write, 0, EINTR},
      {"a short append", Moment::Append, Call::Write, 0, kShort},
      {"writing the cut", Moment::Cut, Call::Write, 0, EINTR},
      {"a short write of the cut", Moment::Cut, Call::Write, 0, kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write(file(), std::string(kHeader) + "status\ntrace\n");
    std::ostringstream warnings;
    const HistoryLimits limits{.entries = c.moment == Moment::Cut ? 2U : 10U,
                               .bytes = 4096};
    if (c.moment == Moment::Start) {
      korrin::test::failCall(c.call, c.error, c.skip);
    }
    History kept(file(), limits, warnings);
    if (c.moment != Moment::Start) {
      korrin::test::failCall(c.call, c.error, c.skip);
    }
    EXPECT_TRUE(kept.add("map"));
    EXPECT_FALSE(korrin::test::failurePending());
    korrin::test::clearFailures();
    // A limit of two entries: the cut keeps the newest two, within it.
    const std::vector<std::string> saved =
        c.moment == Moment::Cut
            ? std::vector<std::string>{"trace", "map"}
            : std::vector<std::string>{"status", "trace", "map"};
    EXPECT_EQ(asVector(kept.entries()), saved);
    EXPECT_EQ(editorEntries(file()), saved);
    EXPECT_EQ(warnings.str(), "");
  }
}

// Each limit at its edge: a file of three entries of 21 bytes (76 bytes with
// the first line) read, then a fourth entry added. What is read and kept
// fits the limits; a file past one is cut to three quarters of it.
TEST_F(HistoryTest, EachLimitHoldsAtItsEdge) {
  struct Case {
    HistoryLimits limits;
    std::size_t read;    // entries read from the file
    std::size_t kept;    // entries once the fourth is added
    std::size_t inFile;  // entries in the file then
  };
  const Case cases[] = {
      {{.entries = 100, .bytes = 97}, 3, 4, 4},  // the fourth fits exactly
      {{.entries = 100, .bytes = 96}, 3, 3, 2},  // it does not: cut to 72
      {{.entries = 100, .bytes = 76}, 3, 3, 2},  // the file fits exactly
      {{.entries = 100, .bytes = 75}, 2, 2, 2},  // it does not: its tail read
      {{.entries = 100, .bytes = 73}, 2, 2, 2},  // two fit the cut's 55
      {{.entries = 100, .bytes = 72}, 2, 2, 1},  // and not its 54
      {{.entries = 4, .bytes = 4096}, 3, 4, 4},
      {{.entries = 3, .bytes = 4096}, 3, 3, 3},
      {{.entries = 2, .bytes = 4096}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limits.entries) + " entries, " +
                 std::to_string(c.limits.bytes) + " bytes");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write(file(), std::string(kHeader) + std::string(20, 'a') + "\n" +
                      std::string(20, 'b') + "\n" + std::string(20, 'c') +
                      "\n");
    History history(file(), c.limits, warnings_);
    EXPECT_EQ(history.entries().size(), c.read);
    ASSERT_TRUE(history.add(std::string(20, 'd')));
    EXPECT_EQ(history.entries().size(), c.kept);
    EXPECT_EQ(linesIn(file()), c.inFile);
    EXPECT_EQ(editorEntries(file()).back(), std::string(20, 'd'));
  }
  EXPECT_EQ(warnings_.str(), "");
}

// The folders of a history that are missing are made, readable by the user
// alone as the file is, whether its path is absolute or relative (to a
// relative home, or the folder korrin runs in).
TEST_F(HistoryTest, MissingFoldersAreMadeForTheUserAlone) {
  struct Case {
    fs::path history;  // within the test's folder
    bool relative;
    std::vector<fs::path> made;
  };
  const Case cases[] = {
      {"state/korrin/history", false, {"state", "state/korrin"}},
      {"state/korrin/history", true, {"state", "state/korrin"}},
      {"history", true, {}},
  };
  const fs::path before = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history.string() + (c.relative ? ", relative" : ""));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
    std::ostringstream warnings;
    {
      History history(c.relative ? c.history : folder_ / c.history, {},
                      warnings);
      EXPECT_TRUE(history.add("status"));
    }
    fs::current_path(before);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(editorEntries(folder_ / c.history),
              std::vector<std::string>{"status"});
    for (const fs::path& made : c.made) {
      EXPECT_EQ(fs::status(folder_ / made).permissions() & fs::perms::all,
                fs::perms::owner_all)
          << made;
    }
    EXPECT_EQ(fs::status(folder_ / c.history).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The first line added makes the file: its first line, then the entry, if
// the entry fits the limits at all. Neither limit counts that first line as
// an entry, however small the limits.
TEST_F(HistoryTest, ANewFileHoldsItsFirstLineAndTheEntry) {
  struct Case {
    HistoryLimits limits;
    std::vector<std::string> saved;
  };
  const Case cases[] = {
      {{}, {"status"}},
      {{.entries = 1}, {"status"}},
      {{.entries = 2}, {"status"}},
      {{.entries = 1000, .bytes = 20}, {"status"}},  // just fits
      {{.entries = 1000, .bytes = 19}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limits.entries) + " entries, " +
                 std::to_string(c.limits.bytes) + " bytes");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    History history(file(), c.limits, warnings_);
    EXPECT_TRUE(history.add("status"));
    std::string expected(kHeader);
    for (const std::string& entry : c.saved) {
      expected += entry + "\n";
    }
    EXPECT_EQ(korrin::test::readFile(file()), expected);
    EXPECT_EQ(editorEntries(file()), c.saved);
    EXPECT_EQ(asVector(history.entries()), c.saved);
  }
  EXPECT_EQ(warnings_.str(), "");
}

// Unless told otherwise, a history keeps a thousand entries and 256 KiB of
// file, its first line and line ends counted: of 512-byte lines, 511.
TEST_F(HistoryTest, TheLimitsAreAThousandEntriesAnd256KiB) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t length;  // of each, its line end counted
    std::size_t read;
  };
  const Case cases[] = {
      {"short lines", 1100, 8, 1000},
      {"long lines", 600, 512, 511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = [&c](std::size_t i) {
      std::string text = std::to_string(i);
      text.resize(c.length - 1, 'x');
      return text;
    };
    std::string text(kHeader);
    for (std::size_t i = 0; i < c.lines; ++i) {
      text += line(i) + "\n";
    }
    write(file(), text);
    const History history(file(), {}, warnings_);
    ASSERT_EQ(history.entries().size(), c.read);
    EXPECT_EQ(history.entries().front(), line(c.lines - c.read));
    EXPECT_EQ(history.entries().back(), line(c.lines - 1));
  }
  EXPECT_EQ(warnings_.str(), "");
}

// A history that cannot be opened: read at the start (its folder is a file,
// or it is a loop of links, which is followed no further than the system
// would) or written later (a folder made in its place since, a file in its
// folder's, a folder in its lock's or its cut's, a file that is no history):
// one warning each, with the system's reason, and what is there is left as
// it was.
TEST_F(HistoryTest, AFileThatCannotBeOpenedWarnsOnce) {
  struct Case {
    const char* name;
    fs::path history;  // within the test's folder
    void (*atStart)(const fs::path& folder);
    void (*later)(const fs::path& folder);
    const char* what;
    const char* reason;
    HistoryLimits limits = {};
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"its folder a file", "plain/history",
       [](const fs::path& folder) {
         std::ofstream(folder / "plain") << "a file, not a folder\n";
       },
       nothing, "cannot read", "Not a directory"},
      {"a loop of links", "history",
       [](const fs::path& folder) {
         fs::create_symlink("other", folder / "history");
         fs::create_symlink("history", folder / "other");
       },
       nothing, "cannot read", "Too many levels of symbolic links"},
      {"a folder in its place since", "history", nothing,
       [](const fs::path& folder) { fs::create_directory(folder / "history"); },
       "cannot write", "Is a directory"},
      {"a file in its folder's place since", "made/history", nothing,
       [](const fs::path& folder) {
         std::ofstream(folder / "made") << "a file, not a folder\n";
       },
       "cannot write", "Not a directory"},
      {"a folder in its lock's place since", "history", nothing,
       [](const fs::path& folder) {
         fs::create_directory(folder / "history.lock");
       },
       "cannot write", "Is a directory"},
      {"a foreign file in its place since", "history", nothing,
       [](const fs::path& folder) {
         std::ofstream(folder / "history") << "notes of mine\n";
       },
       "cannot write", "Invalid argument"},
      // Cut down at the first line added, written anew beside it first.
      {"a folder where its cut is written",
       "history",
       [](const fs::path& folder) {
         std::ofstream(folder / "history") << kHeader << "a\nb\n";
         fs::create_directory(folder /
                              ("history.new." + std::to_string(::getpid())));
       },
       nothing,
       "cannot write",
       "Is a directory",
       {.entries = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.atStart(folder_);
    std::ostringstream warnings;
    History history(folder_ / c.history, c.limits, warnings);
    c.later(folder_);
    const fs::path path = folder_ / c.history;
    std::error_code unseen;  // a loop of links has no status
    const bool regular = fs::is_regular_file(path, unseen);
    const std::string before = regular ? korrin::test::readFile(path) : "";
    EXPECT_TRUE(history.add("status"));
    EXPECT_TRUE(history.add("trace"));
    if (regular) {
      EXPECT_EQ(korrin::test::readFile(path), before);  // left as it was
    }
    EXPECT_EQ(asVector(history.entries()),
              (std::vector<std::string>{"status", "trace"}));
    EXPECT_EQ(warnings.str(), "korrin: history " + std::string(c.what) + ' ' +
                                  history.path().string() + ": " + c.reason +
                                  "; going on without it\n");
  }
}

}  // namespace
