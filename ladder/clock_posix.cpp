// The clock that seeds the shuffle, everywhere but Windows (clock_windows.cpp).
#include <chrono>
#include <cstdint>
#include <ratio>

#include "ladder/clock.h"

std::int64_t readClockTicks() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // system_clock counts from 1970-01-01 00:00:00 UTC.
  return std::chrono::duration_cast<Ticks>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
