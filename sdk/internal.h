// What the SDK wrappers reach inside the Host. Private to pluginsdk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "sdk/host.h"

namespace korrin {

struct Host::Internal {
  static constexpr std::size_t kNoCvar =
      std::numeric_limits<std::size_t>::max();

  // An actor reference is a match serial shifted left by two, with the slot in
  // the low bits: the match itself, or one of its two teams. 0 is null, since
  // serials start at 1; so is a match's list of teams, which is its serial.
  static constexpr std::uint64_t kNull = 0;
  static constexpr std::uint64_t kSlotMask = 3;
  static constexpr std::uint64_t kMatchSlot = 0;
  static constexpr std::uint64_t matchActor(std::uint64_t serial) {
    return serial << 2;
  }
  static constexpr std::uint64_t teamActor(std::uint64_t serial,
                                           std::int32_t index) {
    return serial << 2 | static_cast<std::uint64_t>(index + 1);
  }
  static constexpr std::uint64_t matchOf(std::uint64_t actor) {
    return actor >> 2;
  }

  // A value handle's host: what it holds is the host's anchor, or null for
  // one made through a session whose host had gone. Null once the host has
  // gone; every operation below that takes a handle's host answers for that
  // as for a null handle.
  static Host* host(void* anchor);
  // What a new value handle of the host holds.
  static void* anchorOf(Host& host) { return host.anchor_; }
  static PluginSession& session(void* session);
  static void handleCreated(void* anchor);
  static void handleDestroyed(void* anchor);
  // A console manager or game handle of the session is made, or is going
  // away; the session may be gone once the last has been released.
  static void sessionHandleMade(PluginSession& session);
  static void sessionHandleReleased(PluginSession& session);

  static CVarWrapper registerCvar(PluginSession& session,
                                  CVarRegistration&& entry);
  static CVarWrapper getCvar(PluginSession& session, std::string_view name);
  static std::int32_t getIntValue(void* host, std::size_t ref);
  static void executeCommand(PluginSession& session, std::string&& text,
                             bool log);
  static void log(PluginSession& session, std::string&& text);
  static void hookEvent(PluginSession& session, std::string&& eventName,
                        GameWrapper::EventCallback&& callback, bool post);
  static ServerWrapper getGameEventAsServer(PluginSession& session);
  static bool isNull(void* host, std::uint64_t actor);
  // The team list of the actor's match: its serial, or 0.
  static std::uint64_t getTeams(void* host, std::uint64_t actor);
  static std::int32_t teamCount(void* host, std::uint64_t serial);
  static std::uint64_t getTeam(void* host, std::uint64_t serial,
                               std::int32_t index);
  static std::int32_t getScore(void* host, std::uint64_t team);
  static void endGame(void* host, std::uint64_t actor);
};

}  // namespace korrin
