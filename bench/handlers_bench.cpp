// The cost of PickLadder's two handlers against their floor: the host calls a
// goal cannot avoid, each given a text copied from one built beforehand.
//
// The handlers run on a PickLadder object linked from the module's objects,
// with the handles of a real korrin::Host session. The host's command and log
// sinks take every text and only count it, so neither running the commands nor
// a record that grows with every iteration is part of what is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"
#include "ladder/pickup_commands.h"
#include "ladder/pickup_order.h"
#include "plugin/module_globals.h"
#include "plugin/pick_ladder.h"
#include "sdk/host.h"

namespace {

constexpr const char* kEnabledVariable = "pickLadderEnabled";
constexpr std::size_t kCommandsPerHandler = 22;

// What one goal at 3:7 hands to the host, recorded from a real call.
struct GoalTexts {
  std::string variable;
  std::string logLine;
  std::vector<std::string> commands;
};

// A loaded PickLadder on a host with a match at 3:7.
class LinkedPlugin {
 public:
  LinkedPlugin() {
    plugin.consoleManager = session.console;
    plugin.gameHandle = session.game;
    plugin.onLoad();
    host.setCvar(kEnabledVariable, "1");
    host.newMatch();
    host.setScores(3, 7);
  }

  ~LinkedPlugin() {
    // onLoad gave the module its own reference, which in the module lives until
    // unload; here the host it belongs to goes first.
    gConsoleManager.reset();
  }

  LinkedPlugin(const LinkedPlugin&) = delete;
  LinkedPlugin& operator=(const LinkedPlugin&) = delete;

  // Runs one goal with the host recording, and returns what it was handed.
  GoalTexts recordGoal() {
    host.clearRecords();
    plugin.onGoalScored();
    GoalTexts texts{kEnabledVariable, {}, {}};
    if (host.logLines().size() == 1) {
      texts.logLine = host.logLines()[0].text;
    }
    for (const korrin::CommandRecord& command : host.commands()) {
      texts.commands.push_back(command.text);
    }
    host.clearRecords();
    return texts;
  }

  // From here on the host keeps nothing: commands and log lines only counted.
  void sinkEverything() {
    host.setCommandSink([this](std::string&& text, bool) {
      benchmark::DoNotOptimize(text.data());
      ++commands;
    });
    host.setLogSink([this](std::string&& text) {
      benchmark::DoNotOptimize(text.data());
      ++logLines;
    });
  }

  korrin::Host host;
  korrin::SessionHandles session = host.openSession("PickLadder");
  PickLadder plugin;
  std::uint64_t commands = 0;
  std::uint64_t logLines = 0;
};

// Runs `iteration` in the benchmark loop and reports allocations per
// iteration and, when there were commands, per command. Fails the benchmark
// if an iteration did not hand the host the expected commands and log lines,
// or left a value handle alive.
template <typename Iteration>
void measure(benchmark::State& state, LinkedPlugin& loaded,
             std::uint64_t commandsPerIteration,
             std::uint64_t linesPerIteration, Iteration iteration) {
  loaded.sinkEverything();
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    iteration();
  }
  const std::uint64_t allocations = bench::allocationCount() - before;

  const auto iterations = static_cast<std::uint64_t>(state.iterations());
  if (loaded.commands != commandsPerIteration * iterations ||
      loaded.logLines != linesPerIteration * iterations) {
    state.SkipWithError("an iteration did not issue what was expected");
  }
  if (loaded.host.liveValueHandles() != 0) {
    state.SkipWithError("a value handle outlived its iteration");
  }
  using benchmark::Counter;
  state.counters["allocs/iter"] =
      Counter(static_cast<double>(allocations), Counter::kAvgIterations);
  state.counters["cmds/iter"] =
      Counter(static_cast<double>(loaded.commands), Counter::kAvgIterations);
  if (loaded.commands != 0) {
    state.counters["allocs/cmd"] =
        static_cast<double>(allocations) / static_cast<double>(loaded.commands);
  }
}

void BM_GoalScored(benchmark::State& state) {
  LinkedPlugin loaded;
  loaded.recordGoal();  // the orange buffer grows to its longest prefix
  measure(state, loaded, kCommandsPerHandler, 1,
          [&] { loaded.plugin.onGoalScored(); });
}
BENCHMARK(BM_GoalScored);

void BM_MapLoaded(benchmark::State& state) {
  LinkedPlugin loaded;
  loaded.recordGoal();
  measure(state, loaded, kCommandsPerHandler, 1, [&] {
    // The host copies the event name when it raises the event, before the
    // hook runs; the handler only takes it over and never reads it. An empty
    // name keeps that copy, which is the host's and not the handler's, out of
    // the measurement.
    loaded.plugin.onMapLoaded(std::string());
  });
}
BENCHMARK(BM_MapLoaded);

void BM_GoalScoredDisabled(benchmark::State& state) {
  LinkedPlugin loaded;
  loaded.host.setCvar(kEnabledVariable, "0");
  measure(state, loaded, 0, 0, [&] { loaded.plugin.onGoalScored(); });
}
BENCHMARK(BM_GoalScoredDisabled);

// The same host calls as BM_GoalScored, in the same order, with the texts of a
// recorded goal. Each by-value text parameter copies its argument, so every
// call pays the one copy the host's interface makes unavoidable.
void BM_CommandFloor(benchmark::State& state) {
  LinkedPlugin loaded;
  const GoalTexts texts = loaded.recordGoal();
  if (texts.logLine.empty() || texts.commands.size() != kCommandsPerHandler) {
    state.SkipWithError("the recorded goal is not the one measured");
    return;
  }
  CVarManagerWrapper& console = *loaded.session.console;
  GameWrapper& game = *loaded.session.game;
  measure(state, loaded, kCommandsPerHandler, 1, [&] {
    benchmark::DoNotOptimize(console.getCvar(texts.variable).getIntValue());
    console.log(texts.logLine);
    ServerWrapper server = game.GetGameEventAsServer();
    benchmark::DoNotOptimize(server.IsNull());
    ArrayWrapper<TeamWrapper> teams = server.GetTeams();
    benchmark::DoNotOptimize(teams.Get(0).GetScore());
    benchmark::DoNotOptimize(teams.Get(1).GetScore());
    for (const std::string& command : texts.commands) {
      console.executeCommand(command, true);
    }
  });
}
BENCHMARK(BM_CommandFloor);

}  // namespace

// --- Where the handlers' time above the floor goes
// Not targets: the commands alone, so that a reader can see how much a built
// command costs beyond a copied one, for each team.

namespace {

// The 22 commands of BM_CommandFloor and nothing else.
void BM_FloorCommandsOnly(benchmark::State& state) {
  LinkedPlugin loaded;
  const GoalTexts texts = loaded.recordGoal();
  CVarManagerWrapper& console = *loaded.session.console;
  measure(state, loaded, kCommandsPerHandler, 0, [&] {
    for (const std::string& command : texts.commands) {
      console.executeCommand(command, true);
    }
  });
}
BENCHMARK(BM_FloorCommandsOnly);

// Eleven blue commands, built as the handlers build them.
void BM_BluePickups(benchmark::State& state) {
  LinkedPlugin loaded;
  CVarManagerWrapper& console = *loaded.session.console;
  measure(state, loaded, kLadderSize * 2, 0, [&] {
    for (std::size_t rung = 0; rung < kLadderSize; ++rung) {
      setBluePickup(console, rung, kPickupOff);
      setBluePickup(console, rung, kPickupOn);
    }
  });
}
BENCHMARK(BM_BluePickups);

// The same for orange, each built through gOrangeCommand.
void BM_OrangePickups(benchmark::State& state) {
  LinkedPlugin loaded;
  loaded.recordGoal();
  CVarManagerWrapper& console = *loaded.session.console;
  measure(state, loaded, kLadderSize * 2, 0, [&] {
    for (std::size_t rung = 0; rung < kLadderSize; ++rung) {
      setOrangePickup(console, rung, kPickupOff);
      setOrangePickup(console, rung, kPickupOn);
    }
  });
}
BENCHMARK(BM_OrangePickups);

}  // namespace
