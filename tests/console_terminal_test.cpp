// The interactive korrin prompt, driven through a pseudo-terminal as a person
// at a terminal would drive it: Ctrl-C, Ctrl-D and the history file. POSIX
// only; the Windows prompt has no line editor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// How long to wait for korrin to print what it should, before the test
// fails instead of hanging. A bound on a hang, not a measurement.
constexpr int kPatienceMs = 10000;

// korrin on the far side of a pseudo-terminal.
class Prompt {
 public:
  // Starts korrin with `args`, its state folder (where the history lives)
  // set to `state`, each NAME=VALUE of `environment` set (NAME= alone unsets
  // it) after TERM=xterm and LC_ALL=C.UTF-8. With `program`, runs that
  // instead, with `args`, and korrin's path in KORRIN.
  Prompt(const std::vector<std::string>& args, const fs::path& state,
         const std::vector<std::string>& environment = {},
         const char* program = KORRIN_PROGRAM) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("KORRIN", KORRIN_PROGRAM, 1);
      for (const std::string& setting : environment) {
        const std::size_t equals = setting.find('=');
        const std::string name = setting.substr(0, equals);
        if (equals + 1 == setting.size()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), setting.c_str() + equals + 1, 1);
        }
      }
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
  }
  ~Prompt() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
      ::close(master_);
    }
  }
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // The same for more keys than the terminal holds at once: what korrin
  // echoes is read meanwhile, so that neither side waits for the other.
  void typeMany(std::string_view keys) {
    while (!keys.empty()) {
      pollfd source{master_, POLLIN | POLLOUT, 0};
      ASSERT_GT(::poll(&source, 1, kPatienceMs), 0);
      if ((source.revents & POLLIN) != 0) {
        char bytes[4096];
        const ssize_t count = ::read(master_, bytes, sizeof bytes);
        ASSERT_GT(count, 0);
        pending_.append(bytes, static_cast<std::size_t>(count));
        all_.append(bytes, static_cast<std::size_t>(count));
      }
      if ((source.revents & POLLOUT) != 0) {
        const ssize_t count = ::write(master_, keys.data(),
                                      std::min<std::size_t>(keys.size(), 256));
        ASSERT_GT(count, 0);
        keys.remove_prefix(static_cast<std::size_t>(count));
      }
    }
  }

  // Reads until what korrin wrote since the last wait holds `text`, and
  // returns all of that. False (and what came) when korrin ended or went
  // quiet first.
  bool waitFor(std::string_view text, std::string* seen = nullptr) {
    while (pending_.find(text) == std::string::npos) {
      pollfd source{master_, POLLIN, 0};
      if (::poll(&source, 1, kPatienceMs) <= 0) {
        break;
      }
      char bytes[512];
      const ssize_t count = ::read(master_, bytes, sizeof bytes);
      if (count <= 0) {
        break;
      }
      pending_.append(bytes, static_cast<std::size_t>(count));
      all_.append(bytes, static_cast<std::size_t>(count));
    }
    const std::size_t found = pending_.find(text);
    if (seen != nullptr) {
      *seen = pending_.substr(0, found);
    }
    if (found == std::string::npos) {
      return false;
    }
    pending_.erase(0, found + text.size());
    return true;
  }

  // Waits for korrin to end; its exit status, or 128 + the signal.
  int exitStatus() {
    std::string rest;
    waitFor("\x01never printed\x01", &rest);  // up to the end of output
    // Bounded too: a korrin that never leaves fails the test, with what it
    // printed, instead of hanging it until ctest's timeout.
    int status = 0;
    for (int waited = 0; waited < kPatienceMs; waited += 10) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      ::usleep(10000);
    }
    ADD_FAILURE() << "korrin did not leave; killed";
    return status_;
  }

  // Reads what korrin writes for `ms` milliseconds.
  void drain(int ms) {
    std::string ignored;
    pollfd source{master_, POLLIN, 0};
    while (::poll(&source, 1, ms) > 0) {
      char bytes[4096];
      const ssize_t count = ::read(master_, bytes, sizeof bytes);
      if (count <= 0) {
        break;
      }
      pending_.append(bytes, static_cast<std::size_t>(count));
      all_.append(bytes, static_cast<std::size_t>(count));
    }
  }

  // Whether korrin's terminal takes keys one at a time and unechoed, as the
  // line editor reads them, rather than a line at a time with the terminal's
  // own echo (where a Ctrl-D would become a line end the editor never sees).
  bool takesKeysOneByOne() const {
    const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    termios mode{};
    const bool got = terminal >= 0 && ::tcgetattr(terminal, &mode) == 0;
    if (terminal >= 0) {
      ::close(terminal);
    }
    return got && (mode.c_lflag & (ICANON | ECHO)) == 0;
  }

  // Makes the terminal `columns` wide, as a user resizing its window does;
  // the system tells korrin with a SIGWINCH.
  void resize(unsigned short columns) {
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // Everything korrin wrote so far.
  const std::string& transcript() const { return all_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int status_ = -1;
  std::string pending_;
  std::string all_;
};

constexpr std::string_view kPrompt = "korrin> ";

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = fs::path(testing::TempDir()) /
             ("korrin_state_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(state_);
    fs::create_directories(state_);
  }
  void TearDown() override { fs::remove_all(state_); }

  fs::path historyFile() const { return state_ / "korrin" / "history"; }

  // Types each line at its prompt, then quit; checks that korrin left with 0.
  static void session(Prompt& korrin, const std::vector<std::string>& lines) {
    ASSERT_TRUE(korrin.started());
    for (const std::string& line : lines) {
      ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
      korrin.type(line + "\r");
    }
    ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  }

  fs::path state_;
};

TEST_F(TerminalTest, CtrlCThrowsTheLineAwayAndCtrlDLeaves) {
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // Keys typed as soon as the prompt shows reach the line editor as keys:
  // the terminal is in its mode before the prompt is written.
  EXPECT_TRUE(korrin.takesKeysOneByOne());
  korrin.type("match new");
  ASSERT_TRUE(korrin.waitFor("match new"));
  korrin.type("\x03");  // Ctrl-C, made SIGINT by the terminal
  ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
  // Ctrl-C at an empty prompt, twice: still there.
  korrin.type("\x03");
  ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
  korrin.type("\x03");
  ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
  // The line typed before the first Ctrl-C did not run, and nothing of it
  // is left in the next line.
  korrin.type("status\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("match: none"), std::string::npos) << reply;
  // Ctrl-D in a line deletes the character under the cursor (the "x" of
  // "xtrace", with the cursor taken to the start by Ctrl-A); on an empty line
  // it leaves, without showing "^D".
  korrin.type("xtrace\x01\x04\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("trace = \"0\""), std::string::npos) << reply;
  EXPECT_TRUE(korrin.takesKeysOneByOne());
  korrin.type("\x04");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  EXPECT_EQ(korrin.transcript().find("^D"), std::string::npos)
      << korrin.transcript();
  // The prompt's line ended, for what comes after korrin.
  EXPECT_TRUE(korrin.transcript().ends_with(std::string(kPrompt) + "\r\n"))
      << korrin.transcript();
  const std::string saved = korrin::test::readFile(historyFile());
  EXPECT_NE(saved.find("status"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("match"), std::string::npos) << saved;
}

// Ctrl-C ends the line on the screen where the cursor stands, and the next
// prompt starts a line of its own; nothing of what was typed, a character
// cut half-way included, is drawn again or left for the next line.
TEST_F(TerminalTest, CtrlCPromptsAgainOnALineOfItsOwn) {
  struct Case {
    const char* name;
    std::string typed;
    std::string echoed;
  };
  const Case cases[] = {
      {"words", "match new", "match new"},
      {"half a character", "sta\xC3", "sta"},
      {"nothing", "", ""},
  };
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korrin.type(c.typed);
    ASSERT_TRUE(korrin.waitFor(c.echoed)) << korrin.transcript();
    korrin.type("\x03");
    std::string shown;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &shown)) << korrin.transcript();
    EXPECT_EQ(shown, "\r\n");
  }
  korrin.type("status\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_TRUE(reply.starts_with("status\r\nmatch: none\r\n")) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

TEST_F(TerminalTest, HistoryLastsAcrossRunsWithoutRepeats) {
  {
    Prompt korrin({"--color", "never"}, state_);
    ASSERT_TRUE(korrin.started());
    for (const char* line : {"trace 1\r", "status\r", "status\r"}) {
      ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
      korrin.type(line);
    }
    ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  }
  const std::string saved = korrin::test::readFile(historyFile());
  EXPECT_NE(saved.find("trace"), std::string::npos) << saved;
  const std::size_t first = saved.find("status");
  ASSERT_NE(first, std::string::npos) << saved;
  EXPECT_EQ(saved.find("status", first + 1), std::string::npos)
      << "a line repeated at once is kept once:\n"
      << saved;

  // A new run: the arrow up goes back over quit and status to trace 1, the
  // lines of the last run.
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("\x1b[A\x1b[A\x1b[A\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor("\n" + std::string(kPrompt), &reply))
      << korrin.transcript();
  korrin.type("trace\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("trace = \"1\""), std::string::npos) << reply;
  // A line of this session is there to go back to as well.
  korrin.type("trace 0\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
  korrin.type("\x1b[A\x1b[A\r");  // over "trace 0" to "trace"
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("trace = \"0\""), std::string::npos) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

TEST_F(TerminalTest, NoHistoryNeitherReadsNorWrites) {
  fs::create_directories(historyFile().parent_path());
  std::ofstream(historyFile()) << "_HiStOrY_V2_\ntrace\\0401\n";
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // Nothing to go back to: the arrow up leaves an empty line.
  korrin.type("\x1b[A\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("trace\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("trace = \"0\""), std::string::npos) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
  EXPECT_EQ(korrin::test::readFile(historyFile()),
            "_HiStOrY_V2_\ntrace\\0401\n");
}

TEST_F(TerminalTest, AHistoryThatCannotBeWrittenCostsOneWarning) {
  // A file where the korrin folder would be.
  std::ofstream(state_ / "korrin") << "in the way\n";
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.started());
  for (const char* line : {"trace 1\r", "trace\r"}) {
    ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
    korrin.type(line);
  }
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("trace = \"1\""), std::string::npos) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
  const std::string& all = korrin.transcript();
  const std::size_t warning = all.find("korrin: history cannot");
  EXPECT_NE(warning, std::string::npos) << all;
  EXPECT_EQ(all.find("korrin: history", warning + 1), std::string::npos) << all;
}

// Two sessions at once on one history file: every line of each is kept,
// whichever writes last; the folder made for it is the user's alone.
TEST_F(TerminalTest, TwoSessionsAtOnceKeepEachOthersLines) {
  Prompt first({"--color", "never"}, state_);
  Prompt second({"--color", "never"}, state_);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  for (const auto& [korrin, line] :
       std::vector<std::pair<Prompt*, std::string>>{{&first, "trace 1"},
                                                    {&second, "status"},
                                                    {&first, "plugin list"},
                                                    {&second, "help map"}}) {
    ASSERT_TRUE(korrin->waitFor(kPrompt)) << korrin->transcript();
    korrin->type(line + "\r");
  }
  for (Prompt* korrin : {&first, &second}) {
    ASSERT_TRUE(korrin->waitFor(kPrompt)) << korrin->transcript();
    korrin->type("quit\r");
    EXPECT_EQ(korrin->exitStatus(), 0) << korrin->transcript();
  }
  const std::string saved = korrin::test::readFile(historyFile());
  for (const char* line :
       {"trace\\0401", "status", "plugin\\040list", "help\\040map"}) {
    EXPECT_NE(saved.find(std::string(line) + "\n"), std::string::npos)
        << line << " lost from:\n"
        << saved;
  }
  const auto folder = fs::status(historyFile().parent_path()).permissions();
  EXPECT_EQ(folder & fs::perms::all, fs::perms::owner_all);
}

// Where the history goes without an absolute XDG_STATE_HOME: under HOME's
// .local/state, never under the folder korrin runs in; and nowhere when HOME
// is empty too.
TEST_F(TerminalTest, TheHistoryFallsBackToHomeAndNeverToTheWorkingFolder) {
  struct Case {
    const char* name;
    const char* settings;  // for the shell to put before korrin
    bool kept;             // under HOME
  };
  const Case cases[] = {
      {"a relative XDG_STATE_HOME", "XDG_STATE_HOME=state", true},
      {"no XDG_STATE_HOME", "unset XDG_STATE_HOME;", true},
      {"no XDG_STATE_HOME and an empty HOME",
       "unset XDG_STATE_HOME; HOME=", false},
  };
  const fs::path work = state_ / "work";
  const fs::path home = state_ / "home";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::remove_all(home);
    fs::create_directories(work);
    fs::create_directories(home);
    Prompt shell({"-c", std::string("cd \"$HERE\" && ") + c.settings +
                            " exec \"$KORRIN\" --color never"},
                 state_, {"HERE=" + work.string(), "HOME=" + home.string()},
                 "/bin/sh");
    session(shell, {"status"});
    const fs::path kept = home / ".local" / "state" / "korrin" / "history";
    EXPECT_EQ(korrin::test::readFile(kept),
              c.kept ? "_HiStOrY_V2_\nstatus\nquit\n" : "");
    EXPECT_TRUE(fs::is_empty(work)) << fs::directory_iterator(work)->path();
  }
}

// The user's editrc lines for korrin ("korrin:bind ...") apply at its prompt.
TEST_F(TerminalTest, TheEditrcLinesForKorrinApply) {
  const fs::path home = state_ / "home";
  fs::create_directories(home);
  std::ofstream(home / ".editrc") << "korrin:bind ^G em-kill-line\n";
  Prompt korrin({"--color", "never", "--no-history"}, state_,
                {"HOME=" + home.string(), "EDITRC="});
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("xyz\x07status\r");  // Ctrl-G: the line so far cut
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("match: none"), std::string::npos) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// What a history file already holds when korrin starts.
TEST_F(TerminalTest, AnEmptyHistoryIsEmptyAndAForeignOneIsMovedAside) {
  struct Case {
    const char* name;
    std::string before;
    bool movedAside;
  };
  const Case cases[] = {
      {"empty, as `: > history` leaves it", "", false},
      {"plain text", "some notes\nof mine\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_ / "korrin");
    fs::create_directories(historyFile().parent_path());
    std::ofstream(historyFile()) << c.before;
    {
      Prompt korrin({"--color", "never"}, state_);
      session(korrin, {"status"});
      const std::string& all = korrin.transcript();
      const std::size_t said = all.find("korrin: history");
      if (c.movedAside) {
        EXPECT_NE(all.find("moved it to " + historyFile().string() + ".old"),
                  std::string::npos)
            << all;
        EXPECT_EQ(all.find("korrin: history", said + 1), std::string::npos)
            << all;
        EXPECT_EQ(korrin::test::readFile(historyFile().string() + ".old"),
                  c.before);
      } else {
        EXPECT_EQ(said, std::string::npos) << all;
      }
    }
    // Saved in this session, and read back by the next one.
    EXPECT_EQ(korrin::test::readFile(historyFile()),
              "_HiStOrY_V2_\nstatus\nquit\n");
    Prompt korrin({"--color", "never"}, state_);
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type("\x1b[A\x1b[A\r");  // over quit to status
    ASSERT_TRUE(korrin.waitFor("match: none")) << korrin.transcript();
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0);
  }
}

// A history path that names no regular file: korrin neither waits on it (a
// FIFO without a writer) nor reads it without end (an endless device), and
// says once why it goes without a history.
TEST_F(TerminalTest, AHistoryThatIsNoRegularFileIsNotRead) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& path) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       }},
      {"a link to /dev/zero",
       [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_ / "korrin");
    fs::create_directories(historyFile().parent_path());
    c.make(historyFile());
    Prompt korrin({"--color", "never"}, state_);
    session(korrin, {"status", "trace"});
    const std::string& all = korrin.transcript();
    const std::size_t said =
        all.find("not a regular file; going on without it");
    EXPECT_NE(said, std::string::npos) << all;
    EXPECT_EQ(all.find("korrin: history", said), std::string::npos) << all;
    EXPECT_NE(all.find("match: none"), std::string::npos) << all;
  }
}

// A full disk: the append that does not fit costs one warning, and the file
// is left as it was, never cut mid-entry. Needs a small file system of its
// own, which only the superuser may mount.
TEST_F(TerminalTest, AFullDiskCostsOneWarningAndCutsNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
  }
  const fs::path disk = state_ / "disk";
  fs::create_directories(disk);
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + disk.string();
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() {
      [[maybe_unused]] const int status =
          std::system(("umount " + disk.string()).c_str());
    }
  } unmount{disk};
  // One page exactly, so that any line added needs another.
  const std::string before =
      "_HiStOrY_V2_\n" + std::string(4096 - 14, 'x') + "\n";
  fs::create_directories(disk / "korrin");
  std::ofstream(disk / "korrin" / "history") << before;
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(),
                        static_cast<std::streamsize>(block.size()))) {
    }
  }
  Prompt korrin({"--color", "never"}, disk);
  session(korrin, {"status", "trace 1", "trace"});
  const std::string& all = korrin.transcript();
  const std::size_t warning = all.find("korrin: history cannot write " +
                                       (disk / "korrin/history").string() +
                                       ": No space left on device");
  EXPECT_NE(warning, std::string::npos) << all;
  EXPECT_EQ(all.find("korrin: history", warning + 1), std::string::npos) << all;
  EXPECT_NE(all.find("trace = \"1\""), std::string::npos) << all;
  EXPECT_EQ(korrin::test::readFile(disk / "korrin" / "history"), before);
}

// Answers blocked in write(2), on a terminal paused with Ctrl-S (and a
// pseudo-terminal nobody reads): SIGINTs then must not make those writes fail
// and silence the rest of the session.
TEST_F(TerminalTest, SignalsWhileTheTerminalIsPausedLoseNoAnswer) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // More answers than the pseudo-terminal holds: korrin blocks writing one.
  constexpr int kLines = 150;
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    lines += "help\r";
  }
  korrin.type(lines);
  ::usleep(300 * 1000);
  // Ctrl-S while a line runs, so the terminal takes it rather than the
  // line editor.
  korrin.type("\x13");
  ::usleep(200 * 1000);
  for (int i = 0; i < 2; ++i) {
    ::kill(korrin.pid(), SIGINT);
    ::usleep(50 * 1000);
  }
  korrin.type("\x11");  // Ctrl-Q
  korrin.drain(500);
  korrin.type("status\r");
  ASSERT_TRUE(korrin.waitFor("match: none")) << korrin.transcript().size();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
  const std::string& all = korrin.transcript();
  int answers = 0;
  for (std::size_t at = all.find("plugin unload NAME"); at != std::string::npos;
       at = all.find("plugin unload NAME", at + 1)) {
    ++answers;
  }
  // The SIGINTs came while lines ran, not while one was typed: none thrown
  // away.
  EXPECT_EQ(answers, kLines);
  EXPECT_EQ(all.find("cannot write"), std::string::npos)
      << all.substr(all.size() - std::min<std::size_t>(all.size(), 500));
}

// What a shell run by Prompt prints, on a line of its own, of the terminal's
// mode as it finds it: "mode: icanon echo " as the user has it, with a "-"
// before each that korrin's line editor turned off.
constexpr const char* kSayMode =
    "echo \"mode: $(stty -a | tr ' ;' '\\n\\n' |"
    " grep -x -e '-\\?icanon' -e '-\\?echo' | tr '\\n' ' ')\"";
constexpr std::string_view kUserMode = "mode: icanon echo \r\n";

// The child of the shell `shell` runs, korrin.
pid_t childOf(const Prompt& shell) {
  pid_t child = -1;
  std::ifstream children("/proc/" + std::to_string(shell.pid()) + "/task/" +
                         std::to_string(shell.pid()) + "/children");
  children >> child;
  return child;
}

// Whether the pipe whose read end is `reader` is full: it holds more than
// all its pages but one, so every page is in use (a write that does not fit
// the last page's room waits for a free one). Read off the pipe itself,
// which every kernel shows, not off where the writer sleeps, which some hide.
bool pipeIsFull(int reader) {
  int held = 0;
  const long room = ::fcntl(reader, F_GETPIPE_SZ);
  return room > 0 && ::ioctl(reader, FIONREAD, &held) == 0 &&
         held > room - ::sysconf(_SC_PAGESIZE);
}

// Signals that come while a line runs, here one whose answer waits on a full
// pipe: a SIGINT is taken before the next line and throws none away, not
// even an empty one, nor does it end korrin when the pipe's reader goes away
// and the session with it; a SIGTERM ends korrin at once, mid-line, as it
// would any program. SIGPIPE is ignored, so that a write to a pipe without a
// reader fails instead of ending korrin.
TEST_F(TerminalTest, SignalsWhileALineRunsTakeTheirUsualCourse) {
  const fs::path pipe = state_ / "answers";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  enum class Then { ReadOn, CloseThePipe, None };
  struct Case {
    int number;
    Then then;
  };
  for (const Case& c :
       {Case{SIGINT, Then::ReadOn}, Case{SIGINT, Then::CloseThePipe},
        Case{SIGTERM, Then::None}}) {
    SCOPED_TRACE(c.number);
    int answers = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(answers, 0);
    Prompt shell({"-c",
                  "trap '' PIPE; exec \"$KORRIN\" --color never --no-history "
                  "> \"$TO\""},
                 state_, {"TO=" + pipe.string()}, "/bin/sh");
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
    // More answers than the pipe holds, and the last line leaves.
    std::string lines;
    for (int i = 0; i < 120; ++i) {
      lines += "help\r";
    }
    shell.type(lines + "quit\r");
    bool blocked = false;
    for (int waited = 0; waited < kPatienceMs && !blocked; waited += 10) {
      shell.drain(10);  // the terminal's echo and prompts, read meanwhile
      blocked = pipeIsFull(answers);
    }
    ASSERT_TRUE(blocked);
    ::kill(shell.pid(), c.number);
    if (c.then == Then::None) {
      EXPECT_EQ(shell.exitStatus(), 128 + SIGTERM) << shell.transcript();
    } else if (c.then == Then::CloseThePipe) {
      ::close(answers);
      answers = -1;
      EXPECT_EQ(shell.exitStatus(), 1) << shell.transcript();
      EXPECT_TRUE(shell.transcript().ends_with(
          "korrin: cannot write to standard output: Broken pipe\r\n"))
          << shell.transcript();
    } else {
      // The answers read as they come, until korrin leaves.
      std::string all;
      for (;;) {
        char bytes[4096];
        const ssize_t count = ::read(answers, bytes, sizeof bytes);
        if (count == 0) {
          break;
        }
        if (count > 0) {
          all.append(bytes, static_cast<std::size_t>(count));
        }
        shell.drain(0);
      }
      EXPECT_EQ(shell.exitStatus(), 0) << shell.transcript();
      EXPECT_EQ(shell.transcript().find(std::string(kPrompt) + "\r\n"),
                std::string::npos)
          << shell.transcript();
      EXPECT_TRUE(
          all.ends_with("help NAME tells more of one command or variable\n"))
          << all.substr(all.size() - std::min<std::size_t>(all.size(), 200));
    }
    if (answers >= 0) {
      ::close(answers);
    }
  }
}

// A SIGINT sent to korrin alone stays with it: the shell that started it,
// in the same process group, does not get it too.
TEST_F(TerminalTest, ASignalToKorrinDoesNotReachItsShell) {
  Prompt shell({"-c",
                "trap 'echo the shell got SIGINT' INT; \"$KORRIN\" --color "
                "never --no-history; echo korrin left with $?"},
               state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt));
  const pid_t korrin = childOf(shell);
  ASSERT_GT(korrin, 0);
  ::kill(korrin, SIGINT);
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  shell.type("quit\r");
  ASSERT_TRUE(shell.waitFor("korrin left with 0")) << shell.transcript();
  EXPECT_EQ(shell.exitStatus(), 0);
  EXPECT_EQ(shell.transcript().find("the shell got SIGINT"), std::string::npos)
      << shell.transcript();
}

// Typed UTF-8 reaches the console whole, and comes back whole from the
// history.
TEST_F(TerminalTest, TypedUtf8ReachesTheConsoleAndTheHistory) {
  {
    Prompt korrin({"--color", "never"}, state_);
    session(korrin, {"map café"});
    EXPECT_NE(korrin.transcript().find("map café: a new match"),
              std::string::npos)
        << korrin.transcript();
  }
  EXPECT_NE(korrin::test::readFile(historyFile()).find("map\\040café\n"),
            std::string::npos)
      << korrin::test::readFile(historyFile());
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("\x1b[A\x1b[A\r");  // over quit to map café
  ASSERT_TRUE(korrin.waitFor("map café: a new match")) << korrin.transcript();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
}

// The line editor keeps no more than the history does: lines typed past its
// limit in bytes drop the oldest from the editor's list too, so that going
// back as far as it goes reaches the oldest line kept.
TEST_F(TerminalTest, TheEditorDropsWhatTheHistoryDrops) {
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // Five lines of 60,004 bytes: four fit the 256 KiB of the history, five
  // do not, and the first is dropped.
  for (const char c : {'a', 'b', 'c', 'd', 'e'}) {
    korrin.typeMany("map " + std::string(60000, c) + "\r");
    ASSERT_TRUE(korrin.waitFor(std::string(20, c) + ": a new match")) << c;
    ASSERT_TRUE(korrin.waitFor(kPrompt));
  }
  std::string keys;
  for (int i = 0; i < 6; ++i) {
    keys += "\x1b[A";
  }
  korrin.type(keys + "\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(": a new match", &reply));
  EXPECT_TRUE(reply.ends_with(std::string(20, 'b')))
      << reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 80));
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript().substr(
      korrin.transcript().size() -
      std::min<std::size_t>(korrin.transcript().size(), 2000));
}

// The longest line taken at the prompt, and one byte more: that one is
// refused by its length, and the prompt goes on.
TEST_F(TerminalTest, ALineOneByteTooLongIsNotRun) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  const std::string longest = "map " + std::string(65536 - 4, 'x');
  korrin.typeMany(longest + "\r");
  EXPECT_TRUE(korrin.waitFor(std::string(20, 'x') + ": a new match"))
      << korrin.transcript().size();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.typeMany(longest + "y\r");
  EXPECT_TRUE(
      korrin.waitFor("korrin: a line is at most 65536 bytes long; this one has "
                     "65537, and was not run\r\n" +
                     std::string(kPrompt)))
      << korrin.transcript().size();
  korrin.type("status\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply));
  // Still the match of the first line, not one of the line refused.
  EXPECT_NE(reply.find("xx, blue 0, orange 0\r\n"), std::string::npos)
      << reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 80));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0);
}

// A typed character of any length reaches the console whole, whatever its
// first byte: the lowest and the highest that start each length.
TEST_F(TerminalTest, TypedCharactersOfEveryLengthReachTheConsole) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  for (const char* character : {
           "\xC2\xA2",          // U+00A2, two bytes
           "\xDF\x80",          // U+07C0
           "\xE0\xA0\x80",      // U+0800, three bytes
           "\xEF\xBF\xA1",      // U+FFE1
           "\xF0\x9F\x98\x80",  // U+1F600, four bytes
           "\xF4\x80\x80\x80",  // U+100000
       }) {
    const std::string map = std::string("map x") + character + "y";
    SCOPED_TRACE(map);
    korrin.type(map + "\r");
    EXPECT_TRUE(korrin.waitFor(map + ": a new match")) << korrin.transcript();
    ASSERT_TRUE(korrin.waitFor(kPrompt));
  }
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// A NUL typed (Ctrl-Space) is a key like another, not the end of input.
TEST_F(TerminalTest, ATypedNulEndsNothing) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  // Neither the line nor the input ends at it (the line editor ignores it),
  // at the start of a line, inside one, or after a lead byte it cuts short.
  struct Case {
    std::string keys;
    const char* shown;  // the line as echoed, then the start of its answer
  };
  const Case cases[] = {
      {std::string("\0status\r", 8), "status\r\nmatch: none\r\n"},
      {std::string("sta\0tus\r", 8), "status\r\nmatch: none\r\n"},
      {std::string("sta\xC3\0tus\r", 9),
       "sta\xC3\x83tus\r\nunknown command or variable \"sta\xC3\x83tus\""},
  };
  for (const Case& c : cases) {
    korrin.type(c.keys);
    std::string reply;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
    EXPECT_TRUE(reply.starts_with(c.shown)) << reply;
  }
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// A byte that starts a UTF-8 character but is not followed by the rest of one
// is a key of its own, and so is the byte after it, at once.
TEST_F(TerminalTest, AStrayLeadByteSwallowsNoKey) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("\xC3help\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("help\""), std::string::npos) << reply;
  EXPECT_EQ(reply.find("elp\"") - reply.find("help\""), 1U) << reply;
  // The key after the lead of a longer character shows as soon as it is
  // typed, not only once the character's length in bytes has come.
  korrin.type("\xE2h");
  ASSERT_TRUE(korrin.waitFor("\xC3\xA2h")) << korrin.transcript();
  korrin.type("elp\r");
  ASSERT_TRUE(korrin.waitFor(kPrompt)) << korrin.transcript();
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// In a locale of one byte per character (here C), a byte at or above 0x80 is
// a key of its own, taken as soon as it is typed: not held back as the start
// of a UTF-8 character. The editor takes 0xE2 there for Meta-b, a word back.
TEST_F(TerminalTest, InASingleByteLocaleAHighByteIsAKeyAtOnce) {
  Prompt korrin({"--color", "never", "--no-history"}, state_, {"LC_ALL=C"});
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("map abc");
  ASSERT_TRUE(korrin.waitFor("abc"));
  korrin.type("\xE2");
  ASSERT_TRUE(korrin.waitFor("\b\b\b")) << korrin.transcript();
  korrin.type("x\r");
  EXPECT_TRUE(korrin.waitFor("map xabc: a new match")) << korrin.transcript();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// The bytes of a character that UTF-8 does not make go to the line editor
// one by one, each as the character of its value, as a stray lead byte does:
// none is lost with the character it did not make. (The editor refuses the
// values of the C1 controls, 0x80 to 0x9F, so the cases keep clear of them.)
TEST_F(TerminalTest, TheBytesOfABrokenCharacterAreEachAKey) {
  struct Case {
    const char* name;
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"cut by a plain key", "\xE2\xA2y", "\xC3\xA2\xC2\xA2y"},
      {"cut by the lead byte of a whole character", "\xE2\xA2\xC3\xA9y",
       "\xC3\xA2\xC2\xA2\xC3\xA9y"},
      {"a surrogate", "\xED\xA0\xA1y", "\xC3\xAD\xC2\xA0\xC2\xA1y"},
  };
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korrin.type(std::string("map x") + c.typed + "\r");
    EXPECT_TRUE(
        korrin.waitFor(std::string("\nmap x") + c.line + ": a new match"))
        << korrin.transcript();
    ASSERT_TRUE(korrin.waitFor(kPrompt));
  }
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// A read of the terminal that fails part-way through a line: the line is not
// run, cut or whole, and korrin says why and leaves.
TEST_F(TerminalTest, AReadErrorRunsNothingOfTheLineItCut) {
  const std::string typed = "status\rscore 10 12";
  Prompt korrin(
      {"--color", "never", "--no-history"}, state_,
      {"LD_PRELOAD=" FAILING_READ, "ASAN_OPTIONS=verify_asan_link_order=0",
       "KORRIN_TEST_READ_BYTES=" + std::to_string(typed.size())});
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type(typed);
  ASSERT_TRUE(korrin.waitFor("score 10 12")) << korrin.transcript();
  korrin.type("\r");  // a key to read, and the read fails
  EXPECT_EQ(korrin.exitStatus(), 1) << korrin.transcript();
  const std::string& all = korrin.transcript();
  EXPECT_NE(all.find("match: none"), std::string::npos) << all;
  // Said on a line of its own, not after the cut line's text.
  EXPECT_NE(all.find("score 10 12\r\nkorrin: cannot read the terminal: "
                     "Input/output error\r\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("no match is running"), std::string::npos) << all;
}

// Ctrl-Z stops korrin with the terminal as the user had it, the second time
// in a line as the first; resumed by the shell's `fg`, korrin takes keys again
// and draws the prompt and the half-typed line anew. A signal that ends korrin
// at the prompt gives the terminal back first. The shell has job control, as
// at a terminal, so that korrin's process group is one a stop may leave.
TEST_F(TerminalTest, CtrlZThenFgRedrawsTheLine) {
  Prompt shell(
      {"-m", "-c",
       std::string("\"$KORRIN\" --color never --no-history; ") + kSayMode +
           "; fg; " + kSayMode + "; fg; echo korrin left with $?; " + kSayMode},
      state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  std::string typed;
  for (const char* keys : {"sta", "tu"}) {
    shell.type(keys);
    ASSERT_TRUE(shell.waitFor(keys));
    typed += keys;
    shell.type("\x1a");  // Ctrl-Z, made SIGTSTP by the terminal
    ASSERT_TRUE(shell.waitFor(kUserMode)) << shell.transcript();
    ASSERT_TRUE(shell.waitFor(std::string(kPrompt) + typed))
        << shell.transcript();
    // Drawn once the keys are taken one by one again, not echoed by the
    // terminal nor held back by it until a line end.
    EXPECT_TRUE(shell.takesKeysOneByOne()) << keys;
  }
  shell.type("s\r");
  std::string reply;
  ASSERT_TRUE(shell.waitFor(kPrompt, &reply)) << shell.transcript();
  EXPECT_NE(reply.find("match: none"), std::string::npos) << reply;
  const pid_t korrin = childOf(shell);
  ASSERT_GT(korrin, 0);
  ::kill(korrin, SIGTERM);
  ASSERT_TRUE(
      shell.waitFor("korrin left with " + std::to_string(128 + SIGTERM)))
      << shell.transcript();
  EXPECT_TRUE(shell.waitFor(kUserMode)) << shell.transcript();
  EXPECT_EQ(shell.exitStatus(), 0);
}

// Stopped by a signal other than Ctrl-Z's (kill -STOP), which korrin cannot
// see coming, then resumed by `fg`: korrin takes keys one by one again and
// draws the prompt and the half-typed line anew.
TEST_F(TerminalTest, AStopByAnotherSignalThenFgRedrawsTheLineToo) {
  Prompt shell({"-m", "-c",
                "\"$KORRIN\" --color never --no-history; fg; echo korrin left "
                "with $?"},
               state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  shell.type("sta");
  ASSERT_TRUE(shell.waitFor("sta"));
  const pid_t korrin = childOf(shell);
  ASSERT_GT(korrin, 0);
  ::kill(korrin, SIGSTOP);
  ASSERT_TRUE(shell.waitFor(std::string(kPrompt) + "sta"))
      << shell.transcript();
  EXPECT_TRUE(shell.takesKeysOneByOne());
  shell.type("tus\r");
  std::string reply;
  ASSERT_TRUE(shell.waitFor(kPrompt, &reply)) << shell.transcript();
  EXPECT_NE(reply.find("match: none"), std::string::npos) << reply;
  shell.type("quit\r");
  EXPECT_TRUE(shell.waitFor("korrin left with 0")) << shell.transcript();
  EXPECT_EQ(shell.exitStatus(), 0);
}

// A terminal made narrower at the prompt: the line editor is told, and a
// line longer than the new width wraps on to a second row, which Ctrl-A
// (the start of the line) goes up from.
TEST_F(TerminalTest, TheLineWrapsAtTheWidthTheTerminalIsResizedTo) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.resize(20);
  korrin.type("map abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(korrin.waitFor("xyz")) << korrin.transcript();
  korrin.type("\x01");
  std::string moved;
  ASSERT_TRUE(korrin.waitFor("\x1b[9G", &moved)) << korrin.transcript();
  EXPECT_EQ(moved, "\x1b[A");  // a row up, then to the column after the prompt
  korrin.type("\x15quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// Started where no shell could resume it (here the leader of its own session,
// as a program started straight on a terminal is), korrin is not stopped by
// Ctrl-Z, which the system ignores there: it goes on with the line as it was.
TEST_F(TerminalTest, CtrlZWhereNothingCouldResumeKorrinKeepsTheLine) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("sta");
  ASSERT_TRUE(korrin.waitFor("sta"));
  korrin.type("\x1a");
  ASSERT_TRUE(korrin.waitFor(std::string(kPrompt) + "sta"))
      << korrin.transcript();
  korrin.type("tus\r");
  std::string reply;
  ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
  EXPECT_NE(reply.find("match: none"), std::string::npos) << reply;
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
}

// A signal that ends korrin at the prompt ends it as it would any program,
// the terminal given back first; one that korrin was started with ignored
// (`trap '' TERM` in the shell that starts it) stays ignored at the prompt too,
// as it is while a line runs.
TEST_F(TerminalTest, ASignalEndsKorrinAtThePromptUnlessItWasIgnored) {
  struct Case {
    int number;
    const char* name;
    bool ignored;
  };
  for (const Case& c :
       {Case{SIGTERM, "TERM", false}, Case{SIGTERM, "TERM", true},
        Case{SIGHUP, "HUP", false}, Case{SIGHUP, "HUP", true},
        Case{SIGQUIT, "QUIT", false}, Case{SIGQUIT, "QUIT", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.ignored ? " ignored" : ""));
    const std::string trap =
        c.ignored ? std::string("trap '' ") + c.name + "; " : "";
    Prompt shell({"-c", trap +
                            "\"$KORRIN\" --color never --no-history; echo "
                            "korrin left with $?; " +
                            kSayMode},
                 state_, {}, "/bin/sh");
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
    shell.type("sta");
    ASSERT_TRUE(shell.waitFor("sta"));
    const pid_t korrin = childOf(shell);
    ASSERT_GT(korrin, 0);
    ::kill(korrin, c.number);
    if (c.ignored) {
      shell.type("tus\r");
      ASSERT_TRUE(shell.waitFor("match: none")) << shell.transcript();
      ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
      shell.type("quit\r");
      EXPECT_TRUE(shell.waitFor("korrin left with 0")) << shell.transcript();
    } else {
      EXPECT_TRUE(
          shell.waitFor("korrin left with " + std::to_string(128 + c.number)))
          << shell.transcript();
    }
    EXPECT_TRUE(shell.waitFor(kUserMode)) << shell.transcript();
    EXPECT_EQ(shell.exitStatus(), 0);
  }
}

// Started by its name through PATH from another folder, korrin still finds
// the plugins beside it, in its own folder.
TEST_F(TerminalTest, StartedThroughPathKorrinFindsThePluginsBesideIt) {
  Prompt shell({"-c",
                "PATH=\"$(dirname \"$KORRIN\"):$PATH\"; cd / && exec korrin "
                "--color never --no-history"},
               state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  shell.type("plugin load PickLadder\r");
  EXPECT_TRUE(shell.waitFor("loaded PickLadder")) << shell.transcript();
  ASSERT_TRUE(shell.waitFor(kPrompt));
  shell.type("quit\r");
  EXPECT_EQ(shell.exitStatus(), 0) << shell.transcript();
}

// With standard output going to a file, the prompt and the line being typed
// still show on the terminal, and only the answers go to the file, without
// colour, each there by the time the next prompt shows (`tail -f` follows
// them). The Ctrl-D that leaves ends the prompt's line on the terminal, not in
// the file.
TEST_F(TerminalTest, ThePromptStaysOnTheTerminalWhenOutputIsRedirected) {
  const fs::path log = state_ / "log.txt";
  Prompt shell({"-c", "\"$KORRIN\" --no-history > '" + log.string() + "'"},
               state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  const std::string banner = korrin::test::readFile(log);
  EXPECT_TRUE(banner.ends_with(": type help for the commands, quit to leave\n"))
      << banner;
  shell.type("status\r");
  std::string shown;
  ASSERT_TRUE(shell.waitFor(kPrompt, &shown)) << shell.transcript();
  EXPECT_EQ(shown, "status\r\n");
  const std::string answers =
      banner + "match: none\nblue pickups: all\norange pickups: all\n";
  EXPECT_EQ(korrin::test::readFile(log), answers);
  shell.type("\x04");
  EXPECT_EQ(shell.exitStatus(), 0) << shell.transcript();
  EXPECT_TRUE(shell.transcript().ends_with(std::string(kPrompt) + "\r\n"))
      << shell.transcript();
  EXPECT_EQ(korrin::test::readFile(log), answers);
}

// Standard output that refuses what korrin writes, at the prompt: the line
// that was answered into nothing ends the session, with the reason and
// status 1, instead of prompting on.
TEST_F(TerminalTest, OutputThatFailsEndsTheSession) {
  Prompt shell({"-c",
                "\"$KORRIN\" --color never --no-history > /dev/full; echo "
                "korrin left with $?"},
               state_, {}, "/bin/sh");
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
  shell.type("status\r");
  std::string said;
  ASSERT_TRUE(shell.waitFor("korrin left with 1\r\n", &said))
      << shell.transcript();
  EXPECT_EQ(said,
            "status\r\nkorrin: cannot write to standard output: No space left "
            "on device\r\n");
  EXPECT_EQ(shell.exitStatus(), 0);
}

// Tab completion shows a file's or a plugin's name only through the painter:
// a module whose name holds an escape sequence is listed with the escape made
// visible, never written raw. A name with a blank in it goes into the line
// quoted, and the line then runs.
TEST_F(TerminalTest, CompletionShowsNamesEscapedAndQuotesBlanks) {
  const fs::path plugins = state_ / "plugins";
  fs::create_directories(plugins);
  fs::copy_file(PICKLADDER_MODULE, plugins / "My Ladder.so");
  fs::copy_file(PICKLADDER_MODULE, plugins / "My\x1b]0;owned\x07.so");
  Prompt korrin(
      {"--color", "never", "--no-history", "--plugin-dir", plugins.string()},
      state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("plugin load My\t\t");  // both names start so: listed
  ASSERT_TRUE(korrin.waitFor("My\\x1b]0;owned\\x07")) << korrin.transcript();
  korrin.type("\x15");  // Ctrl-U: the line cleared
  fs::remove(plugins / "My\x1b]0;owned\x07.so");
  korrin.type("plugin load My\t\r");
  ASSERT_TRUE(korrin.waitFor("loaded PickLadder")) << korrin.transcript();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  // The editor's own escapes move the cursor; no plugin's reaches the screen.
  EXPECT_EQ(korrin.transcript().find("\x1b]0;"), std::string::npos)
      << korrin.transcript();
}

// A completed name with a blank, a quote or a backslash in it goes into the
// line quoted, each quote and backslash escaped, and the line loads it.
TEST_F(TerminalTest, ACompletedNameIsQuotedSoThatTheLineRuns) {
  for (const char* name :
       {"My Ladder", "My \"Quoted\" Ladder", "My\\Back Ladder"}) {
    SCOPED_TRACE(name);
    const fs::path plugins = state_ / "plugins";
    fs::remove_all(plugins);
    fs::create_directories(plugins);
    fs::copy_file(PICKLADDER_MODULE, plugins / (std::string(name) + ".so"));
    Prompt korrin(
        {"--color", "never", "--no-history", "--plugin-dir", plugins.string()},
        state_);
    ASSERT_TRUE(korrin.started());
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type("plugin load M\t\r");
    EXPECT_TRUE(korrin.waitFor("loaded PickLadder")) << korrin.transcript();
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  }
}

// Tab offers console words only: where none fits, it offers nothing, never
// the names of the files in the folder korrin runs in.
TEST_F(TerminalTest, CompletionOffersNoFileNames) {
  std::ofstream(state_ / "zzfile") << "";
  fs::create_directories(state_ / "plugins");
  struct Case {
    const char* typed;
    const char* answer;  // of the line as typed
  };
  for (const Case& c : {Case{"zz", "unknown command or variable \"zz\""},
                        Case{"plugin load zz", "zz.so\": no such file"}}) {
    SCOPED_TRACE(c.typed);
    Prompt shell({"-c",
                  "cd \"$HERE\" && exec \"$KORRIN\" --color never "
                  "--no-history --plugin-dir plugins"},
                 state_, {"HERE=" + state_.string()}, "/bin/sh");
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(shell.waitFor(kPrompt)) << shell.transcript();
    shell.type(std::string(c.typed) + "\t\t\r");
    std::string reply;
    ASSERT_TRUE(shell.waitFor(kPrompt, &reply)) << shell.transcript();
    EXPECT_NE(reply.find(c.answer), std::string::npos) << reply;
    EXPECT_EQ(reply.find("zzfile"), std::string::npos) << reply;
    shell.type("quit\r");
    EXPECT_EQ(shell.exitStatus(), 0) << shell.transcript();
  }
}

// A plugin's own names reach the screen only through the painter: a class
// name and a variable name holding control sequences are shown with them
// made visible, in help, in a completion list and in a completed word.
TEST_F(TerminalTest, HelpAndCompletionShowAPluginsNamesEscaped) {
  Prompt korrin({"--color", "never", "--no-history"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  for (const char* module : {PAINTED_NAMES_MODULE, PICKLADDER_MODULE}) {
    korrin.type("plugin load \"" + std::string(module) + "\"\r");
    ASSERT_TRUE(korrin.waitFor("loaded ")) << korrin.transcript();
    ASSERT_TRUE(korrin.waitFor(kPrompt));
  }
  korrin.type("help\r");
  ASSERT_TRUE(korrin.waitFor("painted\\x1b]0;owned\\x07var"))
      << korrin.transcript();
  ASSERT_TRUE(korrin.waitFor(kPrompt));
  korrin.type("plugin unload P\t\t");  // two loaded plugins: listed
  ASSERT_TRUE(korrin.waitFor("Painted\\x1b[2JClass")) << korrin.transcript();
  korrin.type("\x15");   // Ctrl-U
  korrin.type("pai\t");  // the one name that starts so: completed
  // The editor writes what it adds after the cursor is moved back.
  ASSERT_TRUE(korrin.waitFor("nted\\x1b]0;owned\\x07var"))
      << korrin.transcript();
  korrin.type("\x15quit\r");
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  for (const char* raw : {"\x1b]0;", "\x1b[2J"}) {
    EXPECT_EQ(korrin.transcript().find(raw), std::string::npos)
        << korrin.transcript();
  }
}

// Colour only where the terminal says it shows it: not where TERM says
// "dumb", nor where it says nothing, unset or empty.
TEST_F(TerminalTest, ColourOnlyWhereTermSaysSo) {
  struct Case {
    const char* term;  // the shell's words that set TERM
    bool coloured;
  };
  for (const Case& c :
       {Case{"export TERM=xterm", true}, Case{"export TERM=dumb", false},
        Case{"unset TERM", false}, Case{"export TERM=", false}}) {
    SCOPED_TRACE(c.term);
    Prompt korrin(
        {"-c", std::string(c.term) + "; exec \"$KORRIN\" --no-history"}, state_,
        {"NO_COLOR="}, "/bin/sh");
    ASSERT_TRUE(korrin.started());
    ASSERT_TRUE(korrin.waitFor(kPrompt));
    // An error on standard error, in red; an answer with a team on standard
    // output, the team in its colour.
    korrin.type("no_such_command\r");
    std::string reply;
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
    ASSERT_NE(reply.find("no_such_command"), std::string::npos);
    EXPECT_EQ(reply.find("\x1b[31m") != std::string::npos, c.coloured) << reply;
    korrin.type("status\r");
    ASSERT_TRUE(korrin.waitFor(kPrompt, &reply)) << korrin.transcript();
    ASSERT_NE(reply.find("blue pickups"), std::string::npos);
    EXPECT_EQ(reply.find("\x1b[38;5;33m") != std::string::npos, c.coloured)
        << reply;
    korrin.type("quit\r");
    EXPECT_EQ(korrin.exitStatus(), 0);
  }
}

}  // namespace
