// The seeded shuffle, its acceptance rule and the seed taken from a clock
// reading, called directly.
#include "ladder/pickup_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kMaxOutput = std::numeric_limits<std::uint32_t>::max();

std::vector<std::string> names(const PickupOrder& order) {
  std::vector<std::string> result;
  for (const std::string& entry : order) {
    constexpr std::string_view kPrefix = "rumble_enable_blue_SpecialPickup_";
    EXPECT_TRUE(entry.starts_with(kPrefix)) << entry;
    EXPECT_TRUE(entry.ends_with(' ')) << entry;
    result.push_back(
        entry.substr(kPrefix.size(), entry.size() - kPrefix.size() - 1));
  }
  return result;
}

TEST(PickupOrder, InitialOrderIsTheFixedTable) {
  const PickupOrder order = initialPickupOrder();
  EXPECT_EQ(names(order),
            (std::vector<std::string>{
                "CarSpring", "Swapper", "BallFreeze", "BallGrapplingHook",
                "BallLasso", "BallSpring", "BallVelcro", "BoostOverride",
                "GravityWell", "StrongHit", "Tornado"}));
  const std::vector<std::size_t> lengths = {43, 41, 44, 51, 43, 44,
                                            44, 47, 45, 43, 41};
  for (std::size_t p = 0; p < kLadderSize; ++p) {
    EXPECT_EQ(order[p].size(), lengths[p]) << order[p];
    EXPECT_EQ(order[p].substr(0, 18), "rumble_enable_blue");
  }
}

TEST(PickupOrder, SeededShuffleGivesTheKnownOrders) {
  PickupOrder fromSeed0 = initialPickupOrder();
  shufflePickupOrder(fromSeed0, 0);
  EXPECT_EQ(names(fromSeed0),
            (std::vector<std::string>{
                "BallLasso", "GravityWell", "BallVelcro", "BoostOverride",
                "BallFreeze", "BallGrapplingHook", "Swapper", "StrongHit",
                "Tornado", "CarSpring", "BallSpring"}));

  PickupOrder chained = initialPickupOrder();
  shufflePickupOrder(chained, 1);
  EXPECT_EQ(names(chained),
            (std::vector<std::string>{
                "Tornado", "BallSpring", "BallFreeze", "BoostOverride",
                "CarSpring", "GravityWell", "BallVelcro", "BallLasso",
                "Swapper", "StrongHit", "BallGrapplingHook"}));
  // The shuffle permutes the order it is given, not the initial one.
  shufflePickupOrder(chained, 0);
  EXPECT_EQ(names(chained),
            (std::vector<std::string>{
                "CarSpring", "Swapper", "BallVelcro", "BallLasso", "BallFreeze",
                "BoostOverride", "BallSpring", "StrongHit", "BallGrapplingHook",
                "Tornado", "GravityWell"}));
}

TEST(PickupOrder, RepeatedShufflesKeepTheElevenEntriesUnchanged) {
  PickupOrder order = initialPickupOrder();
  PickupOrder sortedInitial = initialPickupOrder();
  std::sort(sortedInitial.begin(), sortedInitial.end());
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    shufflePickupOrder(order, seed * 2654435761u);
    PickupOrder sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, sortedInitial) << "after seed " << seed;
  }
}

TEST(PickupOrder, AcceptanceRuleAtItsEdges) {
  struct Case {
    std::uint32_t output;
    std::uint32_t target;
    bool accepted;
  };
  const Case cases[] = {
      // The highest output is discarded unless target + 1 is a power of two.
      {kMaxOutput, 1, true},
      {kMaxOutput, 2, false},
      {kMaxOutput, 3, true},
      {kMaxOutput, 4, false},
      {kMaxOutput, 5, false},
      {kMaxOutput, 6, false},
      {kMaxOutput, 7, true},
      {kMaxOutput, 8, false},
      {kMaxOutput, 9, false},
      {kMaxOutput, 10, false},
      // n = 3: only the highest is discarded.
      {kMaxOutput - 1, 2, true},
      // n = 11: the four highest are discarded.
      {kMaxOutput - 3, 10, false},
      {kMaxOutput - 4, 10, true},
      // n = 10: the six highest are discarded.
      {kMaxOutput - 5, 9, false},
      {kMaxOutput - 6, 9, true},
      {0, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acceptsDraw(c.output, c.target), c.accepted)
        << "output " << c.output << " target " << c.target;
  }
}

// Scripted engine outputs, to see which the pass takes and what it does with
// them.
class ScriptedOutputs {
 public:
  explicit ScriptedOutputs(std::vector<std::uint32_t> outputs)
      : outputs_(std::move(outputs)) {}
  std::uint32_t operator()() {
    EXPECT_LT(taken_, outputs_.size()) << "the pass took too many outputs";
    return taken_ < outputs_.size() ? outputs_[taken_++] : 0;
  }
  std::size_t taken() const { return taken_; }

 private:
  std::vector<std::uint32_t> outputs_;
  std::size_t taken_ = 0;
};

TEST(PickupOrder, HighestOutputPicksTheTargetOrIsDiscarded) {
  // The highest output first at every target, then 0 where it was
  // discarded. Accepted at 1, 3 and 7, where it picks the target itself (no
  // exchange); at the other seven targets 0 is drawn instead, exchanging the
  // target with position 0.
  std::vector<std::uint32_t> outputs;
  for (std::uint32_t target = 1; target <= 10; ++target) {
    outputs.push_back(kMaxOutput);
    if (target != 1 && target != 3 && target != 7) {
      outputs.push_back(0);
    }
  }
  ScriptedOutputs source(outputs);
  PickupOrder order = initialPickupOrder();
  shuffleWithOutputs(order, source);
  EXPECT_EQ(source.taken(), 17u);
  EXPECT_EQ(names(order),
            (std::vector<std::string>{
                "Tornado", "Swapper", "CarSpring", "BallGrapplingHook",
                "BallFreeze", "BallLasso", "BallSpring", "BoostOverride",
                "BallVelcro", "GravityWell", "StrongHit"}));
}

TEST(PickupOrder, HighestAcceptedOutputAtTheLastTargetPicksIt) {
  // Targets 1 to 9 draw themselves (output = target); at target 10 the four
  // highest outputs are discarded and 2^32 - 5 picks position 10.
  std::vector<std::uint32_t> outputs = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  outputs.insert(outputs.end(), {kMaxOutput, kMaxOutput - 1, kMaxOutput - 2,
                                 kMaxOutput - 3, kMaxOutput - 4});
  ScriptedOutputs source(outputs);
  PickupOrder order = initialPickupOrder();
  shuffleWithOutputs(order, source);
  EXPECT_EQ(source.taken(), outputs.size());
  EXPECT_EQ(order, initialPickupOrder());
}

TEST(PickupOrder, DiscardsExactlyTheHighestOutputsThatWouldSkewTheDraw) {
  for (std::uint32_t target = 1; target < kLadderSize; ++target) {
    const std::uint64_t n = target + 1;
    const std::uint64_t discarded = (std::uint64_t{1} << 32) % n;
    for (std::uint64_t k = 0; k < discarded; ++k) {
      EXPECT_FALSE(
          acceptsDraw(static_cast<std::uint32_t>(kMaxOutput - k), target))
          << "target " << target << " output max-" << k;
    }
    EXPECT_TRUE(
        acceptsDraw(static_cast<std::uint32_t>(kMaxOutput - discarded), target))
        << "target " << target;
  }
}

TEST(ClockSeed, IsTheLow32BitsOfTheTickCount) {
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  const std::int64_t readings[] = {0, 1, 0x1'2345'6789, 17'664'000'000'000'000,
                                   -5};
  for (std::int64_t ticks : readings) {
    EXPECT_EQ(seedFromClockTicks(ticks), seedFromClockTicks(ticks + kWrap));
    EXPECT_EQ(seedFromClockTicks(ticks), seedFromClockTicks(ticks + 7 * kWrap));
  }
  EXPECT_EQ(seedFromClockTicks(0x1'2345'6789), 0x2345'6789u);
  EXPECT_EQ(seedFromClockTicks(-5), kMaxOutput - 4);
}

}  // namespace
