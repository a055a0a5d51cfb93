// What the console makes of the lines it is given and how it answers: echoed
// text made visible, quoted arguments, help, "did you mean", colour. The
// built PickLadder is loaded where a plugin's variable is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "console/console.h"
#include "loader/module.h"
#include "sdk/text.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

// A console on the build folder, its output kept.
class ConsoleLines : public testing::Test {
 protected:
  ConsoleLines()
      : console_(fs::path(PICKLADDER_MODULE).parent_path(), out_, err_) {}

  // Runs `line` and returns what it wrote to both streams, then forgets it.
  std::string run(std::string_view line) {
    console_.execute(line);
    std::string all = out_.str() + err_.str();
    out_.str("");
    err_.str("");
    return all;
  }

  std::ostringstream out_;
  std::ostringstream err_;
  korrin::Console console_;
};

TEST_F(ConsoleLines, EchoesWhatWasTypedWholeAndWithoutControlBytes) {
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      {"map\0x"s,
       "unknown command or variable \"map\\0x\" (did you mean \"map\"?)\n"},
      {"\x1b]0;owned\x07",
       "unknown command or variable \"\\x1b]0;owned\\x07\" (help lists the "
       "commands)\n"},
      {"map a\x1b[2Jb", "map a\\x1b[2Jb: a new match at 0:0\n"},
      {"goal bl\0ue"s,
       "unknown team \"bl\\0ue\": the teams are blue and orange\n"},
      {"rumble_enable_blue_SpecialPickup_Tornado 1\0"s,
       "rumble_enable_blue_SpecialPickup_Tornado takes 0 or 1, not "
       "\"1\\0\"\n"},
      {"plugin load No\x1bSuch",
       "cannot load \"" +
           korrin::visible(
               (fs::path(PICKLADDER_MODULE).parent_path() / "No\x1bSuch")
                   .string()) +
           KORRIN_MODULE_SUFFIX "\": no such file\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.line), c.answer) << korrin::visible(c.line);
  }
  // Up to the NUL it names the plugin, which must not load.
  const std::string suffix(korrin::kModuleSuffix);
  const std::string cut =
      (fs::path(PICKLADDER_MODULE).parent_path() / ("PickLadder" + suffix))
          .string() +
      "\0junk"s + suffix;
  EXPECT_EQ(run("plugin load PickLadder" + std::string(korrin::kModuleSuffix) +
                "\0junk"s),
            "cannot load " + korrin::inQuotes(cut) +
                ": a file name cannot hold a NUL byte\n");
  EXPECT_EQ(run("plugin list"), "no plugins loaded\n");
  ASSERT_EQ(run("plugin load PickLadder").find("loaded PickLadder"), 0u);
  EXPECT_EQ(run("pickLadderEnabled 1\0"s),
            "pickLadderEnabled takes a number from 0 to 1, not \"1\\0\"\n");
}

// A plugin that logs and runs commands with control bytes and NULs in them:
// its lines, the traced commands and the host's refusal of them all show the
// bytes escaped, each whole on one line.
TEST_F(ConsoleLines, APluginsControlBytesAreShownEscaped) {
  EXPECT_EQ(
      run("plugin load \"" + std::string(UNRULY_CONTROL_BYTES_MODULE) + "\""),
      "[PickLadder] \\x1b[2Jloaded\\0cut?\n"
      "loaded PickLadder 0.0.0.2 (A plugin that misbehaves)\n");
  run("trace 1");
  const std::string loud =
      "[PickLadder] \\x1b]0;owned\\x07 and \\r\\n a line\\0more\n"
      "exec \\x1b[31mred\\0and more\n"
      "[korrin] PickLadder: unknown command \"\\x1b[31mred\\0and\"\n";
  EXPECT_EQ(run("map"), "map arena: a new match at 0:0\n" + loud);
  EXPECT_EQ(run("goal blue"), loud +
                                  "score blue 1, orange 0\n"
                                  "pickups: blue all; orange all\n");
}

// A bare name is a file in the plugin folder: the suffix is the system's,
// which on Windows ignores case, and a name without a separator stays in the
// folder (on Windows a drive makes it a path, in that drive's current folder).
TEST_F(ConsoleLines, ABareNameStaysInThePluginFolder) {
  const fs::path folder = fs::path(PICKLADDER_MODULE).parent_path();
#if defined(_WIN32)
  EXPECT_EQ(run("plugin load PickLadder.DLL").find("loaded PickLadder"), 0u);
  EXPECT_EQ(run("plugin unload PickLadder"), "unloaded PickLadder\n");

  // A folder that holds no plugin, and a current folder that does.
  const fs::path empty = fs::path(testing::TempDir()) / "no_plugins_here";
  fs::create_directories(empty);
  std::ostringstream out;
  korrin::Console console(empty, out, out);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const std::string drive = fs::current_path().root_name().string();
  EXPECT_FALSE(console.execute("plugin load " + drive + "PickLadder"));
  fs::current_path(before);
  EXPECT_EQ(out.str(), "cannot load " + korrin::inQuotes(drive + "PickLadder") +
                           ": no such file\n");
  out.str("");
  console.execute("plugin list");
  EXPECT_EQ(out.str(), "no plugins loaded\n");
#else
  // File names are told apart by case here: another suffix, another file.
  EXPECT_EQ(run("plugin load PickLadder.SO"),
            "cannot load " +
                korrin::inQuotes((folder / "PickLadder.SO.so").string()) +
                ": no such file\n");
  EXPECT_EQ(run("plugin load PickLadder.so").find("loaded PickLadder"), 0u);
#endif
}

// A name with a separator is a path as typed, from the current folder or
// the root: neither the plugin folder nor the suffix is added to it.
TEST_F(ConsoleLines, APathIsTakenAsTyped) {
  const fs::path folder = fs::path(PICKLADDER_MODULE).parent_path();
  const std::string suffix(korrin::kModuleSuffix);
  const fs::path elsewhere = fs::path(testing::TempDir()) / "not_the_plugins";
  fs::create_directories(elsewhere);
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  const std::string dotted = "./PickLadder" + suffix;
  const std::string bare = (folder / "PickLadder").string();
  const std::string answers =
      run("plugin load " + dotted) + run("plugin load " + bare);
  fs::current_path(before);
  EXPECT_EQ(answers, "cannot load " + korrin::inQuotes(dotted) +
                         ": no such file\n"
                         "cannot load " +
                         korrin::inQuotes(bare) + ": no such file\n");
  EXPECT_EQ(run("plugin list"), "no plugins loaded\n");
  fs::remove_all(elsewhere);
}

TEST_F(ConsoleLines, AMapNeedsANameThatIsNotEmpty) {
  EXPECT_EQ(run("map \"\""),
            "a map needs a name, not \"\" (map alone loads arena)\n");
  EXPECT_EQ(run("map \" \""),
            "a map needs a name, not \" \" (map alone loads arena)\n");
  EXPECT_EQ(run("status"),
            "match: none\nblue pickups: all\norange pickups: all\n");
  EXPECT_EQ(run("map"), "map arena: a new match at 0:0\n");
  EXPECT_EQ(run("map \"my map\""), "map my map: a new match at 0:0\n");
}

TEST_F(ConsoleLines, ScoreBlamesTheFirstBadScore) {
  run("match new");
  EXPECT_EQ(run("score x y"), "a score is a whole number, not \"x\"\n");
  EXPECT_EQ(run("score 1 y"), "a score is a whole number, not \"y\"\n");
  EXPECT_EQ(run("score 99999999999 y"),
            "score \"99999999999\" is out of range\n");
}

TEST_F(ConsoleLines, APickupSwitchWithoutAValuePrintsIt) {
  const std::string name = "rumble_enable_orange_SpecialPickup_BallLasso";
  EXPECT_EQ(run(name), name + " = \"1\"\n");
  EXPECT_EQ(run(name + " 0"), "");
  EXPECT_EQ(run(name), name + " = \"0\"\n");
  EXPECT_EQ(run("rumble_enable_blue_SpecialPickup_BallLasso"),
            "rumble_enable_blue_SpecialPickup_BallLasso = \"1\"\n");
}

TEST_F(ConsoleLines, HelpFitsIn80ColumnsWithItsSummariesInOneColumn) {
  run("plugin load PickLadder");
  std::istringstream help(run("help"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(help, line);) {
    lines.push_back(line);
  }
  ASSERT_GT(lines.size(), 10u);
  // Where the first row's summary starts, every summary starts: after a
  // usage and two blanks at least, or below a usage too wide for that.
  const std::size_t column =
      lines[0].find_first_not_of(' ', lines[0].find("  "));
  std::size_t rows = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(line.size(), 80u) << line;
    if (line.starts_with("variables:") || line.starts_with("help NAME")) {
      continue;
    }
    ASSERT_GT(line.size(), column) << line;
    const bool usageAlone = line.find("  ") == std::string::npos;
    if (usageAlone) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].find_first_not_of(' '), column) << lines[i + 1];
      continue;
    }
    EXPECT_NE(line[column], ' ') << line;
    EXPECT_EQ(line.substr(column - 2, 2), "  ") << line;
    ++rows;
  }
  EXPECT_GE(rows, 13u);
}

// More variables than fit on a line: the list goes on, indented, on as many
// lines as it takes, each within 80 columns, as does a long description. The
// plugin's names and description fill their lines to the last column that
// fits.
TEST_F(ConsoleLines, HelpBreaksLongListsAndDescriptionsWithin80Columns) {
  EXPECT_TRUE(run("help").ends_with(
      "quit, exit             leave the console\n"
      "variables: none yet (a plugin registers its own)\n"
      "help NAME tells more of one command or variable\n"));
  ASSERT_EQ(run("plugin load wordy"),
            "loaded Wordy 0.0.0.1 (A plugin of many variables)\n");
  const std::string help = run("help");
  EXPECT_TRUE(help.ends_with(
      "quit, exit             leave the console\n"
      "variables: player_greeting status wordy_01 wordy_02 wordy_03 wordy_04 "
      "wordy_05\n"
      "  wordy_06 wordy_07 wordy_08 wordy_09 wordy_1 wordy_10 wordy_11 "
      "wordy_12\n"
      "  wordy_13 wordy_14 wordy_15 wordy_16 wordy_17 wordy_18 wordy_19 "
      "wordy_20\n"
      "  wordy_21 wordy_22 wordy_23 wordy_24 wordy_25 wordy_26 wordy_27 "
      "wordy_28\n"
      "  wordy_29 wordy_30 wordy_31 wordy_32 wordy_33 wordy_34 wordy_35 "
      "wordy_36\n"
      "  wordy_37 wordy_38 wordy_39 wordy_40\n"
      "help NAME tells more of one command or variable\n"))
      << help;
  EXPECT_EQ(run("help player_greeting"),
            "player_greeting = \"hello\" (default \"hello\")\n"
            "  takes any text\n"
            "  What the plugin says to a player who joins: any text will do, "
            "blanks and all.\n"
            "  A long text stands on several lines of help, each within the 80 "
            "columns.\n");
  // A variable has no subcommands, and one named as a command is not shown
  // in its place.
  EXPECT_EQ(run("help player_greeting now"),
            "help: no command or variable \"player_greeting now\" (help lists "
            "them)\n");
  EXPECT_EQ(run("help status"),
            "usage: status\n"
            "  the match, both scores and each team's enabled pickups\n");
  EXPECT_EQ(run("status"),
            "match: none\nblue pickups: all\norange pickups: all\n");
  EXPECT_EQ(run("player_greeting"), "player_greeting = \"hello\"\n");
}

TEST_F(ConsoleLines, HelpNameTellsOfOneCommandOrVariable) {
  EXPECT_EQ(run("help goal"),
            "usage: goal blue|orange\n"
            "  that team scores, then the post-goal event\n");
  EXPECT_EQ(run("help exit"), "usage: exit\n  leave the console\n");
  EXPECT_EQ(run("help plugin unload"),
            "usage: plugin unload NAME\n  unload the plugin of that class\n");
  const std::string plugin = run("help plugin");
  EXPECT_NE(plugin.find("usage: plugin load NAME|PATH\n"), std::string::npos);
  EXPECT_NE(plugin.find("usage: plugin list\n"), std::string::npos);
  run("rumble_enable_blue_SpecialPickup_Swapper 0");
  EXPECT_EQ(run("help rumble_enable_blue_SpecialPickup_Swapper"),
            "usage: rumble_enable_blue_SpecialPickup_Swapper 0|1\n"
            "  the host's own pickup switch for one team (22 of them)\n"
            "  now \"0\"\n");

  EXPECT_EQ(run("help pickLadderEnabled"),
            "help: no command or variable \"pickLadderEnabled\" (help lists "
            "them; a plugin adds its variables when it is loaded)\n");
  run("plugin load PickLadder");
  run("pickLadderEnabled 1");
  EXPECT_EQ(run("help pickLadderEnabled"),
            "pickLadderEnabled = \"1\" (default \"0\")\n"
            "  takes a number from 0 to 1\n"
            "  Enables plugin\n");
  EXPECT_EQ(run("help pickLadderEnabeld"),
            "help: no command or variable \"pickLadderEnabeld\" (did you mean "
            "\"pickLadderEnabled\"?)\n");
  EXPECT_EQ(run("help goal blue"),
            "help: no command or variable \"goal blue\" (help lists them)\n");
}

// A goal that takes both teams to the ladder's top ends the match once, and
// says so once, though PickLadder asks for the end for each team; a goal
// after it says how to play on.
TEST_F(ConsoleLines, AMatchEndsOnceAndSaysHowToGoOn) {
  run("plugin load PickLadder");
  run("pickLadderEnabled 1");
  run("map");
  run("score 10 11");
  const std::string answer = run("goal blue");
  const std::size_t said = answer.find("match ended\nscore blue 11, orange 11");
  ASSERT_NE(said, std::string::npos) << answer;
  EXPECT_EQ(answer.find("match ended", said + 1), std::string::npos) << answer;
  EXPECT_EQ(run("goal blue"), "the match has ended; map starts a new one\n");
}

TEST_F(ConsoleLines, AnUnknownNameCloseToAKnownOneGetsASuggestion) {
  run("plugin load PickLadder");
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      {"gaol blue",
       "unknown command or variable \"gaol\" (did you mean "
       "\"goal\"?)\n"},
      {"Goal blue",
       "unknown command or variable \"Goal\" (did you mean "
       "\"goal\"?)\n"},
      {"STATUS",
       "unknown command or variable \"STATUS\" (did you mean "
       "\"status\"?)\n"},
      {"stat",
       "unknown command or variable \"stat\" (did you mean "
       "\"status\"?)\n"},
      {"pickladderenabled",
       "unknown command or variable \"pickladderenabled\" "
       "(did you mean \"pickLadderEnabled\"?)\n"},
      {"pickLadderEnabeld 1",
       "unknown command or variable "
       "\"pickLadderEnabeld\" (did you mean "
       "\"pickLadderEnabled\"?)\n"},
      {"rumble_enable_blue_SpecialPickup_Tornad 1",
       "unknown command or variable \"rumble_enable_blue_SpecialPickup_Tornad\""
       " (did you mean \"rumble_enable_blue_SpecialPickup_Tornado\"?)\n"},
      {"mat new",
       "unknown command or variable \"mat\" (did you mean "
       "\"map\"?)\n"},
      {"trac",
       "unknown command or variable \"trac\" (did you mean "
       "\"trace\"?)\n"},
      {"plugin lod x",
       "usage: plugin load NAME|PATH, plugin unload NAME or plugin list (did "
       "you mean \"load\"?)\n"},
      {"plugin unload pickladder",
       "no plugin pickladder is loaded (did you mean \"PickLadder\"?)\n"},
      {"plugin unload PickLader",
       "no plugin PickLader is loaded (did you mean \"PickLadder\"?)\n"},
      {"plugin unload Other", "no plugin Other is loaded\n"},
#ifndef _WIN32
      // A module of the plugin folder, its name mistyped (on Windows, where
      // file names differ not by case, it is the same file).
      {"plugin load Pickladder",
       "cannot load \"" +
           (fs::path(PICKLADDER_MODULE).parent_path() / "Pickladder").string() +
           KORRIN_MODULE_SUFFIX "\": no such file (did you mean "
                                "\"PickLadder\"?)\n"},
#endif
      // A variable named as a command is one name, offered once.
      {"plugin load wordy",
       "loaded Wordy 0.0.0.1 (A plugin of many variables)\n"},
      {"statsu",
       "unknown command or variable \"statsu\" (did you mean "
       "\"status\"?)\n"},

      // Nothing close: no guess.
      {"xyzzy",
       "unknown command or variable \"xyzzy\" (help lists the "
       "commands)\n"},
      {"gl", "unknown command or variable \"gl\" (help lists the commands)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.line), c.answer) << c.line;
  }
}

TEST_F(ConsoleLines, QuotesAndBackslashesMakeOneArgument) {
  // A copy of PickLadder in a folder with a blank in its name, this
  // process's own: suites run at once must not overwrite each other's copy.
  const fs::path folder =
      fs::path(testing::TempDir()) /
      ("My Plugins " + std::to_string(korrin::test::processId()));
  fs::create_directories(folder);
  const fs::path module = folder / ("PickLadder" KORRIN_MODULE_SUFFIX);
  fs::copy_file(PICKLADDER_MODULE, module,
                fs::copy_options::overwrite_existing);
  const std::string path = module.generic_string();
  const std::string quotedPath = "\"" + path + "\"";
  std::string escaped;  // the blank escaped with a backslash
  for (const char c : path) {
    escaped += c == ' ' ? "\\ " : std::string(1, c);
  }
  const std::string loaded = "loaded PickLadder " PICKLADDER_VERSION
                             " (A Plugin:Addon for Custom Rumble)\n";
  // As before quotes: the rest of the line is the path.
  for (const std::string& typed : {path, quotedPath, escaped}) {
    EXPECT_EQ(run("plugin load " + typed), loaded) << typed;
    EXPECT_EQ(run("plugin unload PickLadder"), "unloaded PickLadder\n");
  }
  // Unquoted, the path ends at its last word, not at the end of the line.
  EXPECT_EQ(run("plugin load " + path + "  \t "), loaded);
  EXPECT_EQ(run("plugin unload PickLadder"), "unloaded PickLadder\n");
  EXPECT_EQ(run("plugin load \"" + path),
            "unterminated quote: the \" at column 13 is never closed\n");
  EXPECT_EQ(run("plugin load " + quotedPath + " extra"),
            "usage: plugin load NAME|PATH (one argument: a text with blanks "
            "goes in double quotes as a whole)\n");

  EXPECT_EQ(run("map \"Mannfield Night\""),
            "map Mannfield Night: a new match at 0:0\n");
  EXPECT_EQ(run("goal \"blue\""),
            "score blue 1, orange 0\npickups: blue all; orange all\n");
  EXPECT_EQ(run("goal \\\"blue"),
            "unknown team \"\\\"blue\": the teams are blue and orange\n");
  fs::remove_all(folder);
}

// Text placed at the very end of a readable page, the next page closed to
// reading: a read past the end of the text stops the test at once.
class GuardedText {
 public:
  GuardedText() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    pages_ = static_cast<char*>(VirtualAlloc(
        nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    closed_ = pages_ != nullptr &&
              VirtualProtect(pages_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    pages_ = pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
    closed_ =
        pages_ != nullptr && mprotect(pages_ + page_, page_, PROT_NONE) == 0;
#endif
  }
  ~GuardedText() {
    if (pages_ != nullptr) {
#if defined(_WIN32)
      VirtualFree(pages_, 0, MEM_RELEASE);
#else
      munmap(pages_, 2 * page_);
#endif
    }
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  bool ready() const { return closed_; }

  // `text`, copied to end where the closed page begins.
  std::string_view place(std::string_view text) {
    char* at = pages_ + page_ - text.size();
    std::copy(text.begin(), text.end(), at);
    return {at, text.size()};
  }

 private:
  std::size_t page_ = 0;
  char* pages_ = nullptr;
  bool closed_ = false;
};

// A line is a view, which the console reads no byte past: after a fuzzer's
// line, or one cut from a longer text, the next bytes may be a blank, a quote
// or a backslash that is no part of it.
TEST_F(ConsoleLines, ReadsNothingPastTheEndOfTheLine) {
  GuardedText guarded;
  ASSERT_TRUE(guarded.ready());
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      {"map", "map arena: a new match at 0:0\n"},
      {"map arena ", "map arena: a new match at 0:0\n"},
      {"map x\\", "map x\\: a new match at 0:0\n"},
#ifndef _WIN32
      {"map x\\\\", "map x\\: a new match at 0:0\n"},
#else
      {"map x\\\\", "map x\\\\: a new match at 0:0\n"},
#endif
      {"map \"a b\"", "map a b: a new match at 0:0\n"},
      {"map \"a b", "unterminated quote: the \" at column 5 is never closed\n"},
      {"goal blue", "score blue 1, orange 0\npickups: blue all; orange all\n"},
      {"gaol",
       "unknown command or variable \"gaol\" (did you mean \"goal\"?)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(guarded.place(c.line)), c.answer) << korrin::visible(c.line);
  }
}

// Several words typed without quotes or escapes are one argument as typed,
// from the first to the last, blanks between them kept and none after; a
// quote or an escape in any of them makes them several arguments.
TEST_F(ConsoleLines, UnquotedWordsAreOneArgumentAsTyped) {
  ASSERT_EQ(run("plugin load PickLadder").find("loaded PickLadder"), 0u);
  const struct {
    std::string line;
    std::string answer;
  } cases[] = {
      {"pickLadderEnabled 1  \t 2 \t ",
       "pickLadderEnabled takes a number from 0 to 1, not \"1  \\t 2\"\n"},
      {"  pickLadderEnabled   1 0",
       "pickLadderEnabled takes a number from 0 to 1, not \"1 0\"\n"},
      {"pickLadderEnabled \"1\"", ""},
      {"pickLadderEnabled 1\\ 0 1",
       "usage: pickLadderEnabled [VALUE] (one argument: a text with blanks "
       "goes in double quotes as a whole)\n"},
      {"pickLadderEnabled 1 \\\"0",
       "usage: pickLadderEnabled [VALUE] (one argument: a text with blanks "
       "goes in double quotes as a whole)\n"},
      {"pickLadderEnabled 1 C:\\x",
       "pickLadderEnabled takes a number from 0 to 1, not \"1 C:\\x\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.line), c.answer) << korrin::visible(c.line);
  }
}

TEST_F(ConsoleLines, ColoursOnlyWhereTheStyleSaysAndNeverTheInput) {
  run("match new");
  EXPECT_EQ(run("goal blue"),
            "score blue 1, orange 0\npickups: blue all; orange all\n");
  console_.setStyle({.colourOut = true, .colourErr = false});
  EXPECT_EQ(run("goal orange"),
            "score \x1b[38;5;33mblue 1\x1b[0m, \x1b[38;5;208morange 1\x1b[0m\n"
            "pickups: \x1b[38;5;33mblue all\x1b[0m; \x1b[38;5;208morange "
            "all\x1b[0m\n");
  EXPECT_EQ(run("go\x1b[31m"),
            "unknown command or variable \"go\\x1b[31m\" (help lists the "
            "commands)\n");
  console_.setStyle({.colourOut = false, .colourErr = true});
  EXPECT_EQ(run("go\x1b[31m"),
            "\x1b[31munknown command or variable \"go\\x1b[31m\" (help lists "
            "the commands)\x1b[0m\n");
  console_.setStyle({.colourOut = true, .colourErr = true});
  run("plugin load PickLadder");
  run("pickLadderEnabled 1");
  const std::string map = run("map");
  EXPECT_NE(map.find("\x1b[2m[PickLadder] Pick-Ladder Start Match\x1b[0m\n"),
            std::string::npos)
      << korrin::visible(map);
}

}  // namespace
