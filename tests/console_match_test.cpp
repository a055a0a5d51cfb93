// The built korrin program on whole matches, whose transcripts cannot be
// compared literally because the module seeds its ladder from the clock.
// Instead the ladder is read back from each map load's commands, and every
// later command and every pickup the program reports is checked against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sdk/host.h"
#include "tests/support/process.h"

namespace {

struct Transcript {
  std::vector<std::string> out;  // standard output, line by line
  std::string err;
  int status = -1;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Runs korrin with `args`, standard input empty, the output to files.
Transcript runKorrin(const std::vector<std::string>& args) {
  const std::string base =
      testing::TempDir() + "korrin_" +
      std::to_string(korrin::test::processId()) + "_" +
      testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string outPath = base + ".out";
  const std::string errPath = base + ".err";
  Transcript run;
  run.status = korrin::test::runProgram(KORRIN_PROGRAM, args, outPath, errPath);
  if (run.status == -1) {
    ADD_FAILURE() << "cannot start " << KORRIN_PROGRAM;
    return run;
  }
  run.out = splitLines(korrin::test::readFile(outPath));
  run.err = korrin::test::readFile(errPath);
  std::error_code ignored;  // a file left behind is no failure of korrin's
  std::filesystem::remove(outPath, ignored);
  std::filesystem::remove(errPath, ignored);
  return run;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) {
    result.push_back(word);
  }
  return result;
}

constexpr std::string_view kExec = "exec rumble_enable_";

std::string execLine(std::string_view team, const std::string& pickup,
                     bool on) {
  return std::string(kExec) + std::string(team) + "_SpecialPickup_" + pickup +
         (on ? " 1" : " 0");
}

using Ladder = std::vector<std::string>;

// The eleven commands that put one team on `rung` of `ladder`.
std::vector<std::string> rungCommands(std::string_view team,
                                      const Ladder& ladder, int rung) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    lines.push_back(execLine(team, ladder[i], static_cast<int>(i) == rung));
  }
  return lines;
}

// The pickup order that eleven commands of one team go through.
Ladder orderOf(const std::vector<std::string>& lines, std::size_t first,
               std::string_view team) {
  const std::string prefix =
      std::string(kExec) + std::string(team) + "_SpecialPickup_";
  Ladder ladder;
  for (std::size_t i = first; i < first + 11 && i < lines.size(); ++i) {
    if (lines[i].starts_with(prefix) && lines[i].size() > prefix.size() + 2) {
      ladder.push_back(
          lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 2));
    }
  }
  return ladder;
}

bool isPermutationOfThePickups(const Ladder& ladder) {
  const std::set<std::string> names(ladder.begin(), ladder.end());
  std::set<std::string> all;
  for (std::string_view pickup : korrin::kSpecialPickups) {
    all.emplace(pickup);
  }
  return ladder.size() == 11 && names == all;
}

// The host's pickup switches as the exec lines leave them, starting all on.
class PickupState {
 public:
  PickupState() {
    for (auto& team : on_) {
      for (std::string_view pickup : korrin::kSpecialPickups) {
        team[std::string(pickup)] = true;
      }
    }
  }

  // Applies the line if it is an exec line; returns whether it was.
  bool apply(const std::string& line) {
    for (std::size_t team = 0; team < 2; ++team) {
      const std::string prefix = std::string(kExec) +
                                 (team == 0 ? "blue" : "orange") +
                                 "_SpecialPickup_";
      if (line.starts_with(prefix) && line.size() > prefix.size() + 2) {
        const std::string name =
            line.substr(prefix.size(), line.size() - prefix.size() - 2);
        EXPECT_TRUE(on_[team].contains(name)) << line;
        on_[team][name] = line.back() == '1';
        return true;
      }
    }
    return false;
  }

  // As korrin describes it: one name, several, "all" or "none".
  std::string describe(std::size_t team) const {
    std::vector<std::string> names;
    for (std::string_view pickup : korrin::kSpecialPickups) {
      if (on_[team].at(std::string(pickup))) {
        names.emplace_back(pickup);
      }
    }
    if (names.empty()) {
      return "none";
    }
    if (names.size() == 11) {
      return "all";
    }
    std::string text = names[0];
    for (std::size_t i = 1; i < names.size(); ++i) {
      text += ", " + names[i];
    }
    return text;
  }

 private:
  std::array<std::map<std::string, bool>, 2> on_;
};

// Reads the 22 commands of a map load from `lines` at `at`: both teams onto
// rung 0, blue and orange alternating rung by rung. Returns the ladder.
Ladder readMapLoad(const std::vector<std::string>& lines, std::size_t at) {
  Ladder ladder;
  for (std::size_t rung = 0; rung < 11; ++rung) {
    const std::size_t blue = at + 2 * rung;
    if (blue + 1 >= lines.size()) {
      ADD_FAILURE() << "the map load's commands end early";
      return ladder;
    }
    const Ladder pickup = orderOf(lines, blue, "blue");
    const std::string name = pickup.empty() ? "?" : pickup.front();
    EXPECT_EQ(lines[blue], execLine("blue", name, rung == 0));
    EXPECT_EQ(lines[blue + 1], execLine("orange", name, rung == 0));
    ladder.push_back(name);
  }
  EXPECT_TRUE(isPermutationOfThePickups(ladder));
  return ladder;
}

TEST(ConsoleMatch, EveryCommandOfTwoWholeMatchesFollowsTheLadder) {
  const Transcript run =
      runKorrin({"--trace", "--script", CONSOLE_FIXTURES "/full_match.korrin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string>& lines = run.out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "loaded PickLadder " PICKLADDER_VERSION
                      " (A Plugin:Addon for Custom Rumble)");

  PickupState state;
  Ladder ladder;
  Ladder nextLadder;  // the order a completion shuffled to
  std::array<int, 2> scores = {0, 0};
  int goals = 0;
  int ends = 0;
  int statuses = 0;
  std::size_t i = 1;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (line.starts_with("map ")) {
      EXPECT_EQ(line, "map arena: a new match at 0:0");
      ASSERT_LT(i + 23, lines.size());
      EXPECT_EQ(lines[i + 1], "[PickLadder] Pick-Ladder Start Match");
      ladder = readMapLoad(lines, i + 2);
      // A map load does not reshuffle: after a completion it starts the
      // order that the completion made.
      if (!nextLadder.empty()) {
        EXPECT_EQ(ladder, nextLadder);
      }
      for (std::size_t k = i + 2; k < i + 24; ++k) {
        state.apply(lines[k]);
      }
      scores = {0, 0};
      i += 24;
    } else if (line == "[PickLadder] Pick-Ladder Enabled") {
      // One goal: its commands, perhaps "match ended", then the score.
      std::size_t end = i + 1;
      while (end < lines.size() && !lines[end].starts_with("score ")) {
        ++end;
      }
      ASSERT_LT(end, lines.size()) << "a goal without its score line";
      const auto offset = [&](std::size_t at) {
        return lines.begin() + static_cast<std::ptrdiff_t>(at);
      };
      const std::vector<std::string> block(offset(i + 1), offset(end));
      const std::vector<std::string> after = words(lines[end]);
      ASSERT_EQ(after.size(), 5u) << lines[end];
      const std::array<int, 2> now = {std::stoi(after[2]), std::stoi(after[4])};
      const std::size_t scored = now[0] == scores[0] + 1 ? 0 : 1;
      EXPECT_EQ(now[scored], scores[scored] + 1) << lines[end];
      EXPECT_EQ(now[1 - scored], scores[1 - scored]) << lines[end];
      scores = now;

      std::vector<std::string> expected;
      auto add = [&](const std::vector<std::string>& more) {
        expected.insert(expected.end(), more.begin(), more.end());
      };
      // A completion whose blue resets start at command `first` of the
      // block: a new order, both teams on its first rung, then the end.
      auto complete = [&](std::size_t first) {
        nextLadder = orderOf(block, first, "blue");
        EXPECT_TRUE(isPermutationOfThePickups(nextLadder));
        EXPECT_NE(nextLadder, ladder) << "the ladder was not reshuffled";
        add(rungCommands("blue", nextLadder, 0));
        add(rungCommands("orange", nextLadder, 0));
        expected.push_back("match ended");
      };
      if (scores[0] == 11) {
        // Blue completes; then orange takes its own rung of the new order.
        complete(0);
        add(rungCommands("orange", nextLadder, scores[1]));
      } else {
        add(rungCommands("blue", ladder, scores[0]));
        if (scores[1] == 11) {
          complete(11);
        } else {
          add(rungCommands("orange", ladder, scores[1]));
        }
      }
      EXPECT_EQ(block, expected)
          << "goal " << goals + 1 << " at " << scores[0] << ":" << scores[1];
      for (const std::string& command : block) {
        state.apply(command);
      }
      // After the score, the pickups the commands left each team.
      ASSERT_LT(end + 1, lines.size()) << "a goal without its pickups line";
      EXPECT_EQ(lines[end + 1], "pickups: blue " + state.describe(0) +
                                    "; orange " + state.describe(1));
      ends += static_cast<int>(
          std::count(block.begin(), block.end(), "match ended"));
      ++goals;
      i = end + 2;
    } else if (line.starts_with("match: ")) {
      // status: the host's pickups must be what the commands left.
      ASSERT_LT(i + 2, lines.size());
      EXPECT_EQ(line, "match: ended on arena, blue " +
                          std::to_string(scores[0]) + ", orange " +
                          std::to_string(scores[1]));
      EXPECT_EQ(lines[i + 1], "blue pickups: " + state.describe(0));
      EXPECT_EQ(lines[i + 2], "orange pickups: " + state.describe(1));
      ++statuses;
      i += 3;
    } else {
      ADD_FAILURE() << "unexpected line " << i + 1 << ": " << line;
      ++i;
    }
  }
  EXPECT_EQ(goals, 39);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(statuses, 2);
}

// One goal line of korrin play, or its kick-off line.
struct GoalLine {
  std::string team;  // empty at kick-off
  std::array<int, 2> scores;
  std::array<std::string, 2> pickups;
};

GoalLine parseGoalLine(const std::string& line) {
  std::vector<std::string> w = words(line);
  GoalLine goal{};
  if (w.size() == 6 && w[0] == "kick-off") {
    w.insert(w.begin() + 1, {"0", ""});
  }
  if (w.size() != 8 || w[4] != "blue" || w[6] != "orange") {
    ADD_FAILURE() << "not a goal line: " << line;
    return goal;
  }
  goal.team = w[2];
  const std::size_t colon = w[3].find(':');
  goal.scores = {std::stoi(w[3].substr(0, colon)),
                 std::stoi(w[3].substr(colon + 1))};
  goal.pickups = {w[5], w[7]};
  return goal;
}

TEST(ConsolePlay, EachGoalLineShowsThePickupsSwitchedOnUntilTheMatchEnds) {
  const Transcript run = runKorrin({"play", "--seed", "2024", "--trace"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string>& lines = run.out;
  ASSERT_GT(lines.size(), 24u);
  EXPECT_EQ(lines[0], "PickLadder " PICKLADDER_VERSION
                      ", pickLadderEnabled 1, map arena, seed 2024");
  PickupState state;
  const Ladder ladder = readMapLoad(lines, 1);
  std::size_t i = 1;
  std::vector<GoalLine> goals;
  std::string teams;  // b and o, one a goal
  while (i < lines.size() && !lines[i].starts_with("match ended")) {
    if (state.apply(lines[i])) {
      ++i;
      continue;
    }
    const GoalLine goal = parseGoalLine(lines[i]);
    EXPECT_EQ(goal.pickups[0], state.describe(0)) << lines[i];
    EXPECT_EQ(goal.pickups[1], state.describe(1)) << lines[i];
    if (!goals.empty()) {
      const std::size_t team = goal.team == "blue" ? 0 : 1;
      EXPECT_TRUE(goal.team == "blue" || goal.team == "orange") << lines[i];
      EXPECT_EQ(goal.scores[team], goals.back().scores[team] + 1) << lines[i];
      EXPECT_EQ(goal.scores[1 - team], goals.back().scores[1 - team]);
      // Its number right-aligned in as many columns as the goal limit
      // (1000) has digits.
      std::string number = std::to_string(goals.size());
      number.insert(0, 4 - number.size(), ' ');
      EXPECT_TRUE(lines[i].starts_with("goal " + number + "  ")) << lines[i];
      teams += goal.team[0];
      // Until the end, each team is on the rung of its score.
      if (std::max(goal.scores[0], goal.scores[1]) < 11) {
        EXPECT_EQ(goal.pickups[0],
                  ladder.at(static_cast<std::size_t>(goal.scores[0])))
            << lines[i];
        EXPECT_EQ(goal.pickups[1],
                  ladder.at(static_cast<std::size_t>(goal.scores[1])))
            << lines[i];
      }
    }
    goals.push_back(goal);
    ++i;
  }
  ASSERT_LT(i, lines.size()) << "the match never ended";
  const GoalLine& last = goals.back();
  const std::string winner = last.scores[0] == 11 ? "blue" : "orange";
  EXPECT_EQ(std::max(last.scores[0], last.scores[1]), 11);
  EXPECT_EQ(lines[i], "match ended after " + std::to_string(goals.size() - 1) +
                          " goals: " + winner + " wins " +
                          std::to_string(last.scores[0]) + ":" +
                          std::to_string(last.scores[1]));

  // The summary: at each score, the pickup each team had there, in its
  // team's column under the heading (blue's as wide as the longest pickup).
  ASSERT_LT(i + 2, lines.size());
  EXPECT_EQ(lines[i + 1], "the ladder as both teams saw it:");
  const std::string& heading = lines[i + 2];
  EXPECT_EQ(heading, "score  blue" + std::string(13, ' ') + "  orange");
  const std::size_t column[2] = {heading.find("blue"), heading.find("orange")};
  const int top =
      std::max(std::min(last.scores[0], 10), std::min(last.scores[1], 10));
  ASSERT_EQ(lines.size(), i + 3 + static_cast<std::size_t>(top) + 1);
  for (int score = 0; score <= top; ++score) {
    const std::vector<std::string> row =
        words(lines[i + 3 + static_cast<std::size_t>(score)]);
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[0], std::to_string(score));
    // A team that won saw rungs 0 to 10; the other, those up to its score.
    const int reached =
        static_cast<int>(score <= std::min(last.scores[0], 10)) +
        static_cast<int>(score <= std::min(last.scores[1], 10));
    EXPECT_EQ(row.size(), 1u + static_cast<std::size_t>(reached))
        << "score " << score;
    for (std::size_t cell = 1; cell < row.size(); ++cell) {
      EXPECT_EQ(row[cell], ladder[static_cast<std::size_t>(score)]);
    }
    const std::string& line = lines[i + 3 + static_cast<std::size_t>(score)];
    for (std::size_t team = 0; team < 2; ++team) {
      if (score <= std::min(last.scores[team], 10)) {
        EXPECT_EQ(line.substr(column[team])
                      .find(ladder[static_cast<std::size_t>(score)]),
                  0u)
            << line;
      } else {
        EXPECT_LE(line.size(), column[team]) << line;
      }
    }
  }

  // The seed alone fixes which team scores each goal; off a terminal there
  // is no colour.
  const Transcript again = runKorrin({"play", "--seed", "2024"});
  EXPECT_EQ(again.status, 0);
  std::string againTeams;
  for (const std::string& line : again.out) {
    EXPECT_EQ(line.find('\033'), std::string::npos) << line;
    if (line.starts_with("goal ")) {
      againTeams += words(line)[2][0];
    }
  }
  EXPECT_EQ(againTeams, teams);
}

// A seed is a decimal number, whatever it would be in another base; one that
// is not is refused before the match, as any bad argument is.
TEST(ConsolePlay, SeedIsReadInDecimalOnly) {
  struct Case {
    std::string seed;
    std::string played;  // the seed the first line shows; "" if refused
  };
  const Case cases[] = {
      {"010", "10"}, {"08", "8"}, {"4294967295", "4294967295"},
      {"0x10", ""},  {"", ""},    {"-1", ""},
      {"+5", ""},    {"1e3", ""}, {"4294967296", ""},
      {"12 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--seed \"" + c.seed + "\"");
    const Transcript run = runKorrin({"play", "--seed", c.seed});
    if (!c.played.empty()) {
      EXPECT_EQ(run.status, 0);
      ASSERT_FALSE(run.out.empty());
      EXPECT_TRUE(run.out[0].ends_with(", seed " + c.played)) << run.out[0];
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_TRUE(run.out.empty());
      EXPECT_TRUE(
          run.err.starts_with("--seed: a seed is a whole number from "
                              "0 to 4294967295, written in decimal, "
                              "not \"" +
                              c.seed + "\"\n"))
          << run.err;
    }
  }
}

// The options shared with the console are listed by play's help, and work
// there.
TEST(ConsolePlay, HelpListsThePluginFolderAndTrace) {
  const Transcript help = runKorrin({"play", "--help"});
  EXPECT_EQ(help.status, 0);
  std::set<std::string> options;
  for (const std::string& line : help.out) {
    const std::vector<std::string> w = words(line);
    if (!w.empty() && w[0].starts_with("--")) {
      options.insert(w[0]);
    }
  }
  EXPECT_EQ(options,
            (std::set<std::string>{"--seed", "--picture", "--plugin-dir",
                                   "--trace", "--color"}));

  const std::string folder =
      std::filesystem::path(PICKLADDER_MODULE).parent_path().string();
  const Transcript run =
      runKorrin({"play", "--plugin-dir", folder, "--trace", "--seed", "7"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::any_of(run.out.begin(), run.out.end(), [](const auto& line) {
    return line.starts_with(kExec);
  }));
}

// Both helps fit an 80-column terminal, their descriptions broken only
// between words and only where the next word would not fit (so read across
// the breaks, they say what was written), and name each option's value as
// one word in capitals (DIR, not TEXT:DIR).
TEST(ConsolePlay, HelpFitsEightyColumns) {
  struct Case {
    std::vector<std::string> args;
    // Sentences that the layout breaks across lines, read with each break
    // and its indent as one blank.
    std::vector<std::string> whole;
  };
  const Case cases[] = {
      {{"--help"},
       {"korrin, the stand-in Korrin host: loads plugins and drives a "
        "simulated match from console lines.",
        "Interactive when standard input is a terminal; else it runs the "
        "lines of standard input, of --script FILE, or of "
        "each -c LINE. A line has at most 65536 bytes; a longer one is "
        "reported and skipped.",
        "where plugin load NAME finds NAME",
        "colour the teams, errors and plugins' lines: auto (on a terminal, "
        "unless NO_COLOR is set), always or never",
        "neither read nor save the history file "
        "($XDG_STATE_HOME/korrin/history, else "
        "~/.local/state/korrin/history)"}},
      {{"play", "--help"},
       {"fixes which team scores each goal, a decimal number (default: "
        "random); the ladder comes from the clock",
        "once the match has ended, draw it into FILE, an SVG picture",
        "so the same seed gives the same goals on another ladder each run.",
        "freeze the clock too: faketime -f '2026-12-19 10:00:00' korrin "
        "play --seed 7"}},
  };
  constexpr std::size_t kWidth = 80;
  const std::string indent(24, ' ');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Transcript help = runKorrin(c.args);
    EXPECT_EQ(help.status, 0);
    ASSERT_GT(help.out.size(), 5u);
    std::string read;  // the help, each description's breaks made blanks
    std::string previous;
    for (std::string line : help.out) {
      if (line.ends_with('\r')) {
        line.pop_back();
      }
      EXPECT_LE(line.size(), kWidth) << line;
      const bool continued = line.starts_with(indent) &&
                             line.size() > indent.size() &&
                             line[indent.size()] != ' ' && !previous.empty();
      if (continued) {
        const std::string next = words(line)[0];
        EXPECT_GT(previous.size() + 1 + next.size(), kWidth)
            << "\"" << next << "\" would have fitted after: " << previous;
        read += ' ' + line.substr(indent.size());
      } else {
        read += '\n' + line;
      }
      previous = line;
      const std::vector<std::string> w = words(line);
      if (w.size() > 1 && w[0].starts_with("-") && w[0] != "-h,--help") {
        if (std::all_of(w[1].begin(), w[1].end(), [](char ch) {
              return (ch >= 'A' && ch <= 'Z') || ch == '_';
            })) {
          continue;
        }
        // A flag has no value: its description starts at once.
        EXPECT_TRUE(w[1].find_first_of(":[]") == std::string::npos &&
                    w[1] != "TEXT")
            << line;
      }
    }
    // Read as a person reads it, each run of blanks and line ends as one
    // blank: a word cut in two, or a letter lost, is no longer found.
    const auto collapsed = [](const std::string& text) {
      std::string out;
      for (const char ch : text) {
        const bool blank = ch == ' ' || ch == '\n';
        if (!blank || (!out.empty() && out.back() != ' ')) {
          out += blank ? ' ' : ch;
        }
      }
      return out;
    };
    const std::string text = collapsed(read);
    for (const std::string& sentence : c.whole) {
      EXPECT_NE(text.find(collapsed(sentence)), std::string::npos)
          << sentence << "\nin:\n"
          << read;
    }
  }
}

}  // namespace

// Whatever a plugin puts in its texts, korrin play shows it escaped: the
// version in the first line, the commands it executes with --trace, and the
// host's refusal of them.
TEST(KorrinPlay, ShowsAPluginsControlBytesEscaped) {
  const std::string folder =
      std::filesystem::path(LOUD_LADDER_MODULE).parent_path().string();
  const Transcript run =
      runKorrin({"play", "--plugin-dir", folder, "--trace", "--seed", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GE(run.out.size(), 3u);
  EXPECT_EQ(run.out[0],
            "PickLadder 9.9\\x1b[31m, pickLadderEnabled 1, map arena, seed 1");
  EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                      "exec \\x1b[2J\\x1b]0;owned\\x07"),
            run.out.end());
  EXPECT_NE(run.err.find("unknown command \"\\x1b[2J\\x1b]0;owned\\x07\""),
            std::string::npos)
      << run.err;
  for (const std::string& line : run.out) {
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    })) << line;
  }
  EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
}

// A match that never ends: korrin play stops it at its limit of goals, and
// every goal row, the thousandth too, keeps its columns where the kick-off
// row has them.
TEST(KorrinPlay, GoalRowsKeepTheirColumnsUpToTheLimit) {
  const std::string folder =
      std::filesystem::path(ENDLESS_LADDER_MODULE).parent_path().string();
  const Transcript run = runKorrin(
      {"play", "--plugin-dir", folder, "--seed", "1", "--color", "never"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the match did not end after 1000 goals"),
            std::string::npos)
      << run.err;
  ASSERT_GE(run.out.size(), 1002U);
  const std::string& kickOff = run.out[1];
  ASSERT_TRUE(kickOff.starts_with("kick-off")) << kickOff;
  const std::size_t colon = kickOff.find(':');
  const std::size_t pickups = kickOff.find("blue ");
  for (std::size_t i = 2; i < 1002; ++i) {
    const std::string& row = run.out[i];
    ASSERT_TRUE(row.starts_with("goal ")) << row;
    ASSERT_EQ(row.find(':'), colon) << row;
    ASSERT_EQ(row.find("blue ", colon), pickups) << row;
  }
  EXPECT_TRUE(run.out[1001].starts_with("goal 1000 ")) << run.out[1001];
}

// A plugin that asks for hooks while it is unloaded, and one that keeps its
// console manager in a global that outlives korrin's host (its module stays
// mapped until exit): korrin refuses the first's hooks, naming it, and leaves
// cleanly after both.
TEST(KorrinExit, OutlivesPluginsThatHookInUnloadOrKeepTheirConsole) {
  const Transcript run = runKorrin(
      {"--no-history", "-c", "plugin load " UNRULY_HOOK_IN_UNLOAD_MODULE, "-c",
       "plugin unload HookInUnload", "-c", "map", "-c", "goal blue", "-c",
       "plugin load " UNRULY_KEEP_CONSOLE_MODULE, "-c",
       "plugin unload KeepConsole", "-c", "map"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string refused = "[korrin] HookInUnload: HookEvent for \"" +
                              std::string(korrin::kMapLoadedEvent) +
                              "\" refused: the plugin is being unloaded";
  EXPECT_NE(std::find(run.out.begin(), run.out.end(), refused), run.out.end());
  EXPECT_NE(std::find(run.out.begin(), run.out.end(), "unloaded KeepConsole"),
            run.out.end());
}

// korrin play sets the plugin's variable as the console would, through its
// range: a plugin whose pickLadderEnabled leaves out 1 is refused, in words
// that show its control bytes escaped.
TEST(KorrinPlay, SetsTheVariableThroughItsRange) {
  const std::string folder =
      std::filesystem::path(UNRULY_CONTROL_BYTES_MODULE).parent_path().string();
  const Transcript run =
      runKorrin({"play", "--plugin-dir", folder, "--trace", "--seed", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err,
            "korrin play: pickLadderEnabled takes a number from 2 to 3, not "
            "\"1\"\n");
}
