#include "plugin/pick_ladder.h"

#include <string_view>
#include <utility>

#include "host/game_wrapper.h"
#include "ladder/pickup_commands.h"
#include "ladder/pickup_order.h"
#include "plugin/module_globals.h"

namespace {

constexpr const char* kEnabledVariable = "pickLadderEnabled";
constexpr const char* kGoalEvent =
    "Function GameEvent_Soccar_TA.PostGoalScored.StartReplay";
constexpr const char* kMapLoadedEvent =
    "Function TAGame.LoadingScreen_TA.HandlePostLoadMap";

// Read anew on every event; anything but exactly 1 leaves the mode idle.
bool ladderEnabled(CVarManagerWrapper& console) {
  return console.getCvar(kEnabledVariable).getIntValue() == 1;
}

std::string_view valueFor(bool on) { return on ? kPickupOn : kPickupOff; }

}  // namespace

void PickLadder::onLoad() {
  gConsoleManager = consoleManager;
  // The returned handle is dropped unexamined.
  consoleManager->registerCvar(kEnabledVariable, "0", "Enables plugin", true,
                               true, 0.0f, true, 1.0f, true);
  shufflePickupOrder();
  // The callables hold a plain pointer to this object and no reference: the
  // host drops them before the object goes away.
  gameHandle->HookEventPost(kGoalEvent,
                            [this](std::string) { onGoalScored(); });
  gameHandle->HookEvent(kMapLoadedEvent, [this](std::string eventName) {
    onMapLoaded(std::move(eventName));
  });
}

void PickLadder::onMapLoaded(std::string /*eventName*/) {
  if (!ladderEnabled(*consoleManager)) {
    return;
  }
  consoleManager->log("Pick-Ladder Start Match");
  // Blue and orange alternate rung by rung, which is why this does not reuse
  // selectRung (one team's eleven, then the other's).
  for (std::size_t rung = 0; rung < kLadderSize; ++rung) {
    setBluePickup(*consoleManager, rung, valueFor(rung == 0));
    setOrangePickup(*consoleManager, rung, valueFor(rung == 0));
  }
}

void PickLadder::onGoalScored() {
  if (!ladderEnabled(*consoleManager)) {
    return;
  }
  consoleManager->log("Pick-Ladder Enabled");
  ServerWrapper server = gameHandle->GetGameEventAsServer();
  if (server.IsNull()) {
    consoleManager->log("ServerWrapper is null. Score cannot be reached.");
    return;
  }
  ArrayWrapper<TeamWrapper> teams = server.GetTeams();
  // Each team handle is a temporary, released as soon as its score is read.
  const std::int32_t blueScore = teams.Get(0).GetScore();
  const std::int32_t orangeScore = teams.Get(1).GetScore();
  if (!applyTeamScore(Team::Blue, blueScore)) {
    return;
  }
  // Runs after a blue completion too, and then selects orange's rung of the
  // new order: the match ends with orange still on its score's rung.
  applyTeamScore(Team::Orange, orangeScore);
}

bool PickLadder::applyTeamScore(Team team, std::int32_t score) {
  if (score == kFinalScore) {
    return completeLadder();
  }
  // Scores above 11 or below 0 leave the team's pickups as they are.
  if (score >= 0 && score < kFinalScore) {
    selectRung(team, static_cast<std::size_t>(score));
  }
  return true;
}

bool PickLadder::completeLadder() {
  shufflePickupOrder();
  selectRung(Team::Blue, 0);
  selectRung(Team::Orange, 0);
  // A second query, not the handle of onGoalScored: the match may have gone
  // in between.
  ServerWrapper server = gameHandle->GetGameEventAsServer();
  if (server.IsNull()) {
    consoleManager->log("Could not get the game.");
    return false;
  }
  server.EndGame();
  return true;
}

void PickLadder::selectRung(Team team, std::size_t selected) {
  auto* const set = team == Team::Blue ? &setBluePickup : &setOrangePickup;
  for (std::size_t rung = 0; rung < kLadderSize; ++rung) {
    set(*consoleManager, rung, valueFor(rung == selected));
  }
}
