// What tab completion offers at each place in a console line, with the built
// PickLadder loaded into a console.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"

namespace {

using Words = std::vector<std::string>;

bool contains(const Words& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(ConsoleCompletion, OffersTheWordsThatFitWhereTheCursorIs) {
  std::ostringstream out;
  std::ostringstream err;
  const std::filesystem::path module(PICKLADDER_MODULE);
  korrin::Console console(module.parent_path(), out, err);

  const Words before = console.completions("");
  EXPECT_FALSE(contains(before, "pickLadderEnabled"));
  ASSERT_TRUE(console.execute("plugin load PickLadder"));

  const Words first = console.completions("");
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  for (const char* word :
       {"pickLadderEnabled", "plugin", "goal", "status", "help", "quit",
        "rumble_enable_blue_SpecialPickup_CarSpring",
        "rumble_enable_orange_SpecialPickup_Tornado"}) {
    EXPECT_TRUE(contains(first, word)) << word;
  }
  EXPECT_EQ(first.size(), 10u + 22u + 1u);

  EXPECT_EQ(console.completions("plugin "), (Words{"list", "load", "unload"}));
  EXPECT_EQ(console.completions("  goal "), (Words{"blue", "orange"}));
  EXPECT_EQ(console.completions("match "), (Words{"new", "none"}));
  EXPECT_EQ(console.completions("trace "), (Words{"0", "1"}));
  EXPECT_EQ(console.completions("rumble_enable_blue_SpecialPickup_Swapper "),
            (Words{"0", "1"}));
  EXPECT_EQ(console.completions("plugin unload "), (Words{"PickLadder"}));
  // Only modules with an exports record: not the SDK beside them, nor a
  // module that is no plugin.
  const Words modules = console.completions("plugin load ");
  EXPECT_TRUE(contains(modules, "PickLadder"));
  EXPECT_TRUE(contains(modules, "troublemaker"));
  EXPECT_FALSE(contains(modules, "not_a_plugin"));
  EXPECT_FALSE(contains(modules, "libpluginsdk"));
  EXPECT_FALSE(contains(modules, "pluginsdk"));
  EXPECT_EQ(console.completions("help "), first);
  EXPECT_TRUE(console.completions("pickLadderEnabled ").empty());
  EXPECT_TRUE(console.completions("goal blue ").empty());
  EXPECT_TRUE(console.completions("plugin unload PickLadder ").empty());
  EXPECT_EQ(err.str(), "");
}

// More variables than the console has names of its own, one of them named
// as a command: every name once, in order.
TEST(ConsoleCompletion, OffersEachNameOnceAmongManyVariables) {
  std::ostringstream out;
  std::ostringstream err;
  korrin::Console console(std::filesystem::path(WORDY_MODULE).parent_path(),
                          out, err);
  ASSERT_TRUE(console.execute("plugin load wordy"));
  const Words first = console.completions("");
  EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
  EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());
  for (const char* word :
       {"status", "player_greeting", "wordy_1", "wordy_40", "plugin",
        "rumble_enable_orange_SpecialPickup_Swapper"}) {
    EXPECT_EQ(std::count(first.begin(), first.end(), word), 1) << word;
  }
  // 10 command names and 22 pickup switches, 43 variables, one of them a
  // command's name.
  EXPECT_EQ(first.size(), 10u + 22u + 43u - 1u);
  EXPECT_EQ(console.completions("help "), first);
  EXPECT_TRUE(console.completions("status ").empty());
  EXPECT_EQ(err.str(), "");
}

}  // namespace
