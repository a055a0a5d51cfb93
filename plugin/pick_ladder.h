// The PickLadder plugin: each team may use only the Rumble special pickup whose
// place in the ladder equals its score; a team that reaches 11 reshuffles the
// ladder and ends the match.
//
// The object has no data of its own: everything it needs is the two handles of
// the base class, which the host sets before onLoad, and the module globals of
// the ladder. The mode is idle unless "pickLadderEnabled" reads exactly 1.
#pragma once

#include <cstdint>
#include <string>

#include "host/korrin_plugin.h"

// Final: the base's destructor is not virtual (its layout is shared with the
// host), so nothing may derive from the plugin class and be destroyed as it.
class PickLadder final : public Korrin::Plugin::KorrinPlugin {
 public:
  // Keeps a module copy of the console manager, registers
  // "pickLadderEnabled", shuffles the ladder and hooks the goal and map-load
  // events. Every call repeats all of it, hooks included.
  void onLoad() override;

  // After a goal: gives each team the pickup of its score's rung; at 11,
  // reshuffles, resets both teams to rung 0 and ends the match.
  void onGoalScored();

  // After a map load: puts both teams on rung 0 of the current ladder. The
  // event name is taken by value and not read.
  void onMapLoaded(std::string eventName);

 private:
  enum class Team { Blue, Orange };

  // One team's step of onGoalScored. Returns false only when it completed the
  // ladder and no match could be obtained to end.
  bool applyTeamScore(Team team, std::int32_t score);

  // Reshuffles, resets both teams to rung 0 and ends the match. Returns false
  // if no match could be obtained.
  bool completeLadder();

  // Issues one team's eleven commands, rung `selected` on and the rest off.
  void selectRung(Team team, std::size_t selected);
};
