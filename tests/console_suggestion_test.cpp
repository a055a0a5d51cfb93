// The "did you mean" of an unknown name: which known names are close enough
// to suggest, and how the suggestion reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/suggestion.h"

namespace {

// The suggestion counts edits only up to two. Checked against the whole
// optimal string alignment table on words a few random edits (swaps
// included) from the names, which is where a band cut too narrow, or a row
// given up too early, would show.
TEST(Suggestion, AgreesWithTheWholeDistanceTable) {
  const auto distance = [](std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(
        a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
      for (std::size_t j = 0; j <= b.size(); ++j) {
        if (i == 0 || j == 0) {
          d[i][j] = i + j;
          continue;
        }
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                            d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.size()][b.size()];
  };
  const std::vector<std::string_view> names = {
      "ab",
      "abc",
      "goal",
      "map",
      "mat",
      "match",
      "status",
      "stats",
      "trace",
      "pickLadderEnabled",
      "rumble_enable_blue_SpecialPickup_Tornado"};
  std::mt19937 random(20);
  const std::string_view letters = "abcgilmnoprstTu_";
  std::size_t suggested = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string word(names[random() % names.size()]);
    for (std::size_t edits = random() % 5; edits > 0; --edits) {
      const std::size_t at = word.empty() ? 0 : random() % word.size();
      const char letter = letters[random() % letters.size()];
      switch (random() % 4) {
        case 0:
          word.insert(at, 1, letter);
          break;
        case 1:
          if (!word.empty()) word.erase(at, 1);
          break;
        case 2:
          if (!word.empty()) word[at] = letter;
          break;
        default:
          if (at + 1 < word.size()) std::swap(word[at], word[at + 1]);
      }
    }
    // The rule, spelt out with the whole table.
    std::vector<std::string_view> best;
    std::size_t bestScore = 3;
    for (const std::string_view name : names) {
      const std::size_t score =
          word.size() == name.size() &&
                  std::equal(word.begin(), word.end(), name.begin(),
                             [](char x, char y) {
                               return std::tolower(x) == std::tolower(y);
                             })
              ? 0
          : word.size() > 2 ? std::min<std::size_t>(distance(word, name), 3)
                            : 3;
      if (score < bestScore) {
        best.clear();
        bestScore = score;
      }
      if (score == bestScore && score < 3) {
        best.push_back(name);
      }
    }
    std::string expected;
    if (!best.empty() && best.size() <= 3) {
      expected = " (did you mean ";
      for (std::size_t i = 0; i < best.size(); ++i) {
        expected += i == 0 ? "" : i + 1 == best.size() ? " or " : ", ";
        expected += "\"" + std::string(best[i]) + "\"";
      }
      expected += "?)";
      ++suggested;
    }
    ASSERT_EQ(korrin::suggestion(word, names), expected) << word;
  }
  // Most words stay within reach of a name; some do not.
  EXPECT_GT(suggested, 5000u);
  EXPECT_LT(suggested, 19000u);
}

// The rule at its edges: two edits are close and three are not, however the
// edits fall (at the ends, as swaps, as a difference of length); two letters
// or fewer get only a difference of case; a better name clears the ties
// before it, and four ties or more are no suggestion.
TEST(Suggestion, DrawsTheLineAtTwoEditsAndThreeTies) {
  using Names = std::vector<std::string_view>;
  const Names commands = {"goal", "map", "mat", "match", "status", "trace"};
  const std::string longName(3000, 'a');
  const struct {
    std::string word;
    Names names;
    std::string answer;
  } cases[] = {
      {"gxxl", commands, " (did you mean \"goal\"?)"},
      {"gxxx", commands, ""},
      {"ogla", commands, " (did you mean \"goal\"?)"},
      {"oglax", commands, ""},
      {"goalxy", commands, " (did you mean \"goal\"?)"},
      {"goalxyz", commands, ""},
      {"xygoal", commands, " (did you mean \"goal\"?)"},
      {"xyzgoal", commands, ""},
      {"oal", commands, " (did you mean \"goal\"?)"},
      {"sta", commands, " (did you mean \"mat\"?)"},
      {"stus", commands, " (did you mean \"status\"?)"},
      {"sus", commands, ""},
      // Two letters: only a difference of case.
      {"ma", commands, ""},
      {"", commands, ""},
      {"MA", {"ma", "mat"}, " (did you mean \"ma\"?)"},
      {"ma", {"Ma"}, " (did you mean \"Ma\"?)"},
      {"", {}, ""},
      {"goal", {}, ""},
      {"abc", {""}, ""},
      // A difference of case goes before any edit.
      {"MAP", commands, " (did you mean \"map\"?)"},
      {"maT", commands, " (did you mean \"mat\"?)"},
      {"MAT", {"map", "mat"}, " (did you mean \"mat\"?)"},
      // Ties, in the order given, and a better name after them.
      {"mab", commands, " (did you mean \"map\" or \"mat\"?)"},
      {"mab", {"mat", "map"}, " (did you mean \"mat\" or \"map\"?)"},
      {"goax", {"gozz", "goal"}, " (did you mean \"goal\"?)"},
      {"goax",
       {"goal", "goat", "gozz"},
       " (did you mean \"goal\" or \"goat\"?)"},
      {"abcx",
       {"abcd", "abce", "abcf"},
       " (did you mean \"abcd\", \"abce\" or \"abcf\"?)"},
      {"abcx", {"abcd", "abce", "abcf", "abcg"}, ""},
      {"abcx", {"abcd", "abce", "abcf", "abcg", "abch", "abci"}, ""},
      {"abxy",
       {"abcd", "abce", "abcf", "abcg", "abxx", "abch"},
       " (did you mean \"abxx\"?)"},
      {"abxy",
       {"abcd", "abce", "abcf", "abcg", "abch", "ABXY"},
       " (did you mean \"ABXY\"?)"},
      // A long word costs no more than a short one, and is still measured.
      {longName + "b",
       {"goal", longName},
       " (did you mean \"" + longName + "\"?)"},
      {"b" + longName + "b",
       {longName},
       " (did you mean \"" + longName + "\"?)"},
      {"bb" + longName.substr(2) + "b", {longName}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::suggestion(c.word, c.names), c.answer)
        << c.word.substr(0, 20);
  }
}

// A word may be a view into a longer text: only its own characters count.
// Read with the one before it, "acd" would be two edits from "xabzd", not
// three.
TEST(Suggestion, ReadsNothingBeforeTheWord) {
  const std::vector<std::string_view> names = {"xabzd"};
  for (const std::string_view text : {"acd", "bacd", "xacd"}) {
    EXPECT_EQ(korrin::suggestion(text.substr(text.size() - 3), names), "")
        << text;
  }
}

}  // namespace
