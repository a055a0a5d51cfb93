// PickLadder's load, map-load reset and goal progression, with the built
// module loaded into a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

using korrin::Operation;
using korrin::Team;
using testing_support::Ladder;
using testing_support::LoadedLadder;
using testing_support::parseSwitch;
using testing_support::Switch;

// The source and text joined by ": ", as logTexts() builds each entry, so it compares directly
// with that list.
constexpr const char* kEnabled = "PickLadder: Pick-Ladder Enabled";

using PluginLoad = LoadedLadder;

// SetUp has loaded the plugin and set the variable, but no map load or goal has happened yet. The
// records therefore hold just what onLoad left, and the request order shows which hook was asked
// for first.
TEST_F(PluginLoad, RegistersTheVariableThenHooksGoalBeforeMapLoad) {
  ASSERT_EQ(host.registrations().size(), 1u);
  const korrin::CVarRegistration& r = host.registrations()[0];
  EXPECT_EQ(r.source, "PickLadder");
  EXPECT_EQ(r.name, "pickLadderEnabled");
  EXPECT_EQ(r.defaultValue, "0");
  EXPECT_EQ(r.description, "Enables plugin");
  EXPECT_TRUE(r.searchable);
  EXPECT_TRUE(r.hasMin);
  EXPECT_EQ(r.min, 0.0f);
  EXPECT_TRUE(r.hasMax);
  EXPECT_EQ(r.max, 1.0f);
  EXPECT_TRUE(r.saveToConfig);

  ASSERT_EQ(host.hookRequests().size(), 2u);
  EXPECT_EQ(host.hookRequests()[0].eventName, korrin::kGoalReplayEvent);
  EXPECT_TRUE(host.hookRequests()[0].post);
  EXPECT_EQ(host.hookRequests()[1].eventName, korrin::kMapLoadedEvent);
  EXPECT_FALSE(host.hookRequests()[1].post);

  EXPECT_TRUE(host.logLines().empty());
  EXPECT_TRUE(host.commands().empty());
  EXPECT_EQ(host.liveValueHandles(), 0);
}

// A ladder is only visible through the commands it produces, so each one is read back from a map
// load. The inequality checks rely on a shuffle almost never returning the order it started from.
TEST_F(PluginLoad, ShufflesTheLadderOnEveryLoad) {
  const Ladder initial = {"CarSpring",         "Swapper",       "BallFreeze",
                          "BallGrapplingHook", "BallLasso",     "BallSpring",
                          "BallVelcro",        "BoostOverride", "GravityWell",
                          "StrongHit",         "Tornado"};
  const Ladder afterFirst = readLadder();
  EXPECT_NE(afterFirst, initial);
  // Called directly on the plugin object, because a second load through the loader would be
  // refused for the same class.
  plugin->plugin->onLoad();
  // Both pairs of hooks now run; the first map-load run already shows the
  // ladder of the second shuffle.
  host.clearRecords();
  host.loadMap("reshuffled");
  // Two map-load hooks, each switching 11 rungs for 2 teams, give 2 * 11 * 2 = 44. readLadder()
  // expects 22 commands, so it cannot be used from here on.
  ASSERT_EQ(host.commands().size(), 44u);
  Ladder afterSecond;
  // Even indices 0 to 20 are Blue's commands from the first hook's run, one for each of the 11
  // rungs. Orange's at the odd indices repeat the same names.
  for (std::size_t i = 0; i < 22; i += 2) {
    afterSecond.push_back(parseSwitch(host.commands()[i]).pickup);
  }
  EXPECT_NE(afterSecond, afterFirst);
}

TEST_F(PluginLoad, SecondLoadRequestsASecondPairOfHooks) {
  plugin->plugin->onLoad();
  ASSERT_EQ(host.hookRequests().size(), 4u);
  EXPECT_EQ(host.hookRequests()[2].eventName, korrin::kGoalReplayEvent);
  EXPECT_EQ(host.hookRequests()[3].eventName, korrin::kMapLoadedEvent);
  // Registering the same variable name again adds a second record instead of replacing the first.
  EXPECT_EQ(host.registrations().size(), 2u);
  EXPECT_EQ(host.hookCount(), 4u);

  host.loadMap("twice hooked");
  EXPECT_EQ(host.commands().size(), 44u);  // both map-load hooks ran
}

TEST_F(PluginLoad, DefaultVariableLeavesBothHandlersIdle) {
  // SetUp switched the mode on, so the registered default has to be put back by hand.
  host.setCvar("pickLadderEnabled", "0");
  host.loadMap("idle");
  host.scoreGoal(Team::Blue);
  EXPECT_TRUE(host.commands().empty());
  EXPECT_TRUE(host.logLines().empty());
}

// --- Match start reset

using MapLoad = LoadedLadder;

TEST_F(MapLoad, AnyValueButOneIsSilentAndQueriesOnlyTheVariable) {
  // "2" and "-1" show that the plugin compares with exactly one; a plain nonzero test would let
  // both through.
  for (const char* value : {"0", "2", "-1"}) {
    host.setCvar("pickLadderEnabled", value);
    std::vector<Operation> calls;
    host.setOperationHook([&](Operation op) { calls.push_back(op); });
    host.loadMap("off");
    host.scoreGoal(Team::Orange);
    // The hook holds a reference to `calls`, which dies at the end of this pass, so it is removed
    // first.
    host.setOperationHook({});
    EXPECT_TRUE(host.commands().empty()) << value;
    EXPECT_TRUE(host.logLines().empty()) << value;
    // One GetCvar and GetIntValue pair comes from the map load and one from the goal. No
    // GetGameEventAsServer appears, so the goal handler stops before it asks for the match.
    EXPECT_EQ(calls, (std::vector<Operation>{
                         Operation::GetCvar, Operation::GetIntValue,
                         Operation::GetCvar, Operation::GetIntValue}))
        << value;
  }
}

TEST_F(MapLoad, PutsBothTeamsOnRungZeroAlternatingRungByRung) {
  const Ladder ladder = readLadder();
  host.loadMap("Park_P");
  EXPECT_EQ(logTexts(),
            (std::vector<std::string>{"PickLadder: Pick-Ladder Start Match"}));
  const auto& commands = host.commands();
  ASSERT_EQ(commands.size(), 22u);
  // Commands come in Blue, Orange pairs: index 5 is rung 5 / 2 = 2 for Orange, and must be off
  // because only rung 0 is on.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Switch s = parseSwitch(commands[i]);
    const std::size_t rung = i / 2;
    EXPECT_EQ(s.team, i % 2 == 0 ? Team::Blue : Team::Orange) << i;
    EXPECT_EQ(s.pickup, ladder[rung]) << i;
    EXPECT_EQ(s.on, rung == 0) << i;
    EXPECT_TRUE(commands[i].log);
    EXPECT_EQ(commands[i].source, "PickLadder");
  }
  // The host applied them: each team has exactly its rung-0 pickup on.
  for (std::size_t p = 0; p < korrin::kSpecialPickups.size(); ++p) {
    // The host indexes pickups by their place in kSpecialPickups, not by rung, so the first rung
    // is matched by name.
    const bool isFirst = korrin::kSpecialPickups[p] == ladder[0];
    EXPECT_EQ(host.pickupEnabled(Team::Blue, p), isFirst);
    EXPECT_EQ(host.pickupEnabled(Team::Orange, p), isFirst);
  }
  EXPECT_EQ(host.liveValueHandles(), 0);

  // A second map load issues the same sequence: no shuffle in between.
  const std::vector<korrin::CommandRecord> first = commands;
  // Clearing drops the host's records of the first run; `first` keeps them for the comparison.
  host.clearRecords();
  host.loadMap("Park_P");
  ASSERT_EQ(host.commands().size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(host.commands()[i].text, first[i].text);
  }
}

// --- Goal progression

// One expected block of eleven commands: a team, the rung switched on, and
// which ladder it names (0 the one before the goal, 1 after the first
// shuffle, 2 after the second).
struct Block {
  // For example, {Orange, 7, 0} stands for eleven Orange commands in the order of the old ladder,
  // with only the eighth switched on.
  Team team;
  std::size_t rung;
  int ladder;
};

// The moment the match vanishes, counted in the handler's GetGameEventAsServer calls: during the
// first or during the second.
enum class MatchLoss { None, AtFirstQuery, AtCompletion };

// The scores are those the handler finds when the event is raised. `blocks` lists all expected
// commands in the order they are issued, so an empty list means none at all.
struct GoalCase {
  const char* name;
  std::int32_t blue;
  std::int32_t orange;
  MatchLoss loss;
  std::vector<Block> blocks;
  std::vector<std::string> log;
  int endGames;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const GoalCase& c, std::ostream* os) { *os << c.name; }

class GoalProgression : public LoadedLadder,
                        public testing::WithParamInterface<GoalCase> {};

TEST_P(GoalProgression, IssuesTheRuleCommandsAndReleasesEveryHandle) {
  const GoalCase& c = GetParam();
  const Ladder before = readLadder();
  // Must follow readLadder(), whose map load starts a new match at 0:0.
  host.setScores(c.blue, c.orange);
  int serverQueries = 0;
  // The match is removed from inside the query itself, so the handler meets the loss midway, at a
  // point no call from outside could reach.
  host.setOperationHook([&](Operation op) {
    if (op != Operation::GetGameEventAsServer) {
      return;
    }
    ++serverQueries;
    if ((c.loss == MatchLoss::AtFirstQuery && serverQueries == 1) ||
        (c.loss == MatchLoss::AtCompletion && serverQueries == 2)) {
      host.removeMatch();
    }
  });
  // Raised directly because scoreGoal() would add a goal first and shift the scores under test.
  host.raiseEvent(korrin::kGoalReplayEvent);
  host.setOperationHook({});

  EXPECT_EQ(host.liveValueHandles(), 0);
  EXPECT_EQ(logTexts(), c.log);
  EXPECT_EQ(host.endGameRequests(), c.endGames);

  const auto& commands = host.commands();
  // Fatal on mismatch, since the loops below index up to blocks * 11 without another check.
  ASSERT_EQ(commands.size(), c.blocks.size() * 11);
  std::map<int, Ladder> ladders{{0, before}};
  for (std::size_t b = 0; b < c.blocks.size(); ++b) {
    const Block& expected = c.blocks[b];
    Ladder named;
    for (std::size_t p = 0; p < 11; ++p) {
      const korrin::CommandRecord& command = commands[b * 11 + p];
      const Switch s = parseSwitch(command);
      EXPECT_TRUE(command.log);
      EXPECT_EQ(s.team, expected.team) << "block " << b;
      EXPECT_EQ(s.on, p == expected.rung) << "block " << b << " rung " << p;
      named.push_back(s.pickup);
    }
    // The first block of a new ladder defines it: a reordering of the one
    // before, and a different one (a shuffle repeats an order once in 11!).
    auto [known, isNew] = ladders.try_emplace(expected.ladder, named);
    // Ladder numbers must first appear in rising order, or at() throws. In BothComplete, block 0
    // defines ladder 1, block 1 must repeat it, and block 2 defines ladder 2, which is compared
    // with ladder 1.
    if (isNew) {
      const Ladder& previous = ladders.at(expected.ladder - 1);
      EXPECT_NE(named, previous) << "block " << b << ": no reshuffle";
      Ladder sortedNew = named;
      Ladder sortedOld = before;
      std::sort(sortedNew.begin(), sortedNew.end());
      std::sort(sortedOld.begin(), sortedOld.end());
      EXPECT_EQ(sortedNew, sortedOld) << "block " << b;
    }
    EXPECT_EQ(named, known->second) << "block " << b;
  }

  // The ladder afterwards is the last one shuffled, for every later reader.
  const int last = std::prev(ladders.end())->first;
  // This comes last because readLadder() loads a map and clears the records. Where no team
  // completes, `last` is 0 and the check proves that the goal left the ladder alone.
  EXPECT_EQ(readLadder(), ladders[last]);
}

// Expected when the handler's first query finds no match.
const std::string kNoServer =
    "PickLadder: ServerWrapper is null. Score cannot be reached.";
// Expected when the match is gone by the query made at completion.
const std::string kNoGame = "PickLadder: Could not get the game.";

// Blue is handled before Orange. A score of 0 to 10 picks that rung; 11 completes the ladder,
// which reshuffles it, puts both teams on rung 0 and requests the end of the game; 12 or -1 issues
// nothing for that team. The order shows in the mixed cases: with 11:5 Orange's rung 5 is on the
// new ladder, while with 5:11 Blue's is still on the old one.
INSTANTIATE_TEST_SUITE_P(
    Scores, GoalProgression,
    testing::Values(
        GoalCase{"Nil",
                 0,
                 0,
                 MatchLoss::None,
                 {{Team::Blue, 0, 0}, {Team::Orange, 0, 0}},
                 {kEnabled},
                 0},
        GoalCase{"ThreeSeven",
                 3,
                 7,
                 MatchLoss::None,
                 {{Team::Blue, 3, 0}, {Team::Orange, 7, 0}},
                 {kEnabled},
                 0},
        // Blue completes; orange then takes its rung of the new ladder.
        GoalCase{
            "BlueCompletes",
            11,
            5,
            MatchLoss::None,
            {{Team::Blue, 0, 1}, {Team::Orange, 0, 1}, {Team::Orange, 5, 1}},
            {kEnabled},
            1},
        GoalCase{"OrangeCompletes",
                 5,
                 11,
                 MatchLoss::None,
                 {{Team::Blue, 5, 0}, {Team::Blue, 0, 1}, {Team::Orange, 0, 1}},
                 {kEnabled},
                 1},
        GoalCase{"BothComplete",
                 11,
                 11,
                 MatchLoss::None,
                 {{Team::Blue, 0, 1},
                  {Team::Orange, 0, 1},
                  {Team::Blue, 0, 2},
                  {Team::Orange, 0, 2}},
                 {kEnabled},
                 2},
        GoalCase{"BlueBeyondTheLadder",
                 12,
                 4,
                 MatchLoss::None,
                 {{Team::Orange, 4, 0}},
                 {kEnabled},
                 0},
        GoalCase{"BlueNegative",
                 -1,
                 4,
                 MatchLoss::None,
                 {{Team::Orange, 4, 0}},
                 {kEnabled},
                 0},
        GoalCase{"NoMatchAtFirstQuery",
                 3,
                 7,
                 MatchLoss::AtFirstQuery,
                 {},
                 {kEnabled, kNoServer},
                 0},
        // The resets stand; orange's step does not run and nothing ends.
        GoalCase{"NoMatchAtCompletion",
                 11,
                 5,
                 MatchLoss::AtCompletion,
                 {{Team::Blue, 0, 1}, {Team::Orange, 0, 1}},
                 {kEnabled, kNoGame},
                 0}),
    [](const testing::TestParamInfo<GoalCase>& param) {
      // GoogleTest needs these suffixes to be unique and free of spaces and punctuation, which
      // binds every `name` in the table.
      return std::string(param.param.name);
    });

TEST_F(LoadedLadder, CompletionEndsTheRunningMatch) {
  readLadder();
  // One short of completion: scoreGoal() takes Blue from 10 to 11 and then fires the event, so
  // this covers the path from a real goal to the ended match.
  host.setScores(10, 3);
  host.scoreGoal(Team::Blue);
  ASSERT_TRUE(host.match().has_value());
  EXPECT_TRUE(host.match()->ended);
  EXPECT_EQ(host.endGameRequests(), 1);
}

}  // namespace
