// Console lines as a user types them, through Console::execute: which command
// a line reaches, the usage errors of each command's arguments, and the paths
// of the match, trace and variable commands that the transcripts do not type.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "sdk/text.h"

namespace {

// What one line did.
struct Outcome {
  bool ok;
  std::string out;
  std::string err;
};

// Drives a Console over two string streams, so that a test can compare exactly what a line wrote
// to each of them.
class ConsoleCommands : public testing::Test {
 protected:
  // Runs `line` and returns what it wrote, and only that.
  Outcome run(std::string_view line) {
    // Both streams are emptied first; otherwise the result would also hold what earlier lines
    // wrote.
    out.str("");
    err.str("");
    // The second argument is the position that the console puts before an error, so expected
    // errors in these tests begin with "t:1: ".
    const bool ok = console.execute(line, "t:1: ");
    return {ok, out.str(), err.str()};
  }

  // Runs `line`, which must succeed, and returns its output.
  std::string ok(std::string_view line) {
    // The checks are EXPECTs, so a line that fails is reported with its error text and the output
    // is still returned to the caller.
    const Outcome outcome = run(line);
    EXPECT_TRUE(outcome.ok) << line << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << line;
    return outcome.out;
  }

  // Turns every pickup of `team` ("blue" or "orange") off by hand.
  void switchEveryPickupOff(std::string_view team) {
    // A failed ASSERT leaves this helper only, not the test that called it.
    for (const std::string_view pickup : korrin::kSpecialPickups) {
      ASSERT_EQ(ok("rumble_enable_" + std::string(team) + "_SpecialPickup_" +
                   std::string(pickup) + " 0"),
                "");
    }
  }

  void loadPickLadder() {
    // Also checks the version and description that the module reports. The bare name is enough
    // because the console is given the module's own directory.
    ASSERT_EQ(ok("plugin load PickLadder"),
              "loaded PickLadder " PICKLADDER_VERSION
              " (A Plugin:Addon for Custom Rumble)\n");
  }

  // The streams come before the console because it writes to them even while it is being
  // destroyed, when its plugins log their unloading.
  std::ostringstream out;
  std::ostringstream err;
  korrin::Console console{
      std::filesystem::path(PICKLADDER_MODULE).parent_path(), out, err};
};

TEST_F(ConsoleCommands, ArgumentsOutsideACommandsFormAreUsageErrors) {
  struct Case {
    const char* line;
    const char* error;
  };
  // The last rows separate two faults: "3x", "1.5" and "+1" are not read as whole numbers at all,
  // while -99999999999 is one but lies below -2147483648, the least a 32-bit score can hold, and
  // so gets the range message.
  const Case cases[] = {
      {"map arena again", "usage: map [NAME]"},
      {"status now", "usage: status"},
      {"trace 1 0", "usage: trace [0|1]"},
      {"trace yes", "trace takes 0 or 1, not \"yes\""},
      {"plugin load", "usage: plugin load NAME|PATH"},
      {"plugin unload", "usage: plugin unload NAME"},
      {"plugin unload PickLadder now", "usage: plugin unload NAME"},
      {"plugin reload PickLadder",
       "usage: plugin load NAME|PATH, plugin unload NAME or plugin list"
       " (did you mean \"load\" or \"unload\"?)"},
      {"goal blue orange", "usage: goal blue|orange"},
      {"score 1 2 3", "usage: score BLUE ORANGE"},
      {"score", "usage: score BLUE ORANGE"},
      {"match", "usage: match none|new"},
      {"match new now", "usage: match none|new"},
      {"match old", "usage: match none|new"},
      {"exit now", "usage: exit"},
      {"goal", "usage: goal blue|orange"},
      {"score 1", "usage: score BLUE ORANGE"},
      {"help plugin load now", "usage: help [NAME]"},
      // A score is a whole number, all of it.
      {"score 3x 0", "a score is a whole number, not \"3x\""},
      {"score 0 3x", "a score is a whole number, not \"3x\""},
      {"score 1.5 0", "a score is a whole number, not \"1.5\""},
      {"score +1 0", "a score is a whole number, not \"+1\""},
      {"score 0 -99999999999", "score \"-99999999999\" is out of range"},
  };
  // With a match running, the goal and score lines cannot fail for want of one, and the status
  // below can show that its score is still 0 to 0.
  ASSERT_EQ(ok("match new"), "");
  for (const Case& c : cases) {
    const Outcome outcome = run(c.line);
    EXPECT_FALSE(outcome.ok) << c.line;
    // The whole error text is compared, so a second message or a missing line end would fail too.
    EXPECT_EQ(outcome.err, "t:1: " + std::string(c.error) + "\n") << c.line;
    EXPECT_EQ(outcome.out, "") << c.line;
  }
  // None of them touched the match or the trace.
  EXPECT_EQ(ok("status"),
            "match: running, blue 0, orange 0\n"
            "blue pickups: all\n"
            "orange pickups: all\n");
  // Would read "1" if "trace 1 0" had acted on its first word before counting the rest.
  EXPECT_EQ(ok("trace"), "trace = \"0\"\n");
  EXPECT_FALSE(console.finished());
}

// Each line short of an argument comes after a line that had more words: a
// command that read an argument it was not given would find the earlier
// line's word there and carry on.
TEST_F(ConsoleCommands, AnArgumentTheLineBeforeHadIsNoArgumentOfThisOne) {
  struct Case {
    const char* before;
    const char* line;
    const char* error;
  };
  // The rows share one console and run in order, so each builds on those above: the match made in
  // the first row is the one that goals and scores need, and the plugin loaded in the fifth is
  // unloaded in the sixth.
  const Case cases[] = {
      {"match new", "match", "usage: match none|new"},
      {"goal blue", "goal", "usage: goal blue|orange"},
      {"score 1 2", "score 1", "usage: score BLUE ORANGE"},
      {"score 1 2", "score", "usage: score BLUE ORANGE"},
      {"plugin load PickLadder", "plugin unload", "usage: plugin unload NAME"},
      {"plugin unload PickLadder", "plugin load",
       "usage: plugin load NAME|PATH"},
      {"trace 0", "trace 1 0", "usage: trace [0|1]"},
      {"plugin list", "plugin",
       "usage: plugin load NAME|PATH, plugin unload NAME or plugin list"},
      {"score 1 2", "map \"\"",
       "a map needs a name, not \"\" (map alone loads arena)"},
  };
  for (const Case& c : cases) {
    // The earlier line has to succeed, since its words are what a faulty reading would pick up.
    ok(c.before);
    const Outcome outcome = run(c.line);
    EXPECT_FALSE(outcome.ok) << c.line;
    EXPECT_EQ(outcome.err, "t:1: " + std::string(c.error) + "\n") << c.line;
    EXPECT_EQ(outcome.out, "") << c.line;
  }
  // The sixth row unloaded PickLadder, and the bare "plugin load" after it did not bring it back.
  EXPECT_EQ(ok("plugin list"), "no plugins loaded\n");
  // The score is that of the last "score 1 2". Had the map line with an empty name gone through,
  // this would be a new match at 0 to 0 with a map's name.
  EXPECT_EQ(ok("status"),
            "match: running, blue 1, orange 2\n"
            "blue pickups: all\n"
            "orange pickups: all\n");
  EXPECT_EQ(ok("trace"), "trace = \"0\"\n");
}

TEST_F(ConsoleCommands, BlankLinesAndCommentsDoNothing) {
  // A comment may follow blanks, and needs no blank after its mark.
  for (const char* line : {"", "   ", "\t\n", "// a comment", "# a comment",
                           "  \t# indented", "//no blank", "//", "#"}) {
    const Outcome outcome = run(line);
    EXPECT_TRUE(outcome.ok) << '"' << line << '"';
    EXPECT_EQ(outcome.out + outcome.err, "") << '"' << line << '"';
  }
  // One slash, or two anywhere but first, make no comment: the line runs,
  // and names no command.
  for (const char* line : {"/", "/ / comment", "/x", "x//", "x/ /y"}) {
    const Outcome outcome = run(line);
    EXPECT_FALSE(outcome.ok) << '"' << line << '"';
    EXPECT_TRUE(outcome.err.starts_with("t:1: unknown command or variable"))
        << '"' << line << "\": " << outcome.err;
  }
}

TEST_F(ConsoleCommands, AnUnknownWordIsNeitherCommandNorVariable) {
  // Near misses: a command in the wrong case, a command with a letter too many, and a variable
  // whose plugin is not loaded.
  for (const char* line : {"jump", "Map", "pickLadderEnabled 1", "plugins"}) {
    const Outcome outcome = run(line);
    EXPECT_FALSE(outcome.ok) << line;
    // The error names only the first word, so "pickLadderEnabled 1" is reported without its value.
    // Where there is no blank, find gives npos and substr takes the whole line.
    const std::string word(
        std::string_view(line).substr(0, std::string_view(line).find(' ')));
    // Compared only up to the word, leaving open whatever the message adds after it.
    EXPECT_TRUE(outcome.err.starts_with("t:1: unknown command or variable \"" +
                                        word + "\""))
        << outcome.err;
  }
}

TEST_F(ConsoleCommands, APluginVariableCannotHideACommand) {
  ASSERT_TRUE(ok("plugin load " + std::string(PROBE_NONE_MODULE))
                  .ends_with("loaded Probe 0.1.2.3 (A plugin that records what "
                             "is done to it)\n"));
  // Reading a variable would print its name, an equals sign and its value; the new match shows
  // that the command ran instead, without an argument and with one.
  EXPECT_EQ(ok("map"), "map arena: a new match at 0:0\n");
  EXPECT_EQ(ok("map pitch"), "map pitch: a new match at 0:0\n");
}

TEST_F(ConsoleCommands, QuitAndExitFinishTheConsole) {
  for (const char* line : {"quit", "exit"}) {
    // A new console for each word, so that the second word is not tested on one already finished.
    // The fixture's own console, which ran neither, stays unfinished.
    korrin::Console fresh(".", out, err);
    EXPECT_TRUE(fresh.execute(line)) << line;
    EXPECT_TRUE(fresh.finished()) << line;
  }
  EXPECT_FALSE(console.finished());
}

// The plugins go when the console does, after its last line has run; what
// they log then is written as any line of theirs is.
TEST_F(ConsoleCommands, WhatPluginsLogAsTheConsoleClosesIsWrittenOut) {
  // Outlives the inner block, because the text under test is written by the console's destructor
  // at its end.
  std::ostringstream closing;
  {
    korrin::Console last(".", closing, closing);
    ASSERT_TRUE(last.execute("plugin load " + std::string(PROBE_NONE_MODULE)));
    ASSERT_TRUE(last.execute("status"));
    // Drops what the load and the status wrote, so that only output from the destruction is left
    // to compare.
    closing.str("");
  }
  EXPECT_EQ(closing.str(), "[Probe] unloading\n");
}

TEST_F(ConsoleCommands, TheMatchCommandsWithoutAndWithAMatch) {
  const std::string allPickups = "blue pickups: all\norange pickups: all\n";
  // The pickup switches belong to no match: they are shown even when there is none.
  EXPECT_EQ(ok("status"), "match: none\n" + allPickups);

  EXPECT_EQ(ok("match new"), "");
  EXPECT_EQ(ok("score 3 4"), "");
  EXPECT_EQ(ok("status"), "match: running, blue 3, orange 4\n" + allPickups);

  EXPECT_EQ(ok("match none"), "");
  EXPECT_EQ(ok("status"), "match: none\n" + allPickups);
  for (const char* line : {"goal blue", "score 1 1"}) {
    const Outcome outcome = run(line);
    EXPECT_FALSE(outcome.ok) << line;
    EXPECT_EQ(outcome.err, "t:1: no match is running\n") << line;
  }

  // A match made by "map" carries the map's name into the status, which one made by "match new"
  // does not.
  EXPECT_EQ(ok("map Stadium"), "map Stadium: a new match at 0:0\n");
  EXPECT_EQ(ok("status"),
            "match: running on Stadium, blue 0, orange 0\n" + allPickups);
  // Negative scores are accepted, and so is 2147483647, the largest 32-bit value. One more goal
  // would overflow it, so the goal below is refused.
  EXPECT_EQ(ok("score -2 2147483647"), "");
  EXPECT_EQ(
      ok("status"),
      "match: running on Stadium, blue -2, orange 2147483647\n" + allPickups);
  const Outcome atTheTop = run("goal orange");
  EXPECT_FALSE(atTheTop.ok);
  EXPECT_EQ(atTheTop.err, "t:1: the orange score cannot go higher\n");

  // Replaces the match at the limit with one at 0 to 0, in which orange can score again.
  EXPECT_EQ(ok("map"), "map arena: a new match at 0:0\n");
  EXPECT_TRUE(ok("goal orange").starts_with("score blue 0, orange 1"));
  EXPECT_EQ(ok("status"),
            "match: running on arena, blue 0, orange 1\n" + allPickups);
}

TEST_F(ConsoleCommands, PickupSwitchesShowInTheStatus) {
  // Tornado is switched off before CarSpring, and neither appears below: the status lists the
  // pickups still on, in a fixed order that does not depend on the order of switching.
  ASSERT_EQ(ok("rumble_enable_blue_SpecialPickup_Tornado 0"), "");
  ASSERT_EQ(ok("rumble_enable_blue_SpecialPickup_CarSpring 0"), "");
  EXPECT_EQ(ok("status"),
            "match: none\n"
            "blue pickups: Swapper, BallFreeze, BallGrapplingHook, BallLasso, "
            "BallSpring, BallVelcro, BoostOverride, GravityWell, StrongHit\n"
            "orange pickups: all\n");
  // From none on, one switch gives a list of a single name, and turning it off again gives "none"
  // rather than an empty list.
  switchEveryPickupOff("orange");
  ASSERT_EQ(ok("rumble_enable_orange_SpecialPickup_BallLasso 1"), "");
  EXPECT_TRUE(ok("status").ends_with("\norange pickups: BallLasso\n"));
  ASSERT_EQ(ok("rumble_enable_orange_SpecialPickup_BallLasso 0"), "");
  EXPECT_TRUE(ok("status").ends_with("\norange pickups: none\n"));
}

// A goal line's pickups are the switches as they are now, whichever team
// scored and whoever set them: here by hand between goals, no plugin loaded,
// the team that did not score changed as well as the one that did.
TEST_F(ConsoleCommands, AGoalShowsTheSwitchesAsTheyAreNow) {
  ASSERT_EQ(ok("map"), "map arena: a new match at 0:0\n");
  EXPECT_EQ(ok("goal blue"),
            "score blue 1, orange 0\npickups: blue all; orange all\n");
  // Orange's switch changes but blue scores next, so a goal line that refreshed only the scoring
  // team's pickups would still say "orange all".
  ASSERT_EQ(ok("rumble_enable_orange_SpecialPickup_Tornado 0"), "");
  EXPECT_EQ(ok("goal blue"),
            "score blue 2, orange 0\n"
            "pickups: blue all; orange CarSpring, Swapper, BallFreeze, "
            "BallGrapplingHook, BallLasso, BallSpring, BallVelcro, "
            "BoostOverride, GravityWell, StrongHit\n");
  // The reverse case: blue's switches change and orange scores. Turning Tornado back on also
  // returns orange from a list of names to "all".
  switchEveryPickupOff("blue");
  ASSERT_EQ(ok("rumble_enable_orange_SpecialPickup_Tornado 1"), "");
  EXPECT_EQ(ok("goal orange"),
            "score blue 2, orange 1\npickups: blue none; orange all\n");
  ASSERT_EQ(ok("rumble_enable_blue_SpecialPickup_Swapper 1"), "");
  EXPECT_EQ(ok("goal orange"),
            "score blue 2, orange 2\npickups: blue Swapper; orange all\n");
}

TEST_F(ConsoleCommands, TraceShowsPluginCommandsOnlyWhileOn) {
  loadPickLadder();
  ASSERT_EQ(ok("pickLadderEnabled 1"), "");
  EXPECT_EQ(ok("trace"), "trace = \"0\"\n");
  // An exact comparison, so it also shows that no "exec" line is written while the trace is off,
  // though the plugin is enabled and a match starts.
  EXPECT_EQ(ok("map"),
            "map arena: a new match at 0:0\n"
            "[PickLadder] Pick-Ladder Start Match\n");

  EXPECT_EQ(ok("trace 1"), "");
  EXPECT_TRUE(console.trace());
  EXPECT_EQ(ok("trace"), "trace = \"1\"\n");
  const std::string traced = ok("map");
  // The leading line break ties "exec" to the start of a line. Which pickups the plugin switches
  // is left open, so the test does not depend on its choice.
  EXPECT_NE(traced.find("\nexec rumble_enable_blue_SpecialPickup_"),
            std::string::npos)
      << traced;

  EXPECT_EQ(ok("trace 0"), "");
  EXPECT_FALSE(console.trace());
  EXPECT_EQ(ok("trace"), "trace = \"0\"\n");
  // The same output as before the trace was turned on, so turning it off leaves nothing behind.
  EXPECT_EQ(ok("map"),
            "map arena: a new match at 0:0\n"
            "[PickLadder] Pick-Ladder Start Match\n");
}

TEST_F(ConsoleCommands,
       APluginVariableTakesEveryNumberOfItsRangeAndNothingElse) {
  loadPickLadder();
  EXPECT_EQ(ok("pickLadderEnabled"), "pickLadderEnabled = \"0\"\n");
  // Both ends of the range and a fraction between them. The value is shown as it was typed, and
  // the final "1" is what the refused values below must leave in place.
  for (const char* value : {"1", "0", "0.5", "1"}) {
    EXPECT_EQ(ok("pickLadderEnabled " + std::string(value)), "") << value;
    EXPECT_EQ(ok("pickLadderEnabled"),
              "pickLadderEnabled = \"" + std::string(value) + "\"\n");
  }
  // "1 1" is refused as one value made of two words, which is no number, and not as a surplus
  // argument; the error therefore quotes it whole.
  for (const char* value : {"-1", "1.5", "-0.01", "on", "1 1"}) {
    const Outcome outcome = run("pickLadderEnabled " + std::string(value));
    EXPECT_FALSE(outcome.ok) << value;
    EXPECT_EQ(outcome.err,
              "t:1: pickLadderEnabled takes a number from 0 to 1, not \"" +
                  std::string(value) + "\"\n");
  }
  EXPECT_EQ(ok("pickLadderEnabled"), "pickLadderEnabled = \"1\"\n");
}

// Several words without quotes are one value, as typed between the first and
// the last: the blanks inside stay, those after go.
TEST_F(ConsoleCommands, AValueOfSeveralWordsIsTheTextFromFirstToLast) {
  // Loaded by a lower-case name, while the message shows the name the plugin gives itself.
  ASSERT_EQ(ok("plugin load wordy"),
            "loaded Wordy 0.0.0.1 (A plugin of many variables)\n");
  EXPECT_EQ(ok("player_greeting"), "player_greeting = \"hello\"\n");
  // Blanks before the first word and after the last are dropped and those between are kept, so
  // "Hello  there   " keeps its two inner blanks and loses its three final ones. Quotes mark the
  // ends themselves: the blanks inside them belong to the value.
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"player_greeting Hello  there   ", "Hello  there"},
      {"player_greeting   welcome,\tfriend\t", "welcome,\tfriend"},
      {"player_greeting \"  quoted  \"   ", "  quoted  "},
      {"player_greeting one", "one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok(c.line), "") << c.line;
    // inQuotes also writes the tab inside "welcome,\tfriend" as a backslash and a t, so the
    // expected line holds the visible escape and not a raw tab.
    EXPECT_EQ(ok("player_greeting"),
              "player_greeting = " + korrin::inQuotes(c.value) + "\n")
        << c.line;
  }
}

}  // namespace
