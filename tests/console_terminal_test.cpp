// The interactive korrin prompt, driven through a pseudo-terminal as a person
// at a terminal would drive it: Ctrl-C, Ctrl-D and the history file. POSIX
// only; the Windows prompt has no line editor.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How long to wait for korrin to print what it should, before the test
// fails instead of hanging. A bound on a hang, not a measurement.
constexpr int kPatienceMs = 10000;

// korrin on the far side of a pseudo-terminal.
class Prompt {
 public:
  // Starts korrin with `args`, its state folder (where the history lives)
  // set to `state`.
  Prompt(const std::vector<std::string>& args, const fs::path& state) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      std::vector<char*> argv{const_cast<char*>(KORRIN_PROGRAM)};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(KORRIN_PROGRAM, argv.data());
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

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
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
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
      status_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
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

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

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

  fs::path state_;
};

constexpr std::string_view kPrompt = "korrin> ";

TEST_F(TerminalTest, CtrlCThrowsTheLineAwayAndCtrlDLeaves) {
  Prompt korrin({"--color", "never"}, state_);
  ASSERT_TRUE(korrin.started());
  ASSERT_TRUE(korrin.waitFor(kPrompt));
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
  korrin.type("\x04");  // Ctrl-D on an empty line
  EXPECT_EQ(korrin.exitStatus(), 0) << korrin.transcript();
  const std::string saved = readFile(historyFile());
  EXPECT_NE(saved.find("status"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("match"), std::string::npos) << saved;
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
  const std::string saved = readFile(historyFile());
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
  EXPECT_EQ(readFile(historyFile()), "_HiStOrY_V2_\ntrace\\0401\n");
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

}  // namespace
