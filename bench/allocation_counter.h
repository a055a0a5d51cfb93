// Heap allocation counting for the benchmarks.
//
// The benchmark program replaces every form of the global operator new (and
// the matching operator delete) with versions that count each call and then
// use malloc. The replacement is global, so the count also covers what the
// pluginsdk library and the standard library allocate on the benchmark's
// behalf: a text copied into a by-value parameter inside the host counts too.
#pragma once

#include <cstdint>

namespace bench {

// The number of allocations the calling thread has made through operator new
// since it started. Per thread, so that a thread of the benchmark library
// cannot disturb the count of the thread that runs the benchmark, and so that
// counting costs a plain increment rather than an atomic one.
std::uint64_t allocationCount() noexcept;

}  // namespace bench
