// The module's clock, read as the shuffle seed reads it.
#include "ladder/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

TEST(ClockSeed, ClockCountsHundredNanosecondsSinceTheUnixEpoch) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t ticks = readClockTicks();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(ticks / 10'000'000, before - 1);
  EXPECT_LE(ticks / 10'000'000, after + 1);
}

}  // namespace
