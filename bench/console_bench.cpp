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
#include "sdk/pickups.h"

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

// Ladders a goal line's allocations are counted on, each from its own
// shuffle, before the timing.
constexpr int kLaddersCounted = 12;

// The allocations of every goal line, from 1:0 to 10:0, on kLaddersCounted new
// ladders (each `map` shuffles from the module's clock): the least and the
// most one line made. They differ where a text's length decides whether a
// buffer grows: the pickups' names, the digits of a score.
struct GoalAllocations {
  std::uint64_t least = UINT64_MAX;
  std::uint64_t most = 0;
};

GoalAllocations countGoalAllocations(korrin::Console& console, bool& failed) {
  GoalAllocations counted;
  for (int ladder = 0; ladder < kLaddersCounted; ++ladder) {
    failed |= !console.execute("map");
    for (int goal = 1; goal <= 10; ++goal) {
      const std::uint64_t before = bench::allocationCount();
      failed |= !console.execute("goal blue");
      const std::uint64_t made = bench::allocationCount() - before;
      counted.least = std::min(counted.least, made);
      counted.most = std::max(counted.most, made);
    }
  }
  failed |= !console.execute("map");
  return counted;
}

// With the mode off a goal changes no pickup, and its line shows them as they
// were set by hand. The console keeps room for the longest such text, every
// pickup but the shortest on for both teams, so that a line with it allocates
// no more than one with a single pickup each: the allocations of one goal line
// from 0:0, with either set.
std::uint64_t handSetGoalAllocations(korrin::Console& console, bool longest,
                                     bool& failed) {
  const auto& names = korrin::kSpecialPickups;
  const std::size_t shortest = static_cast<std::size_t>(
      std::min_element(names.begin(), names.end(),
                       [](std::string_view a, std::string_view b) {
                         return a.size() < b.size();
                       }) -
      names.begin());
  for (const korrin::Team team : {korrin::Team::Blue, korrin::Team::Orange}) {
    for (std::size_t pickup = 0; pickup < names.size(); ++pickup) {
      const bool on = longest ? pickup != shortest : pickup == 0;
      failed |= !console.execute(korrin::pickupSwitchName({team, pickup}) +
                                 (on ? " 1" : " 0"));
    }
  }
  failed |= !console.execute("score 0 0");
  const std::uint64_t before = bench::allocationCount();
  failed |= !console.execute("goal blue");
  return bench::allocationCount() - before;
}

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
  bool counting = false;
  const GoalAllocations perGoal = countGoalAllocations(console, counting);
  if (counting || perGoal.least != perGoal.most) {
    state.SkipWithError(("a goal line's allocations vary with the ladder: " +
                         std::to_string(perGoal.least) + " to " +
                         std::to_string(perGoal.most) + " " + err.str())
                            .c_str());
    return;
  }
  counting |= !console.execute("pickLadderEnabled 0");
  const std::uint64_t single = handSetGoalAllocations(console, false, counting);
  const std::uint64_t longest = handSetGoalAllocations(console, true, counting);
  counting |= !console.execute("pickLadderEnabled 1");
  counting |= !console.execute("map");
  if (counting || single != longest) {
    state.SkipWithError(
        ("the longest pickups line allocates more: " + std::to_string(longest) +
         " against " + std::to_string(single) + " " + err.str())
            .c_str());
    return;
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
  // A goal line alone, the same on every ladder counted.
  state.counters["allocs/goal"] = static_cast<double>(perGoal.most);
}
BENCHMARK(BM_ConsoleGoal);

// Counts the lines the plugins log; wants no commands, as the console with
// trace off.
class LogCounter : public korrin::HostListener {
 public:
  void onLog(const korrin::LogLine& /*line*/) override { ++lines; }
  bool wantsCommands() const override { return false; }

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
