// Long runs through the built module: however long a run goes, the host's
// records and sessions stay within their limit. Bounded runs that check
// sizes, not timed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "module_fixture.h"

namespace {

using korrin::Team;
using testing_support::LoadedLadder;
using testing_support::parseSwitch;

constexpr int kGoals = 100'000;

std::size_t largestRecord(const korrin::Host& host) {
  return std::max({host.commands().size(), host.logLines().size(),
                   host.hookRequests().size(), host.registrations().size()});
}

TEST_F(LoadedLadder, AHundredThousandGoalsKeepTheRecordsWithinTheirLimit) {
  const std::size_t limit = host.recordLimit();
  host.loadMap("long run");
  for (int goal = 1; goal <= kGoals; ++goal) {
    host.setScores(0, 0);
    host.scoreGoal(goal % 2 == 0 ? Team::Blue : Team::Orange);
    ASSERT_LE(largestRecord(host), limit) << "after goal " << goal;
  }
  // Still the latest of them, oldest first: the last goal's log line, and
  // the commands that put the host's pickups where they are now.
  ASSERT_GE(host.commands().size(), limit / 2);
  ASSERT_FALSE(host.logLines().empty());
  EXPECT_EQ(host.logLines().back().text, "Pick-Ladder Enabled");
  std::map<std::pair<Team, std::string>, bool> latest;
  for (const korrin::CommandRecord& command : host.commands()) {
    const auto change = parseSwitch(command);
    latest[{change.team, change.pickup}] = change.on;
  }
  ASSERT_EQ(latest.size(), 2 * korrin::kSpecialPickups.size());
  for (std::size_t i = 0; i < korrin::kSpecialPickups.size(); ++i) {
    const std::string pickup(korrin::kSpecialPickups[i]);
    for (const Team team : {Team::Blue, Team::Orange}) {
      EXPECT_EQ((latest[{team, pickup}]), host.pickupEnabled(team, i))
          << pickup;
    }
  }
}

TEST(LongRun, LoadsAndUnloadsKeepOnlyABoundedHistoryOfSessions) {
  korrin::Host host;
  constexpr std::size_t kLimit = 8;
  host.setRecordLimit(kLimit);
  korrin::PluginLoader loader(host);
  for (std::size_t round = 1; round <= 10 * kLimit; ++round) {
    const korrin::LoadedPlugin& plugin = loader.load(PICKLADDER_MODULE);
    // The plugin's own session is in use, whatever the history holds.
    ASSERT_LE(host.sessionCount(), kLimit + 1) << "round " << round;
    ASSERT_EQ(plugin.session->name, "PickLadder");
    loader.unload("PickLadder");
    ASSERT_LE(host.sessionCount(), kLimit) << "round " << round;
    ASSERT_LE(largestRecord(host), kLimit) << "round " << round;
    ASSERT_EQ(host.hookCount(), 0u);
  }
  EXPECT_EQ(host.sessionCount(), kLimit);
}

}  // namespace
