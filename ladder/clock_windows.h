// The Windows system clock that seeds the shuffle (Windows builds only).
//
// The system time is read as a file time, 100-nanosecond units since
// 1601-01-01 00:00:00 UTC, and turned into the count since 1970 that
// readClockTicks() (clock.h) gives on every platform.
// GetSystemTimePreciseAsFileTime is used where the system offers it; it is
// looked up at run time rather than imported, so the module still loads where
// only GetSystemTimeAsFileTime exists.
#pragma once

#if !defined(_WIN32)
#error "ladder/clock_windows.h is for Windows builds only"
#endif

#include <windows.h>

#include <cstdint>

// The shape both system-time functions share.
using SystemTimeFunction = void(WINAPI*)(FILETIME*);

// File-time units between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000;

// GetSystemTimePreciseAsFileTime if `kernel32` exports it, else
// GetSystemTimeAsFileTime. REQUIRES: `kernel32` is a loaded module's handle
// (normally kernel32.dll's); never returns null.
SystemTimeFunction findSystemTimeFunction(HMODULE kernel32);

// The function readClockTicks() uses, chosen once from kernel32.dll.
SystemTimeFunction systemTimeFunction();

// Reads the clock through `readTime`: its file time minus kFileTimeUnixEpoch.
// REQUIRES: `readTime` is not null.
std::int64_t readClockTicks(SystemTimeFunction readTime);
