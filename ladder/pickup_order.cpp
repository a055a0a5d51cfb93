/*
 * Holds the ladder's starting order and shuffles it: a clock reading becomes a seed, the seed an
 * engine, and acceptsDraw filters the engine's outputs for the exchange pass.
 */
#include "ladder/pickup_order.h"

#include <limits>
#include <random>
#include <utility>

#include "ladder/clock.h"

PickupOrder initialPickupOrder() {
  return {
      "rumble_enable_blue_SpecialPickup_CarSpring ",
      "rumble_enable_blue_SpecialPickup_Swapper ",
      "rumble_enable_blue_SpecialPickup_BallFreeze ",
      "rumble_enable_blue_SpecialPickup_BallGrapplingHook ",
      "rumble_enable_blue_SpecialPickup_BallLasso ",
      "rumble_enable_blue_SpecialPickup_BallSpring ",
      "rumble_enable_blue_SpecialPickup_BallVelcro ",
      "rumble_enable_blue_SpecialPickup_BoostOverride ",
      "rumble_enable_blue_SpecialPickup_GravityWell ",
      "rumble_enable_blue_SpecialPickup_StrongHit ",
      "rumble_enable_blue_SpecialPickup_Tornado ",
  };
}

bool acceptsDraw(std::uint32_t output, std::uint32_t target) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // For target 10, n is 11 and kMax / n is 390451572, so outputs from 4294967292 up are rejected;
  // keeping those four would favour positions 0 to 3.
  const std::uint32_t n = target + 1;
  // The second test holds exactly when n is a power of two: then every output
  // maps evenly and none is discarded.
  return output / n < kMax / n || kMax % n == target;
}

void shufflePickupOrder(PickupOrder& order, std::uint32_t seed) {
  std::mt19937 engine(seed);
  // The engine's result type may be wider than 32 bits, but its values fit, so the cast loses
  // nothing.
  shuffleWithOutputs(
      order, [&engine] { return static_cast<std::uint32_t>(engine()); });
}

std::uint32_t seedFromClockTicks(std::int64_t ticks) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks));
}

void shufflePickupOrder() {
  // Starts from the current order, not the initial one, so the result depends on earlier shuffles
  // as well as the seed.
  shufflePickupOrder(gPickupOrder, seedFromClockTicks(readClockTicks()));
}
