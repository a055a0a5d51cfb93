// The fuzzer's model of PickLadder: what the plugin must do inside each host
// call, checked against what it did.
//
// The harness records every host operation the plugin calls, with the host's
// state as that operation saw it, and every command the plugin issued. The
// model walks such a record through the rule one operation at a time: which
// operation must come next, what the host answered it, which command must
// follow. A record that strays from the rule aborts the run with the name of
// the invariant it broke.
//
// The model knows only as much of the ladder as the commands have shown it.
// Each shuffle is seeded from the clock, so a shuffle forgets the order; the
// commands that follow reveal the new one, rung by rung, and must agree with
// each other until the next shuffle.
//
// A plugin call that sees a host operation fail stops there (the failure is
// not caught by the plugin); the host catches it, and for a hook it logs the
// failure and goes on with the next hook. The model follows the same path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/host.h"

namespace fuzzing {

// Prints which invariant broke and why, then aborts.
[[noreturn]] void violated(std::string_view invariant,
                           const std::string& detail);

// The text of the failure the harness injects into a host operation.
inline constexpr std::string_view kInjectedFailure = "injected failure";

// The name every plugin session is opened under, as the loader does.
inline constexpr std::string_view kPluginName = "PickLadder";

// What a pickup command means.
struct PickupSwitch {
  korrin::Team team;
  std::size_t pickup;  // index into korrin::kSpecialPickups
  bool on;
};

// A command the plugin issued, as the harness saw it reach the host. A goal
// issues a score of them; the 44 valid texts are resolved as they arrive, so
// that none is copied into the trace.
struct IssuedCommand {
  static IssuedCommand of(const korrin::CommandRecord& command);

  // The text with what it means, for one of the 44 valid texts; null for any
  // other text, which invalidText then holds.
  const std::pair<const std::string, PickupSwitch>* valid = nullptr;
  std::string invalidText;
  // executeCommand's `log` argument.
  bool log = false;

  std::string_view text() const;
};

// One host operation called by the plugin.
struct OperationRecord {
  korrin::Operation operation;
  // The running match as the operation saw it (after any change the harness
  // made at its start): its serial, or 0 for none, and its scores.
  std::uint64_t match = 0;
  std::array<std::int32_t, 2> scores{};
  // "pickLadderEnabled" read exactly 1.
  bool enabled = false;
  // The harness made this operation throw; it had no effect.
  bool failed = false;
  // The command an ExecuteCommand issued.
  std::optional<IssuedCommand> command;
};

using Trace = std::vector<OperationRecord>;

class RuleModel {
 public:
  enum class Event { Goal, MapLoad };

  // The module has just been loaded: the ladder is in its fixed initial order
  // and no hook exists.
  void moduleLoaded();
  // The module was still mapped when it was loaded: its globals are as an
  // earlier load left them, so the order is unknown, and no hook exists.
  void moduleReopened();
  // The module is gone, and with it the module's copy of a console manager.
  void moduleUnloaded();
  // The loader closed the module but another reference keeps it mapped: the
  // hooks are gone, the module's copy of a console manager stays.
  void moduleClosedButMapped();

  // Checks one onLoad of the object whose host session is `session`. Returns
  // whether onLoad ended by an injected failure. `byLoader`: the loader made
  // the call, so a failure is in the host log.
  bool checkOnLoad(std::uint64_t session, const Trace& trace, bool byLoader);

  // Checks every hook call of one raised event against the host's pickups
  // afterwards.
  void checkEvent(Event event, const Trace& trace, const korrin::Host& host);

  // The host dropped the session's hooks.
  void dropHooks(std::uint64_t session);

  // The session whose console manager the module keeps its own copy of.
  std::optional<std::uint64_t> consoleKeeper() const { return consoleKeeper_; }

  // Log lines the plugin and the host must have written since the last call,
  // in order; cleared by the call.
  std::vector<korrin::LogLine> takeExpectedLog();

  // EndGame requests the rule made since the last call; cleared by the call.
  int takeEndGameRequests() { return std::exchange(endGameRequests_, 0); }

 private:
  // The rung each team must end on, in the order that is current at the end.
  using Claims = std::array<std::optional<std::size_t>, 2>;
  struct Hook {
    std::uint64_t session;
    Event event;
  };
  class Walk;

  void goalCall(Walk& walk, Claims& claims);
  bool teamStep(Walk& walk, korrin::Team team, std::int32_t score,
                Claims& claims);
  bool completeLadder(Walk& walk, Claims& claims);
  void mapLoadCall(Walk& walk, Claims& claims);
  void issue(Walk& walk, korrin::Team team, std::size_t rung, bool on);
  void block(Walk& walk, korrin::Team team, std::size_t selected);
  void reveal(std::size_t rung, std::size_t pickup);
  void forgetOrder();
  void expectPluginLog(std::string_view text);
  void checkClaims(const Claims& claims, const korrin::Host& host,
                   std::string_view event) const;

  // Rung -> index into korrin::kSpecialPickups, where known.
  std::array<std::optional<std::size_t>, 11> order_;
  std::vector<Hook> hooks_;
  std::optional<std::uint64_t> consoleKeeper_;
  std::vector<korrin::LogLine> expectedLog_;
  int endGameRequests_ = 0;
};

}  // namespace fuzzing
