// The bodies of what the SDK wrappers reach inside the Host: each operation a
// plugin calls, from the operation hook to its effect.
#include "sdk/internal.h"

#include <iterator>
#include <utility>

#include "sdk/host.h"
#include "sdk/text.h"

namespace korrin {

using Internal = Host::Internal;

Host* Internal::host(void* anchor) {
  return anchor != nullptr ? static_cast<ValueAnchor*>(anchor)->host : nullptr;
}

PluginSession& Internal::session(void* session) {
  return *static_cast<PluginSession*>(session);
}

void Internal::handleCreated(void* anchor) {
  if (anchor != nullptr) {
    ++static_cast<ValueAnchor*>(anchor)->handles;
  }
}

void Internal::handleDestroyed(void* anchor) {
  if (anchor == nullptr) {
    return;
  }
  auto* values = static_cast<ValueAnchor*>(anchor);
  --values->handles;
  if (values->host == nullptr && values->handles == 0) {
    delete values;  // the host has gone and left it to its handles
  }
}

void Internal::sessionHandleMade(PluginSession& session) {
  ++session.liveHandles;
}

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
  if (!host.enter(Operation::RegisterCvar)) {
    return CVarWrapper(nullptr, kNoCvar);
  }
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
  host.registrations_.add(std::move(entry), host.recordLimit_);
  return CVarWrapper(anchorOf(host), index);
}

CVarWrapper Internal::getCvar(PluginSession& session, std::string_view name) {
  if (session.host == nullptr) {
    return CVarWrapper(nullptr, kNoCvar);
  }
  Host& host = *session.host;
  if (!host.enter(Operation::GetCvar)) {
    return CVarWrapper(nullptr, kNoCvar);
  }
  return CVarWrapper(anchorOf(host), host.findCvar(name));
}

std::int32_t Internal::getIntValue(void* hostRef, std::size_t ref) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return 0;
  }
  Host& host = *live;
  if (!host.enter(Operation::GetIntValue)) {
    return 0;
  }
  return ref < host.cvars_.size() ? host.cvars_[ref].intValue : 0;
}

void Internal::executeCommand(PluginSession& session, std::string&& text,
                              bool log) {
  if (session.host == nullptr) {
    return;
  }
  Host& host = *session.host;
  if (!host.enter(Operation::ExecuteCommand)) {
    return;
  }
  if (host.commandSink_) {
    host.commandSink_(std::move(text), log);
    return;
  }
  CommandRecord record{session.name, std::move(text), log};
  if (host.listener_ != nullptr) {
    host.listener_->onCommand(record);
  }
  try {
    host.runCommand(record.text);
  } catch (const HostError& error) {
    host.hostLog(session.name + ": " + error.what());
  }
  host.commands_.add(std::move(record), host.recordLimit_);
}

void Internal::log(PluginSession& session, std::string&& text) {
  if (session.host == nullptr) {
    return;
  }
  Host& host = *session.host;
  if (!host.enter(Operation::Log)) {
    return;
  }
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
  if (!host.enter(post ? Operation::HookEventPost : Operation::HookEvent)) {
    return;
  }
  if (session.hooksClosed) {
    // The callable goes here, while the module that made it is still loaded.
    host.hostLog(session.name + ": " + (post ? "HookEventPost" : "HookEvent") +
                 " for " + inQuotes(eventName) +
                 " refused: the plugin is being unloaded");
    return;
  }
  if (session.hooks >= kHookLimit) {
    if (!session.hookLimitSaid) {
      session.hookLimitSaid = true;
      host.hostLog(session.name + ": " +
                   (post ? "HookEventPost" : "HookEvent") + " for " +
                   inQuotes(eventName) + " refused: the plugin has " +
                   std::to_string(kHookLimit) +
                   " hooks, the most a plugin may have; its further requests "
                   "are refused without a word");
    }
    return;
  }
  ++session.hooks;
  host.hookRequests_.add(HookRequest{session.name, eventName, post},
                         host.recordLimit_);
  host.hooks_.push_back(
      {session.id, std::move(eventName), post, std::move(callback)});
  host.sessions_.at(session.id).hooks.push_back(std::prev(host.hooks_.end()));
}

ServerWrapper Internal::getGameEventAsServer(PluginSession& session) {
  if (session.host == nullptr) {
    return ServerWrapper(nullptr, kNull);
  }
  Host& host = *session.host;
  if (!host.enter(Operation::GetGameEventAsServer)) {
    return ServerWrapper(nullptr, kNull);
  }
  return ServerWrapper(anchorOf(host),
                       host.match_ ? matchActor(host.match_->serial) : kNull);
}

bool Internal::isNull(void* hostRef, std::uint64_t actor) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return true;
  }
  Host& host = *live;
  if (!host.enter(Operation::IsNull)) {
    return true;
  }
  return host.resolve(matchOf(actor)) == nullptr;
}

std::uint64_t Internal::getTeams(void* hostRef, std::uint64_t actor) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return kNull;
  }
  Host& host = *live;
  if (!host.enter(Operation::GetTeams)) {
    return kNull;
  }
  const std::uint64_t serial = matchOf(actor);
  return host.resolve(serial) != nullptr ? serial : kNull;
}

std::int32_t Internal::teamCount(void* hostRef, std::uint64_t serial) {
  const Host* live = Internal::host(hostRef);
  return live != nullptr && live->onOwnThread() &&
                 live->resolve(serial) != nullptr
             ? 2
             : 0;
}

std::uint64_t Internal::getTeam(void* hostRef, std::uint64_t serial,
                                std::int32_t index) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return kNull;
  }
  Host& host = *live;
  if (!host.enter(Operation::GetTeam)) {
    return kNull;
  }
  if (host.resolve(serial) == nullptr || index < 0 || index > 1) {
    return kNull;
  }
  return teamActor(serial, index);
}

std::int32_t Internal::getScore(void* hostRef, std::uint64_t team) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return 0;
  }
  Host& host = *live;
  if (!host.enter(Operation::GetScore)) {
    return 0;
  }
  const Match* match = host.resolve(matchOf(team));
  const auto slot = team & kSlotMask;
  // Only a team's slot names a score: a reference made up by a plugin may
  // carry any bits.
  return match != nullptr && (slot == 1 || slot == 2) ? match->scores[slot - 1]
                                                      : 0;
}

void Internal::endGame(void* hostRef, std::uint64_t actor) {
  Host* live = Internal::host(hostRef);
  if (live == nullptr) {
    return;
  }
  Host& host = *live;
  if (!host.enter(Operation::EndGame)) {
    return;
  }
  ++host.endGameRequests_;
  // A stale or null handle, or a match already ended: nothing to end, and
  // nothing for the listener to show.
  const Match* match = host.resolve(matchOf(actor));
  if (match == nullptr || match->ended) {
    return;
  }
  host.match_->ended = true;
  if (host.listener_ != nullptr) {
    host.listener_->onEndGame();
  }
}

}  // namespace korrin
