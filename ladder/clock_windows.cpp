/*
 * Turns the Windows system time into ticks since 1970, reading it through a function looked up on
 * first use.
 */
#include "ladder/clock_windows.h"

#include "ladder/clock.h"

SystemTimeFunction findSystemTimeFunction(HMODULE kernel32) {
  const FARPROC precise =
      ::GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime");
  if (precise == nullptr) {
    return &::GetSystemTimeAsFileTime;
  }
  // Through void (*)(), the type GCC lets any function pointer convert to
  // without a cast-function-type warning.
  return reinterpret_cast<SystemTimeFunction>(
      reinterpret_cast<void (*)()>(precise));
}

SystemTimeFunction systemTimeFunction() {
  // Initialised once, even when threads make the first call together.
  static const SystemTimeFunction function =
      findSystemTimeFunction(::GetModuleHandleW(L"kernel32.dll"));
  return function;
}

std::int64_t readClockTicks(SystemTimeFunction readTime) {
  FILETIME time{};
  readTime(&time);
  // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
  const std::uint64_t fileTime =
      std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  // A file time of 116444736010000000 gives 10000000, one second into 1970.
  return static_cast<std::int64_t>(fileTime) - kFileTimeUnixEpoch;
}

std::int64_t readClockTicks() { return readClockTicks(systemTimeFunction()); }
