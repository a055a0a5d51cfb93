// The Windows clock behind the shuffle seed: both system-time functions, the
// choice between them, and the step from a file time to the seed.
#include "ladder/clock_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "ladder/clock.h"
#include "ladder/pickup_order.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;

// 2024-02-29 12:00:00.1234567 UTC as a file time. Its low word has the top
// bit set, so a reader that sign-extends or swaps the halves shows up.
constexpr std::uint64_t kLeapDayFileTime =
    (1'709'208'000LL * kTicksPerSecond + 1'234'567) + kFileTimeUnixEpoch;
static_assert((kLeapDayFileTime & 0x8000'0000u) != 0);

void WINAPI readLeapDay(FILETIME* time) {
  time->dwLowDateTime = static_cast<DWORD>(kLeapDayFileTime);
  time->dwHighDateTime = static_cast<DWORD>(kLeapDayFileTime >> 32);
}

// File times written out as the system gives them, two 32-bit words, so
// that the conversion is checked against known dates and not against the
// constant it uses.
FILETIME gKnownFileTime{};

void WINAPI readKnownFileTime(FILETIME* time) { *time = gKnownFileTime; }

TEST(WindowsClock, KnownFileTimesBecomeTheirUnixTicks) {
  const struct {
    const char* date;
    DWORD high;
    DWORD low;
    std::int64_t unixTicks;
  } cases[] = {
      {"1970-01-01 00:00:00 UTC", 0x019D'B1DE, 0xD53E'8000, 0},
      {"2024-02-29 12:00:00.1234567 UTC", 0x01DA'6B06, 0xD230'B687,
       1'709'208'000LL * kTicksPerSecond + 1'234'567},
      {"1601-01-01 00:00:00 UTC", 0, 0, -11'644'473'600LL * kTicksPerSecond},
  };
  for (const auto& c : cases) {
    gKnownFileTime = {c.low, c.high};
    EXPECT_EQ(readClockTicks(&readKnownFileTime), c.unixTicks) << c.date;
  }
}

SystemTimeFunction kernel32Export(const char* name) {
  const FARPROC found =
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name);
  return reinterpret_cast<SystemTimeFunction>(
      reinterpret_cast<void (*)()>(found));
}

TEST(WindowsClock, FileTimeBecomesUnixTicksAndItsLow32BitsTheSeed) {
  const std::int64_t ticks = readClockTicks(&readLeapDay);
  EXPECT_EQ(ticks, 1'709'208'000LL * kTicksPerSecond + 1'234'567);
  EXPECT_EQ(seedFromClockTicks(ticks),
            static_cast<std::uint32_t>(kLeapDayFileTime - kFileTimeUnixEpoch));
}

TEST(WindowsClock, PreciseFunctionIsChosenWhereTheSystemHasIt) {
  const SystemTimeFunction precise =
      kernel32Export("GetSystemTimePreciseAsFileTime");
  ASSERT_NE(precise, nullptr) << "this system has no precise system time";
  EXPECT_EQ(findSystemTimeFunction(::GetModuleHandleW(L"kernel32.dll")),
            precise);
  EXPECT_EQ(systemTimeFunction(), precise);
}

TEST(WindowsClock, StandardFunctionIsTheFallback) {
  // The test program exports nothing, so it stands for a kernel32.dll from
  // before the precise function existed.
  EXPECT_EQ(findSystemTimeFunction(::GetModuleHandleW(nullptr)),
            kernel32Export("GetSystemTimeAsFileTime"));
}

std::int64_t asUnixTicks(const FILETIME& time) {
  return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 |
                                   time.dwLowDateTime) -
         kFileTimeUnixEpoch;
}

// Each path, read for real: its reading lies between two raw readings of the
// same function around it, is the current time since 1970, and its seed is
// that reading's low 32 bits.
TEST(WindowsClock, BothPathsReadTheCurrentTimeIntoASeed) {
  const struct {
    const char* name;
    SystemTimeFunction function;
  } paths[] = {
      {"precise", findSystemTimeFunction(::GetModuleHandleW(L"kernel32.dll"))},
      {"standard", findSystemTimeFunction(::GetModuleHandleW(nullptr))},
  };
  ASSERT_NE(paths[0].function, paths[1].function);
  for (const auto& path : paths) {
    FILETIME first{};
    FILETIME last{};
    const std::int64_t before = std::time(nullptr);
    path.function(&first);
    const std::int64_t ticks = readClockTicks(path.function);
    path.function(&last);
    const std::int64_t after = std::time(nullptr);

    EXPECT_LE(asUnixTicks(first), ticks) << path.name;
    EXPECT_LE(ticks, asUnixTicks(last)) << path.name;
    EXPECT_GE(ticks / kTicksPerSecond, before - 1) << path.name;
    EXPECT_LE(ticks / kTicksPerSecond, after + 1) << path.name;

    // Counted from the first raw reading's low word, the seed has moved on by
    // no more than the time between the raw readings.
    const std::uint32_t seed = seedFromClockTicks(ticks);
    const auto sinceFirst = static_cast<std::uint32_t>(
        seed - static_cast<std::uint32_t>(asUnixTicks(first)));
    EXPECT_LE(sinceFirst, asUnixTicks(last) - asUnixTicks(first)) << path.name;
  }
}

}  // namespace
