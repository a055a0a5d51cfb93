/*
 * Replays the rule against the host calls recorded for one action and aborts the process at the
 * first mismatch. checkOnLoad and checkEvent each put a Walk over the trace and take operations in
 * the order the rule demands, so control flow here mirrors the plugin's. The shuffled order cannot
 * be predicted; it is learned from the commands in order_ and held against later ones until a
 * shuffle or module change. hooks_ carries over from loading to events and decides how many
 * handler runs a trace must contain. Log lines the rule implies pile up in expectedLog_ until
 * takeExpectedLog collects them.
 */
#include "fuzz/rule_model.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace fuzzing {

namespace {

using korrin::Operation;
using korrin::Team;

// One past the last rung index: scores 0 to 10 select a rung, while 11 completes the ladder.
constexpr std::int32_t kFinalScore = 11;
constexpr std::size_t kRungs = 11;

const char* operationName(Operation operation) {
  switch (operation) {
    case Operation::RegisterCvar:
      return "registerCvar";
    case Operation::GetCvar:
      return "getCvar";
    case Operation::GetIntValue:
      return "getIntValue";
    case Operation::ExecuteCommand:
      return "executeCommand";
    case Operation::Log:
      return "log";
    case Operation::HookEvent:
      return "HookEvent";
    case Operation::HookEventPost:
      return "HookEventPost";
    case Operation::GetGameEventAsServer:
      return "GetGameEventAsServer";
    case Operation::IsNull:
      return "IsNull";
    case Operation::GetTeams:
      return "GetTeams";
    case Operation::GetTeam:
      return "Get";
    case Operation::GetScore:
      return "GetScore";
    case Operation::EndGame:
      return "EndGame";
  }
  // Reached only by a value outside the listed cases. Without a default label, compilers can warn
  // when a new enumerator is not handled.
  return "an unknown operation";
}

// The 44 texts a team pickup command may have, and what each means. Hashed:
// every command of every goal is looked up here, and the texts share a long
// prefix that an ordered search would compare again at every step. The map's
// nodes never move, so a command seen keeps a pointer to its entry.
const std::unordered_map<std::string, PickupSwitch>& validCommands() {
  // Built on first use and never deleted, so pointers into it stay good even during static
  // destruction.
  static const auto* const table = [] {
    auto* commands = new std::unordered_map<std::string, PickupSwitch>;
    for (Team team : {Team::Blue, Team::Orange}) {
      for (std::size_t p = 0; p < korrin::kSpecialPickups.size(); ++p) {
        for (bool on : {false, true}) {
          std::string text = "rumble_enable_";
          text.append(korrin::teamName(team))
              .append("_SpecialPickup_")
              .append(korrin::kSpecialPickups[p])
              .append(on ? " 1" : " 0");
          commands->emplace(std::move(text), PickupSwitch{team, p, on});
        }
      }
    }
    return commands;
  }();
  return *table;
}

std::string describe(Team team, std::size_t rung, bool on) {
  return std::string(korrin::teamName(team)) + " rung " + std::to_string(rung) +
         (on ? " on" : " off");
}

std::string eventName(RuleModel::Event event) {
  return std::string(event == RuleModel::Event::Goal ? korrin::kGoalReplayEvent
                                                     : korrin::kMapLoadedEvent);
}

// Thrown through the model when the plugin's call reached the operation the
// harness made fail: the plugin's call ends there.
struct Interrupted {};

}  // namespace

IssuedCommand IssuedCommand::of(const korrin::CommandRecord& command) {
  IssuedCommand issued;
  const auto& table = validCommands();
  const auto found = table.find(command.text);
  if (found != table.end()) {
    // Points at the map's own entry, so a valid command costs no string copy; only an unknown text
    // is stored.
    issued.valid = &*found;
  } else {
    issued.invalidText = command.text;
  }
  issued.log = command.log;
  return issued;
}

// For an unknown text the view refers to this object's own string, so it must not outlive the
// object.
std::string_view IssuedCommand::text() const {
  return valid != nullptr ? std::string_view(valid->first) : invalidText;
}

// Does not return, so callers may rely on the tested condition afterwards. The precision argument
// is needed because a string_view need not end in a null character.
void violated(std::string_view invariant, const std::string& detail) {
  std::fprintf(stderr, "\n*** invariant violated: %.*s\n*** %s\n",
               static_cast<int>(invariant.size()), invariant.data(),
               detail.c_str());
  std::abort();
}

// Steps through the record of one action's host calls.
class RuleModel::Walk {
 public:
  // Keeps only a reference, so the trace must outlive the walk.
  explicit Walk(const Trace& trace) : trace_(trace) {}

  // The next operation, which the rule says is `expected`. Throws Interrupted
  // if the harness made it fail.
  const OperationRecord& take(Operation expected) {
    if (next_ == trace_.size()) {
      violated("the plugin makes the rule's host calls",
               std::string("expected ") + operationName(expected) +
                   ", but the plugin made no further host call");
    }
    // The position advances before the checks, so a failed call counts as consumed and expectEnd
    // can then demand that nothing follows it. It also makes the number in the message below count
    // from 1.
    const OperationRecord& record = trace_[next_++];
    if (record.operation != expected) {
      violated("the plugin makes the rule's host calls",
               std::string("expected ") + operationName(expected) +
                   ", the plugin called " + operationName(record.operation) +
                   " (host call " + std::to_string(next_) + " of this action)");
    }
    // Tested after the operation's kind: even a call made to fail must be the one the rule expects
    // next.
    if (record.failed) {
      throw Interrupted{};
    }
    return record;
  }

  void expectEnd() const {
    if (next_ != trace_.size()) {
      violated("the plugin makes the rule's host calls",
               std::string("the rule is done, but the plugin went on with ") +
                   operationName(trace_[next_].operation));
    }
  }

 private:
  const Trace& trace_;
  std::size_t next_ = 0;
};

void RuleModel::moduleLoaded() {
  hooks_.clear();
  // The initial order is the host's own list of the pickups.
  for (std::size_t rung = 0; rung < kRungs; ++rung) {
    order_[rung] = rung;
  }
}

// Unlike moduleLoaded, this assumes no initial order: the next commands reveal it. consoleKeeper_
// is left as it was.
void RuleModel::moduleReopened() {
  hooks_.clear();
  forgetOrder();
}

// Also clears consoleKeeper_, which moduleClosedButMapped leaves in place.
void RuleModel::moduleUnloaded() {
  hooks_.clear();
  consoleKeeper_.reset();
  forgetOrder();
}

void RuleModel::moduleClosedButMapped() {
  hooks_.clear();
  forgetOrder();
}

void RuleModel::dropHooks(std::uint64_t session) {
  std::erase_if(hooks_,
                [&](const Hook& hook) { return hook.session == session; });
}

// Hands over the lines and leaves the list empty, so each expected line is returned once.
std::vector<korrin::LogLine> RuleModel::takeExpectedLog() {
  return std::exchange(expectedLog_, {});
}

void RuleModel::expectPluginLog(std::string_view text) {
  expectedLog_.push_back({std::string(kPluginName), std::string(text)});
}

// An empty entry means the rung's pickup is unknown, not that the rung has none.
void RuleModel::forgetOrder() { order_.fill(std::nullopt); }

// Learns an unknown rung or checks a known one. After forgetOrder, a first command naming pickup 4
// for rung 0 stores 4; the other team's command for rung 0 must then name 4 too, and a command
// naming 4 for rung 1 violates the permutation.
void RuleModel::reveal(std::size_t rung, std::size_t pickup) {
  if (order_[rung]) {
    if (*order_[rung] != pickup) {
      violated("the order changes only by a shuffle",
               "rung " + std::to_string(rung) + " was " +
                   std::string(korrin::kSpecialPickups[*order_[rung]]) +
                   " and is now " +
                   std::string(korrin::kSpecialPickups[pickup]) +
                   ", with no shuffle in between");
    }
    return;
  }
  for (std::size_t other = 0; other < kRungs; ++other) {
    if (order_[other] == pickup) {
      violated("the order is a permutation of the eleven entries",
               std::string(korrin::kSpecialPickups[pickup]) + " is on rung " +
                   std::to_string(other) + " and on rung " +
                   std::to_string(rung));
    }
  }
  order_[rung] = pickup;
}

// Takes one command and checks its team and switch before its pickup is used to learn or confirm
// the rung.
void RuleModel::issue(Walk& walk, Team team, std::size_t rung, bool on) {
  const OperationRecord& record = walk.take(Operation::ExecuteCommand);
  if (!record.command) {
    violated("every command reaches the host", "executeCommand ran no command");
  }
  const IssuedCommand& command = *record.command;
  if (command.valid == nullptr) {
    violated("every command is one of the 44 valid texts",
             "\"" + command.invalidText + "\"");
  }
  if (!command.log) {
    violated("every command carries the log flag true",
             std::string(command.text()));
  }
  const PickupSwitch& issued = command.valid->second;
  if (issued.team != team || issued.on != on) {
    violated("the plugin issues the rule's commands",
             "expected " + describe(team, rung, on) + ", got \"" +
                 std::string(command.text()) + "\"");
  }
  reveal(rung, issued.pickup);
}

// Expects eleven commands in rung order with exactly one on: for selected 2 that is off, off, on,
// then eight times off.
void RuleModel::block(Walk& walk, Team team, std::size_t selected) {
  for (std::size_t rung = 0; rung < kRungs; ++rung) {
    issue(walk, team, rung, rung == selected);
  }
}

// Returns whether an injected failure cut onLoad short. Each effect is recorded only after its
// call succeeds: if HookEvent fails, the goal hook is already in hooks_ and stays there until the
// hooks are dropped or cleared.
bool RuleModel::checkOnLoad(std::uint64_t session, const Trace& trace,
                            bool byLoader) {
  Walk walk(trace);
  // The module's copy is taken before any host call, so even an onLoad that
  // fails at once has replaced it.
  consoleKeeper_ = session;
  bool failed = false;
  try {
    walk.take(Operation::RegisterCvar);
    forgetOrder();  // shuffled from the clock
    walk.take(Operation::HookEventPost);
    hooks_.push_back({session, Event::Goal});
    walk.take(Operation::HookEvent);
    hooks_.push_back({session, Event::MapLoad});
  } catch (const Interrupted&) {
    failed = true;
    // The host's failure line is expected only when the loader made the call; otherwise the return
    // value alone reports the failure.
    if (byLoader) {
      expectedLog_.push_back({std::string(korrin::kHostSource),
                              std::string(kPluginName) + ": onLoad failed: " +
                                  std::string(kInjectedFailure)});
    }
  }
  walk.expectEnd();
  return failed;
}

void RuleModel::checkEvent(Event event, const Trace& trace,
                           const korrin::Host& host) {
  // One walk spans all the hook calls, so each handler run must begin where the previous one
  // stopped. With no matching hook the trace must be empty.
  Walk walk(trace);
  std::size_t calls = 0;
  for (const Hook& hook : hooks_) {
    calls += hook.event == event ? 1 : 0;
  }
  // Only the last hook call's outcome is left in the host.
  bool lastHandled = false;
  Claims claims;
  for (std::size_t call = 0; call < calls; ++call) {
    claims = {};
    try {
      if (event == Event::Goal) {
        goalCall(walk, claims);
      } else {
        mapLoadCall(walk, claims);
      }
      lastHandled = true;
    } catch (const Interrupted&) {
      // A failure ends only this hook call; the loop goes on with the next. If it was the last,
      // its commands may be half issued, so the host's pickups are not checked.
      lastHandled = false;
      expectedLog_.push_back(
          {std::string(korrin::kHostSource),
           std::string(kPluginName) + ": hook for \"" + eventName(event) +
               "\" failed: " + std::string(kInjectedFailure)});
    }
  }
  walk.expectEnd();
  if (lastHandled) {
    checkClaims(claims, host, event == Event::Goal ? "goal" : "map load");
  }
}

void RuleModel::goalCall(Walk& walk, Claims& claims) {
  walk.take(Operation::GetCvar);
  // Returning with empty claims makes checkClaims skip both teams.
  if (!walk.take(Operation::GetIntValue).enabled) {
    return;
  }
  walk.take(Operation::Log);
  expectPluginLog("Pick-Ladder Enabled");
  const std::uint64_t server = walk.take(Operation::GetGameEventAsServer).match;
  // A handle stays valid only while its match is the running one.
  const std::uint64_t tested = walk.take(Operation::IsNull).match;
  if (server == 0 || tested != server) {
    walk.take(Operation::Log);
    expectPluginLog("ServerWrapper is null. Score cannot be reached.");
    return;
  }
  // Zero stands for a handle that is no longer valid, and it carries through to the scores. If the
  // match changes from 5 to 6 just before the second GetTeam, Blue keeps its real score, but
  // Orange reads 0 and is expected to select rung 0.
  const std::uint64_t teams =
      walk.take(Operation::GetTeams).match == server ? server : 0;
  std::array<std::int32_t, 2> scores{};
  for (std::size_t index = 0; index < 2; ++index) {
    // The plugin tests none of these handles: a team of a match gone by now
    // reads as score 0.
    const OperationRecord& get = walk.take(Operation::GetTeam);
    const std::uint64_t team = teams != 0 && get.match == teams ? teams : 0;
    const OperationRecord& read = walk.take(Operation::GetScore);
    scores[index] = team != 0 && read.match == team ? read.scores[index] : 0;
  }
  // False means the ladder was completed but no game was found, which ends the handler before
  // Orange's step. After a successful EndGame, Orange still gets its turn: scores 11 and 4 reset
  // both teams to rung 0, then move Orange to rung 4.
  if (!teamStep(walk, Team::Blue, scores[0], claims)) {
    return;
  }
  teamStep(walk, Team::Orange, scores[1], claims);
}

bool RuleModel::teamStep(Walk& walk, Team team, std::int32_t score,
                         Claims& claims) {
  if (score == kFinalScore) {
    return completeLadder(walk, claims);
  }
  // A negative score or one above 11 expects no commands and leaves the claims untouched.
  if (score >= 0 && score < kFinalScore) {
    const auto rung = static_cast<std::size_t>(score);
    block(walk, team, rung);
    claims[static_cast<std::size_t>(team)] = rung;
  }
  return true;
}

bool RuleModel::completeLadder(Walk& walk, Claims& claims) {
  forgetOrder();  // shuffled from the clock before the first reset command
  block(walk, Team::Blue, 0);
  block(walk, Team::Orange, 0);
  // Set for both teams because the reset overrides an earlier step: with scores 4 and 11, Blue's
  // claim of rung 4 becomes 0. It precedes the server test because the claims hold even when no
  // game is found.
  claims = {0, 0};
  const std::uint64_t server = walk.take(Operation::GetGameEventAsServer).match;
  const std::uint64_t tested = walk.take(Operation::IsNull).match;
  if (server == 0 || tested != server) {
    walk.take(Operation::Log);
    expectPluginLog("Could not get the game.");
    return false;
  }
  walk.take(Operation::EndGame);
  // Counted only once EndGame has returned without an injected failure.
  ++endGameRequests_;
  return true;
}

void RuleModel::mapLoadCall(Walk& walk, Claims& claims) {
  walk.take(Operation::GetCvar);
  if (!walk.take(Operation::GetIntValue).enabled) {
    return;
  }
  walk.take(Operation::Log);
  expectPluginLog("Pick-Ladder Start Match");
  // Commands alternate between the teams rung by rung, unlike the whole-team blocks of a goal. The
  // order is not forgotten here, so a known order must reappear unchanged.
  for (std::size_t rung = 0; rung < kRungs; ++rung) {
    issue(walk, Team::Blue, rung, rung == 0);
    issue(walk, Team::Orange, rung, rung == 0);
  }
  claims = {0, 0};
}

void RuleModel::checkClaims(const Claims& claims, const korrin::Host& host,
                            std::string_view event) const {
  for (Team team : {Team::Blue, Team::Orange}) {
    const auto& rung = claims[static_cast<std::size_t>(team)];
    if (!rung) {
      continue;  // the team's score was outside 0 to 11
    }
    // The commands of this call named every rung of the current order.
    const std::size_t pickup = order_[*rung].value();
    for (std::size_t p = 0; p < korrin::kSpecialPickups.size(); ++p) {
      // Compares every pickup, not just the selected one: if rung 2 holds pickup 7, then 7 must be
      // on and the other ten off.
      if (host.pickupEnabled(team, p) != (p == pickup)) {
        violated("after a handled " + std::string(event) +
                     ", each team has exactly its rung's pickup on",
                 std::string(korrin::teamName(team)) + " should have only " +
                     std::string(korrin::kSpecialPickups[pickup]) + " (rung " +
                     std::to_string(*rung) + ") on, but " +
                     std::string(korrin::kSpecialPickups[p]) + " is " +
                     (host.pickupEnabled(team, p) ? "on" : "off"));
      }
    }
  }
}

}  // namespace fuzzing
