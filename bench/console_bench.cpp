// The cost of a goal typed into the console, against the module's handler
// alone (BM_GoalScored in handlers_bench.cpp): what reading the line, raising
// the event, carrying out the 22 pickup commands and writing the answer add
// to the plugin's own work.
//
// The console loads the built PickLadder module from the build folder, as
// `korrin` does, with trace off; its output goes to a stream that throws the
// text away once formatted, so that writing costs what formatting costs and
// no terminal or file is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "bench/allocation_counter.h"
#include "console/console.h"

namespace {

// Lines a goal prints: the plugin's log line, the score and the pickups.
constexpr std::uint64_t kLinesPerGoal = 3;
// Goals for blue from 0:0 before the score is set back with `score 0 0`: the
// module ends the match when a team reaches the top of its ladder (11).
constexpr int kGoalsPerMatch = 9;

// Formats into a small buffer and drops it when full, counting the lines.
class DiscardingBuffer : public std::streambuf {
 public:
  DiscardingBuffer() { reset(); }

  std::uint64_t lines() {
    countLines();
    reset();
    return lines_;
  }

 protected:
  int_type overflow(int_type c) override {
    countLines();
    reset();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      sputc(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }

 private:
  void countLines() {
    lines_ += static_cast<std::uint64_t>(std::count(pbase(), pptr(), '\n'));
  }
  void reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  std::array<char, 512> buffer_;
  std::uint64_t lines_ = 0;
};

void BM_ConsoleGoal(benchmark::State& state) {
  DiscardingBuffer discard;
  std::ostream out(&discard);
  std::ostringstream err;
  korrin::Console console(PICKLADDER_PLUGIN_DIR, out, err);
  for (const std::string_view line :
       {"plugin load PickLadder", "pickLadderEnabled 1", "map"}) {
    if (!console.execute(line)) {
      state.SkipWithError(err.str().c_str());
      return;
    }
  }
  const std::uint64_t linesBefore = discard.lines();

  int goals = 0;
  bool failed = false;
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    failed |= !console.execute("goal blue");
    // Measured with the goals: pausing the timer would cost more than this
    // line without an event does.
    if (++goals == kGoalsPerMatch) {
      failed |= !console.execute("score 0 0");
      goals = 0;
    }
  }
  const std::uint64_t allocations = bench::allocationCount() - before;

  const auto iterations = static_cast<std::uint64_t>(state.iterations());
  if (failed || discard.lines() - linesBefore != kLinesPerGoal * iterations) {
    state.SkipWithError(
        ("a goal line did not do what a goal does: " + err.str()).c_str());
  }
  // The score resets count too, one line in nine.
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConsoleGoal);

}  // namespace
