// The game's vocabulary, as the host and its front ends name it: the two
// teams, the events the host raises, the eleven special pickups, the
// operations a plugin can call and the numbers a console variable takes.
// Nothing here holds state; sdk/records.h has what the host keeps.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/sdk_export.h"

namespace korrin {

enum class Team { Blue = 0, Orange = 1 };

// "blue" or "orange".
KORRIN_SDK_API std::string_view teamName(Team team);

// The game's events that the host raises.
inline constexpr std::string_view kGoalReplayEvent =
    "Function GameEvent_Soccar_TA.PostGoalScored.StartReplay";
inline constexpr std::string_view kMapLoadedEvent =
    "Function TAGame.LoadingScreen_TA.HandlePostLoadMap";

// The eleven Rumble special pickups, as they appear in the host's pickup
// switches (sdk/pickups.h). A pickup is known by its index in this list.
inline constexpr std::array<std::string_view, 11> kSpecialPickups = {
    "CarSpring",   "Swapper",    "BallFreeze", "BallGrapplingHook",
    "BallLasso",   "BallSpring", "BallVelcro", "BoostOverride",
    "GravityWell", "StrongHit",  "Tornado",
};

// Every operation a plugin can call, for the operation hook.
enum class Operation {
  RegisterCvar,
  GetCvar,
  GetIntValue,
  ExecuteCommand,
  Log,
  HookEvent,
  HookEventPost,
  GetGameEventAsServer,
  IsNull,
  GetTeams,
  GetTeam,
  GetScore,
  EndGame,
};

// The numbers a console variable takes, as its registration gives them.
struct CVarRange {
  bool hasMin = false;
  float min = 0;
  bool hasMax = false;
  float max = 0;

  bool bounded() const { return hasMin || hasMax; }
};

// What a variable of that range takes: "a number from 0 to 1", "a number of
// at least 2", "a number of at most 5". REQUIRES: range.bounded().
KORRIN_SDK_API std::string describeRange(const CVarRange& range);

}  // namespace korrin
