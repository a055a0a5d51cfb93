// The clock that seeds the shuffle. One source file per platform
// (clock_posix.cpp, clock_windows.cpp); both give the same count from the same
// epoch, so the seed taken from it (seedFromClockTicks in pickup_order.h) means
// the same everywhere.
#pragma once

#include <cstdint>

// The clock as a count of 100-nanosecond units since 1970-01-01 00:00:00 UTC.
// On Windows the system time as a file time (see clock_windows.h), elsewhere
// std::chrono::system_clock.
std::int64_t readClockTicks();
