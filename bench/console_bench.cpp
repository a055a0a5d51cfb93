// The cost of a goal typed into the console, against the module's handler
// alone (BM_GoalScored in handlers_bench.cpp): what reading the line, raising
// the event, carrying out the 22 pickup commands and writing the answer add
// to the plugin's own work. Beside it the host's own goal: the same module
// loaded into a bare Host, the goal scored through the host with no console,
// which is the part of a console goal that is not the console's.
//
// The console loads the built PickLadder module from the build folder, as
// `korrin` does, with trace off; its output goes to a stream that throws the
// text away once formatted, so that writing costs what formatting costs and
// no terminal or file is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "bench/allocation_counter.h"
#include "console/console.h"
#include "loader/plugin_loader.h"
#include "sdk/game.h"
#include "sdk/host.h"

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

// The allocations of one whole match of the timed loop: kGoalsPerMatch goals
// and the score set back. The ladder stays the same from match to match (no
// `map`), so every match prints the same lines and should allocate the same.
std::uint64_t matchAllocations(korrin::Console& console, bool& failed) {
  const std::uint64_t before = bench::allocationCount();
  for (int goal = 0; goal < kGoalsPerMatch; ++goal) {
    failed |= !console.execute("goal blue");
  }
  failed |= !console.execute("score 0 0");
  return bench::allocationCount() - before;
}

void BM_ConsoleGoal(benchmark::State& state) {
  DiscardingBuffer discard;
  std::ostream out(&discard);
  std::ostringstream err;
  korrin::Console console(PICKLADDER_PLUGIN_DIR, out, err);
  for (const std::string_view line :
       {"plugin load PickLadder", "pickLadderEnabled 1", "map", "score 0 0"}) {
    if (!console.execute(line)) {
      state.SkipWithError(err.str().c_str());
      return;
    }
  }
  // The first match grows what a console keeps for good (the streams'
  // buffers); the second is the one compared.
  bool failed = false;
  (void)matchAllocations(console, failed);
  const std::uint64_t firstMatch = matchAllocations(console, failed);
  const std::uint64_t linesBefore = discard.lines();

  int goals = 0;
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
  const std::uint64_t lines = discard.lines() - linesBefore;

  // The same match again after the whole run: an allocation more than in the
  // first is something that grows with the run.
  for (; goals > 0 && goals < kGoalsPerMatch; ++goals) {
    failed |= !console.execute("goal blue");
  }
  if (goals > 0) {
    failed |= !console.execute("score 0 0");
  }
  const std::uint64_t lastMatch = matchAllocations(console, failed);

  if (failed || lines != kLinesPerGoal * iterations) {
    state.SkipWithError(
        ("a goal line did not do what a goal does: " + err.str()).c_str());
  } else if (lastMatch > firstMatch) {
    state.SkipWithError(("a match of goal lines allocated " +
                         std::to_string(firstMatch) + " times at the start, " +
                         std::to_string(lastMatch) + " after the run")
                            .c_str());
  }
  // The score resets count too, one line in nine.
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ConsoleGoal);

// Counts the lines the plugins log.
class LogCounter : public korrin::HostListener {
 public:
  void onLog(const korrin::LogLine& /*line*/) override { ++lines; }

  std::uint64_t lines = 0;
};

void BM_HostGoal(benchmark::State& state) {
  korrin::Host host;
  LogCounter listener;
  host.setListener(&listener);
  host.setRecordLimit(0);
  korrin::PluginLoader loader(host);
  try {
    loader.loadFile(std::string(PICKLADDER_PLUGIN_DIR) +
                    "/PickLadder" KORRIN_MODULE_SUFFIX);
    host.setCvarChecked("pickLadderEnabled", "1");
    host.loadMap(std::string(korrin::kDefaultMap));
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  const std::uint64_t linesBefore = listener.lines;
  std::uint64_t pickupsWrong = 0;

  int goals = 0;
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    host.scoreGoal(korrin::Team::Blue);
    // As the console goal: the score set back with it, so that the match
    // never ends.
    if (++goals == kGoalsPerMatch) {
      host.setScores(0, 0);
      goals = 0;
    }
  }
  const std::uint64_t allocations = bench::allocationCount() - before;

  // Each goal logs one line, and leaves each team one pickup.
  for (const korrin::Team team : {korrin::Team::Blue, korrin::Team::Orange}) {
    std::size_t on = 0;
    for (std::size_t pickup = 0; pickup < korrin::kSpecialPickups.size();
         ++pickup) {
      on += host.pickupEnabled(team, pickup) ? 1u : 0u;
    }
    pickupsWrong += on == 1 ? 0 : 1;
  }
  const auto iterations = static_cast<std::uint64_t>(state.iterations());
  if (listener.lines - linesBefore != iterations || pickupsWrong != 0) {
    state.SkipWithError("a goal did not log its line or set the pickups");
  }
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  host.setListener(nullptr);
}
BENCHMARK(BM_HostGoal);

}  // namespace
