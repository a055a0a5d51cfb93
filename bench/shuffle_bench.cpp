// The ladder's seeded shuffle against std::shuffle given the same engine,
// seed and list. Most of the cost of either is the engine: seeding 624 state
// words and regenerating them before the first output; the ten draws come
// after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "bench/allocation_counter.h"
#include "ladder/pickup_order.h"

namespace {

// Every iteration takes the next seed, as every real shuffle takes a new clock
// reading, and shuffles the order the previous iteration left.
template <typename Shuffle>
void measureShuffle(benchmark::State& state, Shuffle shuffle) {
  PickupOrder order = initialPickupOrder();
  std::uint32_t seed = 0;
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(seed);
    shuffle(order, seed);
    benchmark::ClobberMemory();
    ++seed;
  }
  const std::uint64_t allocations = bench::allocationCount() - before;
  benchmark::DoNotOptimize(order);
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_Shuffle(benchmark::State& state) {
  measureShuffle(state, [](PickupOrder& order, std::uint32_t seed) {
    shufflePickupOrder(order, seed);
  });
}
BENCHMARK(BM_Shuffle);

void BM_StdShuffle(benchmark::State& state) {
  measureShuffle(state, [](PickupOrder& order, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::shuffle(order.begin(), order.end(), engine);
  });
}
BENCHMARK(BM_StdShuffle);

}  // namespace
