// The SDK wrappers' operations, each handed to the Host that made the wrapper.
#include <utility>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"
#include "sdk/internal.h"

using korrin::Host;
using Internal = korrin::Host::Internal;

// --- CVarWrapper

CVarWrapper::CVarWrapper(void* host, std::size_t ref) noexcept
    : host_(host), ref_(ref) {
  // The host is told of every CVarWrapper made by this constructor or the copying one, and again
  // when each is destroyed, so the two kinds of report pair up object by object.
  Internal::handleCreated(host_);
}

CVarWrapper::CVarWrapper(const CVarWrapper& other) noexcept
    : host_(other.host_), ref_(other.ref_) {
  Internal::handleCreated(host_);
}

// The creation is reported before the destruction, so when both wrappers share a host, or a
// wrapper is assigned to itself, the host hears of the new handle before it hears that the old one
// has gone. host_ must still hold the old value at the second call, which is why the members
// change last.
CVarWrapper& CVarWrapper::operator=(const CVarWrapper& other) noexcept {
  Internal::handleCreated(other.host_);
  Internal::handleDestroyed(host_);
  host_ = other.host_;
  ref_ = other.ref_;
  return *this;
}

CVarWrapper::~CVarWrapper() { Internal::handleDestroyed(host_); }

std::int32_t CVarWrapper::getIntValue() const {
  return Internal::getIntValue(host_, ref_);
}

// Decided by the reference alone, without asking the host, so the answer changes only when the
// wrapper is assigned to.
bool CVarWrapper::IsNull() const noexcept { return ref_ == Internal::kNoCvar; }

// --- CVarManagerWrapper

CVarManagerWrapper::CVarManagerWrapper(void* session) noexcept
    : session_(session) {
  Internal::sessionHandleMade(Internal::session(session_));
}

// Once the host has gone, the last handle to be released deletes the session, so session_ must not
// be used after this call.
CVarManagerWrapper::~CVarManagerWrapper() {
  Internal::sessionHandleReleased(Internal::session(session_));
}

CVarWrapper CVarManagerWrapper::registerCvar(std::string name,
                                             std::string defaultValue,
                                             std::string description,
                                             bool searchable, bool hasMin,
                                             float min, bool hasMax, float max,
                                             bool saveToConfig) {
  // The values follow the member order of CVarRegistration. The empty first one is `source`, which
  // the plugin does not supply; the session passed beside it identifies the plugin. Swapping two
  // neighbouring strings here would still compile and register the wrong text.
  return Internal::registerCvar(Internal::session(session_),
                                {{},
                                 std::move(name),
                                 std::move(defaultValue),
                                 std::move(description),
                                 searchable,
                                 hasMin,
                                 min,
                                 hasMax,
                                 max,
                                 saveToConfig});
}

CVarWrapper CVarManagerWrapper::getCvar(std::string name) {
  return Internal::getCvar(Internal::session(session_), name);
}

void CVarManagerWrapper::executeCommand(std::string command, bool log) {
  Internal::executeCommand(Internal::session(session_), std::move(command),
                           log);
}

void CVarManagerWrapper::log(std::string text) {
  Internal::log(Internal::session(session_), std::move(text));
}

// --- Actors

ActorWrapper::ActorWrapper(void* host, std::uint64_t ref) noexcept
    : host_(host), ref_(ref) {
  Internal::handleCreated(host_);
}

ActorWrapper::ActorWrapper(const ActorWrapper& other) noexcept
    : host_(other.host_), ref_(other.ref_) {
  Internal::handleCreated(host_);
}

// The same order as in CVarWrapper's assignment, for the same reason: new handle reported first,
// old one second, members last.
ActorWrapper& ActorWrapper::operator=(const ActorWrapper& other) noexcept {
  Internal::handleCreated(other.host_);
  Internal::handleDestroyed(host_);
  host_ = other.host_;
  ref_ = other.ref_;
  return *this;
}

ActorWrapper::~ActorWrapper() { Internal::handleDestroyed(host_); }

// Asked of the host at each call, unlike CVarWrapper::IsNull, so the answer can change while the
// wrapper itself does not.
bool ActorWrapper::IsNull() const { return Internal::isNull(host_, ref_); }

std::int32_t TeamInfoWrapper::GetScore() const {
  return Internal::getScore(host_, ref_);
}

// Only a reference to the list is wrapped here; Count and Get hand it back to the host, which
// answers each of those calls anew.
ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() const {
  return ArrayWrapper<TeamWrapper>(host_, Internal::getTeams(host_, ref_));
}

void ServerWrapper::EndGame() { Internal::endGame(host_, ref_); }

// --- The team list

ArrayWrapper<TeamWrapper>::ArrayWrapper(void* host, std::uint64_t ref) noexcept
    : host_(host), ref_(ref) {
  Internal::handleCreated(host_);
}

ArrayWrapper<TeamWrapper>::ArrayWrapper(const ArrayWrapper& other) noexcept
    : host_(other.host_), ref_(other.ref_) {
  Internal::handleCreated(host_);
}

ArrayWrapper<TeamWrapper>& ArrayWrapper<TeamWrapper>::operator=(
    const ArrayWrapper& other) noexcept {
  Internal::handleCreated(other.host_);
  Internal::handleDestroyed(host_);
  host_ = other.host_;
  ref_ = other.ref_;
  return *this;
}

ArrayWrapper<TeamWrapper>::~ArrayWrapper() { Internal::handleDestroyed(host_); }

std::int32_t ArrayWrapper<TeamWrapper>::Count() const {
  return Internal::teamCount(host_, ref_);
}

// The index goes to the host as given, with no range check on this side, negative values included.
TeamWrapper ArrayWrapper<TeamWrapper>::Get(std::int32_t index) const {
  return TeamWrapper(host_, Internal::getTeam(host_, ref_, index));
}

// --- GameWrapper

GameWrapper::GameWrapper(void* session) noexcept : session_(session) {
  Internal::sessionHandleMade(Internal::session(session_));
}

GameWrapper::~GameWrapper() {
  korrin::PluginSession& session = Internal::session(session_);
  // Must be read before the release below, which may delete the session. The count is 1 when only
  // the plugin object's own pointer is left, 2 when the module still keeps one copy, and 0 when
  // the console manager went first; none of these can be mistaken for the initial -1.
  session.consoleOwnersAtGameRelease = session.console.use_count();
  // The session may end here and be gone on return.
  Internal::sessionHandleReleased(session);
}

// The final argument is what tells the two hook calls apart: false here, true in HookEventPost, as
// in HookRequest::post.
void GameWrapper::HookEvent(std::string eventName, EventCallback callback) {
  Internal::hookEvent(Internal::session(session_), std::move(eventName),
                      std::move(callback), false);
}

void GameWrapper::HookEventPost(std::string eventName, EventCallback callback) {
  Internal::hookEvent(Internal::session(session_), std::move(eventName),
                      std::move(callback), true);
}

ServerWrapper GameWrapper::GetGameEventAsServer() {
  return Internal::getGameEventAsServer(Internal::session(session_));
}
