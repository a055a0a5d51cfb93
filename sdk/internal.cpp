// The bodies of what the SDK wrappers reach inside the Host: each operation a
// plugin calls, from the operation hook to its effect.
#include "sdk/internal.h"

#include <utility>

#include "sdk/host.h"
#include "sdk/text.h"

namespace korrin {

using Internal = Host::Internal;

Host& Internal::host(void* host) { return *static_cast<Host*>(host); }

PluginSession& Internal::session(void* session) {
  return *static_cast<PluginSession*>(session);
}

// Handles with a null host are left out here and in handleDestroyed, so the count balances only if
// a handle passes the same host to both calls.
void Internal::handleCreated(void* host) {
  if (host != nullptr) {
    ++Internal::host(host).liveValueHandles_;
  }
}

void Internal::handleDestroyed(void* host) {
  if (host != nullptr) {
    --Internal::host(host).liveValueHandles_;
  }
}

void Internal::sessionHandleMade(PluginSession& session) {
  ++session.liveHandles;
}

// With the host gone, the last handle released owns the session and deletes it. Otherwise
// settleSession decides, and it may destroy the session, so nothing may touch the reference after
// that call.
void Internal::sessionHandleReleased(PluginSession& session) {
  --session.liveHandles;
  if (session.host == nullptr) {
    // The host has gone and left the session to its handles.
    if (session.liveHandles == 0) {
      delete &session;
    }
    return;
  }
  session.host->settleSession(session.id);
}

CVarWrapper Internal::registerCvar(PluginSession& session,
                                   CVarRegistration&& entry) {
  if (session.host == nullptr) {
    return CVarWrapper(nullptr, kNoCvar);
  }
  Host& host = *session.host;
  // Runs before any lookup or change, because the operation hook may throw or alter the host; a
  // throw leaves the variable and the record untouched.
  host.enter(Operation::RegisterCvar);
  std::size_t index = host.findCvar(entry.name);
  if (index == kNoCvar) {
    index = host.addCvar(entry.name, entry.defaultValue);
  }
  // A name registered again keeps its value; the default, description and
  // range are always the latest registration's.
  Host::CVar& cvar = host.cvars_[index];
  cvar.range = {entry.hasMin, entry.min, entry.hasMax, entry.max};
  cvar.defaultValue = entry.defaultValue;
  cvar.description = entry.description;
  entry.source = session.name;
  // Must come last: the move empties `entry`, whose name, default and description are copied
  // above.
  host.registrations_.add(std::move(entry), host.recordLimit_);
  return CVarWrapper(&host, index);
}

CVarWrapper Internal::getCvar(PluginSession& session, std::string_view name) {
  if (session.host == nullptr) {
    return CVarWrapper(nullptr, kNoCvar);
  }
  Host& host = *session.host;
  host.enter(Operation::GetCvar);
  // An unknown name still yields a handle, holding kNoCvar. As the largest size_t it fails the
  // bounds test in getIntValue, which then answers 0.
  return CVarWrapper(&host, host.findCvar(name));
}

std::int32_t Internal::getIntValue(void* hostRef, std::size_t ref) {
  if (hostRef == nullptr) {
    return 0;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::GetIntValue);
  return ref < host.cvars_.size() ? host.cvars_[ref].intValue : 0;
}

void Internal::executeCommand(PluginSession& session, std::string&& text,
                              bool log) {
  if (session.host == nullptr) {
    return;
  }
  session.host->enter(Operation::ExecuteCommand);
  session.host->runPluginCommand(session, std::move(text), log);
}

void Internal::log(PluginSession& session, std::string&& text) {
  if (session.host == nullptr) {
    return;
  }
  Host& host = *session.host;
  host.enter(Operation::Log);
  // Only plugin lines pass this check. hostLog lines do not come through here, so a sink never
  // receives them.
  if (host.logSink_) {
    host.logSink_(std::move(text));
    return;
  }
  host.writeLog({session.name, std::move(text)});
}

void Internal::hookEvent(PluginSession& session, std::string&& eventName,
                         GameWrapper::EventCallback&& callback, bool post) {
  if (session.host == nullptr) {
    return;
  }
  Host& host = *session.host;
  host.enter(post ? Operation::HookEventPost : Operation::HookEvent);
  if (session.hooksClosed) {
    // The callable goes here, while the module that made it is still loaded.
    host.hostLog(session.name + ": " + (post ? "HookEventPost" : "HookEvent") +
                 " for " + inQuotes(eventName) +
                 " refused: the plugin is being unloaded");
    return;
  }
  // The request copies the event name first, since the hook below moves it. The record is bounded
  // and may drop old requests, while hooks_ keeps the hook itself, tied to its session by id.
  host.hookRequests_.add(HookRequest{session.name, eventName, post},
                         host.recordLimit_);
  host.hooks_.push_back(
      {session.id, std::move(eventName), post, std::move(callback)});
}

ServerWrapper Internal::getGameEventAsServer(PluginSession& session) {
  if (session.host == nullptr) {
    return ServerWrapper(nullptr, kNull);
  }
  Host& host = *session.host;
  host.enter(Operation::GetGameEventAsServer);
  return ServerWrapper(&host,
                       host.match_ ? matchActor(host.match_->serial) : kNull);
}

bool Internal::isNull(void* hostRef, std::uint64_t actor) {
  if (hostRef == nullptr) {
    return true;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::IsNull);
  // The handle carries a serial, not a pointer, so it is looked up afresh on each call, after
  // enter, whose hook may have just removed the match.
  return host.resolve(matchOf(actor)) == nullptr;
}

std::uint64_t Internal::getTeams(void* hostRef, std::uint64_t actor) {
  if (hostRef == nullptr) {
    return kNull;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::GetTeams);
  const std::uint64_t serial = matchOf(actor);
  return host.resolve(serial) != nullptr ? serial : kNull;
}

// Skips enter, unlike its neighbours, so the operation hook neither sees a count nor can make it
// fail.
std::int32_t Internal::teamCount(void* hostRef, std::uint64_t serial) {
  return hostRef != nullptr &&
                 Internal::host(hostRef).resolve(serial) != nullptr
             ? 2
             : 0;
}

std::uint64_t Internal::getTeam(void* hostRef, std::uint64_t serial,
                                std::int32_t index) {
  if (hostRef == nullptr) {
    return kNull;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::GetTeam);
  // The range check also protects the encoding: index -1 would give slot 0, the match itself, and
  // index 3 would spill into the serial's bits.
  if (host.resolve(serial) == nullptr || index < 0 || index > 1) {
    return kNull;
  }
  return teamActor(serial, index);
}

std::int32_t Internal::getScore(void* hostRef, std::uint64_t team) {
  if (hostRef == nullptr) {
    return 0;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::GetScore);
  const Match* match = host.resolve(matchOf(team));
  const auto slot = team & kSlotMask;
  // Team slots are one above the score index. For serial 5 and index 1, teamActor gives 5 << 2 | 2
  // = 22; here 22 >> 2 is 5 and 22 & 3 is 2, so scores[1] is read. Slot 0 is excluded because
  // subtracting 1 would wrap around.
  return match != nullptr && slot != kMatchSlot ? match->scores[slot - 1] : 0;
}

void Internal::endGame(void* hostRef, std::uint64_t actor) {
  if (hostRef == nullptr) {
    return;
  }
  Host& host = Internal::host(hostRef);
  host.enter(Operation::EndGame);
  ++host.endGameRequests_;
  // Told once, when a running match ends: a plugin may ask again (PickLadder
  // does when both teams finish the ladder on one goal).
  const bool ends =
      host.resolve(matchOf(actor)) != nullptr && !host.match_->ended;
  if (ends) {
    host.match_->ended = true;
  }
  if (ends && host.listener_ != nullptr) {
    host.listener_->onEndGame();
  }
}

}  // namespace korrin
