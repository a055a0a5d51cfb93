// The records the host keeps of what plugins did, and of its match.
//
// Records are plain values. The host hands out references to the ones it
// keeps; the next entry of the same kind may move them (the host keeps only
// the latest few, sdk/bounded_record.h), so copy what must last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korrin {

// The source name of lines the host writes to its own log.
inline constexpr std::string_view kHostSource = "korrin";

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
