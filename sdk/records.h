// The vocabulary of the simulated game session: the teams, the game's events,
// the pickups the host switches, the operations a plugin can call, and the
// records the host keeps of what plugins did.
//
// Records are plain values. The host hands out references to the ones it
// keeps; the next entry of the same kind may move them (the host keeps only
// the latest few), so copy what must last.
#pragma once

#include <array>
#include <cstdint>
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
// commands "rumble_enable_<team>_SpecialPickup_<Name> <0|1>".
inline constexpr std::array<std::string_view, 11> kSpecialPickups = {
    "CarSpring",   "Swapper",    "BallFreeze", "BallGrapplingHook",
    "BallLasso",   "BallSpring", "BallVelcro", "BoostOverride",
    "GravityWell", "StrongHit",  "Tornado",
};

// The source name of lines the host writes to its own log.
inline constexpr std::string_view kHostSource = "korrin";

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

// One registerCvar call, with every argument as the plugin gave it, and the
// plugin's name as `source`.
struct CVarRegistration {
  std::string source;
  std::string name;
  std::string defaultValue;
  std::string description;
  bool searchable;
  bool hasMin;
  float min;
  bool hasMax;
  float max;
  bool saveToConfig;
};

// One executeCommand call.
struct CommandRecord {
  std::string source;
  std::string text;
  // executeCommand's `log` argument, as given.
  bool log;
};

struct LogLine {
  std::string source;
  std::string text;
};

// One HookEvent (post false) or HookEventPost (post true) call.
struct HookRequest {
  std::string source;
  std::string eventName;
  bool post;
};

struct Match {
  std::uint64_t serial;  // distinct for every match of this host
  std::array<std::int32_t, 2> scores;
  bool ended;
};

}  // namespace korrin
