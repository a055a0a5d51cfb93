// The pickup ladder: the game's eleven Rumble special pickups in the order in
// which both teams climb them. Position p is the one pickup a team with a
// score of p may use.
//
// Each entry is the blue team's console-command prefix for its pickup, ending
// in one space, so that appending a value gives a whole command. The orange
// command is derived from the same entry (see pickup_commands.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Positions 0 to 10; a team that scores 11 has climbed the whole ladder. These
// are fixed numbers of the rule, not derived from the list at run time.
inline constexpr std::size_t kLadderSize = 11;
inline constexpr std::int32_t kFinalScore = 11;

// Every entry starts with this, followed by "blue" at offsets 14 to 17.
inline constexpr std::size_t kTeamNameOffset = 14;

using PickupOrder = std::array<std::string, kLadderSize>;

// The eleven entries in their fixed initial order, CarSpring first and
// Tornado last.
PickupOrder initialPickupOrder();

// The current ladder. Always a permutation of the initial entries, each text
// unchanged; only shufflePickupOrder reorders it. Defined beside the other
// module globals, whose teardown order is fixed.
extern PickupOrder gPickupOrder;

// Shuffles gPickupOrder in place with a new engine seeded from the clock.
void shufflePickupOrder();

// The seeded core of the shuffle: shuffleWithOutputs drawing from a fresh
// std::mt19937 seeded with `seed`. The same seed applied to the same order
// always gives the same result; it permutes whatever order it is given.
void shufflePickupOrder(PickupOrder& order, std::uint32_t seed);

// Whether the engine output `output` is accepted as the draw for target
// position `target` (1 to 10). Accepted outputs are spread evenly over 0 to
// target; rejected ones are discarded and the next output is taken.
bool acceptsDraw(std::uint32_t output, std::uint32_t target);

// The shuffle's pass, given its source of engine outputs: a forward
// Fisher-Yates pass over positions 1 to 10 of `order`. For each target it
// takes outputs from `nextOutput()` until one is accepted (every attempt takes
// exactly one), and exchanges the target with position output % (target + 1)
// unless that is the target itself.
//
// The draw is written out rather than left to std::shuffle, whose way of
// drawing (it may take several targets from one output) gives other orders
// for the same seed.
template <typename NextOutput>
void shuffleWithOutputs(PickupOrder& order, NextOutput&& nextOutput) {
  for (std::uint32_t target = 1; target < kLadderSize; ++target) {
    std::uint32_t output = 0;
    do {
      output = nextOutput();
    } while (!acceptsDraw(output, target));
    const std::uint32_t picked = output % (target + 1);
    if (picked != target) {
      order[target].swap(order[picked]);
    }
  }
}

// The shuffle seed for a clock reading (readClockTicks, in clock.h): its low
// 32 bits, nothing mixed in, so readings 2^32 units (about 429.5 s) apart give
// the same seed.
std::uint32_t seedFromClockTicks(std::int64_t ticks);
