#include "sdk/host.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "sdk/current_exception.h"
#include "sdk/internal.h"
#include "sdk/text.h"

namespace korrin {

using Internal = Host::Internal;

namespace {

// Whether a decimal number that is too large or too small for a double is
// too large: its first significant digit stands left of the decimal point,
// with the exponent counted in. `text` is the number without its sign, as
// from_chars matched it.
bool beyondOne(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
      digits.remove_prefix(1);
    }
    // Held far beyond any double's range, so that it cannot overflow.
    constexpr long long kFar = 1'000'000'000;
    for (const char c : digits) {
      exponent = std::min(exponent * 10 + (c - '0'), kFar);
    }
    exponent = negative ? -exponent : exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::size_t first = whole.find_first_not_of('0');
  long long magnitude = 0;  // the place of the first significant digit
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first);
  } else if (point != std::string_view::npos) {
    const std::string_view fraction = mantissa.substr(point + 1);
    const std::size_t zeros = fraction.find_first_not_of('0');
    magnitude = -static_cast<long long>(
        zeros == std::string_view::npos ? fraction.size() : zeros);
  }
  return magnitude + exponent > 0;
}

// The text of a variable as an integer: a decimal number, truncated toward
// zero and held to the 32-bit range, however far outside it (1e400 as much as
// 1e300); 0 when the text is no number, one sign at most.
std::int32_t integerValue(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would take the '-' of "+-7".
    if (!text.empty() && text.front() == '-') {
      return 0;
    }
  }
  double number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, number);
  if (ptr != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range)) {
    return 0;
  }
  const bool negative = !text.empty() && text.front() == '-';
  if (error == std::errc::result_out_of_range) {
    // No double holds it: far beyond the range, or a hair from zero.
    if (!beyondOne(negative ? text.substr(1) : text)) {
      return 0;
    }
    number = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
  }
  if (std::isnan(number)) {
    return 0;
  }
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(number), kLow, kHigh));
}

}  // namespace

Host::Host() : anchor_(new ValueAnchor{this}) {
  for (auto& team : pickups_) {
    team.fill(true);
  }
}

Host::~Host() {
  // The hooks' callables may own what releases a plugin's handles; they go
  // while the rest of the host is whole.
  closing_ = true;
  hooks_.clear();
  // A plugin may still hold a handle (in a global of a module that stays
  // mapped until exit): its session goes to the handles, and the last of
  // them deletes it.
  for (auto& [id, entry] : sessions_) {
    PluginSession* session = entry.session.get();
    if (session->liveHandles > 0) {
      session->host = nullptr;
      (void)entry.session.release();
    }
  }
  // Value handles likewise: the last of them deletes the anchor.
  anchor_->host = nullptr;
  if (anchor_->handles == 0) {
    delete anchor_;
  }
}

SessionHandles Host::openSession(std::string name) {
  const std::uint64_t id = ++lastSessionId_;
  SessionEntry& entry = sessions_[id];
  entry.session = std::make_unique<PluginSession>();
  PluginSession& session = *entry.session;
  session.host = this;
  session.id = id;
  session.name = std::move(name);
  auto console = std::make_shared<CVarManagerWrapper>(&session);
  auto game = std::make_shared<GameWrapper>(&session);
  session.console = console;
  session.game = game;
  return {&session, std::move(console), std::move(game)};
}

void Host::holdSession(PluginSession& session) {
  SessionEntry& entry = sessions_.at(session.id);
  ++entry.holds;
  if (entry.ended) {
    entry.ended = false;
    std::erase(endedSessions_, session.id);
  }
}

void Host::releaseSession(PluginSession& session) {
  SessionEntry& entry = sessions_.at(session.id);
  if (entry.holds > 0) {
    --entry.holds;
  }
  settleSession(session.id);
}

void Host::settleSession(std::uint64_t id) {
  if (closing_) {
    return;
  }
  const auto found = sessions_.find(id);
  if (found == sessions_.end() || found->second.ended ||
      found->second.holds > 0) {
    return;
  }
  const PluginSession& session = *found->second.session;
  if (!found->second.hooks.empty() || !session.console.expired() ||
      !session.game.expired()) {
    return;
  }
  found->second.ended = true;
  endedSessions_.push_back(id);
  trimEndedSessions();
}

void Host::trimEndedSessions() {
  while (endedSessions_.size() > recordLimit_) {
    sessions_.erase(endedSessions_.front());
    endedSessions_.pop_front();
  }
}

void Host::closeHooks(PluginSession& session) {
  if (insideHook()) {
    throw HostError(session.name +
                    "'s hooks cannot be closed from inside a hook");
  }
  session.hooksClosed = true;
  dropHooks(session);
}

void Host::dropHooks(const PluginSession& session) {
  if (insideHook()) {
    throw HostError(session.name +
                    "'s hooks cannot be dropped from inside a hook");
  }
  const auto found = sessions_.find(session.id);
  if (found == sessions_.end()) {
    return;
  }
  for (const Hooks::iterator hook : found->second.hooks) {
    hooks_.erase(hook);
  }
  found->second.hooks.clear();
  found->second.session->hooks = 0;
  settleSession(session.id);
}

// --- Console variables

std::size_t Host::findCvar(std::string_view name) const {
  const auto found = cvarIndex_.find(name);
  return found == cvarIndex_.end() ? Internal::kNoCvar : found->second;
}

std::size_t Host::addCvar(std::string name, std::string value) {
  CVar& cvar = cvars_.emplace_back();
  cvar.name = std::move(name);
  cvar.intValue = integerValue(value);
  cvar.value = std::move(value);
  cvarIndex_.emplace(cvar.name, cvars_.size() - 1);
  return cvars_.size() - 1;
}

std::size_t Host::checkedCvar(std::string_view name) const {
  const std::size_t index = findCvar(name);
  if (index == Internal::kNoCvar) {
    throw HostError("unknown variable " + inQuotes(name));
  }
  return index;
}

bool Host::hasCvar(std::string_view name) const {
  return findCvar(name) != Internal::kNoCvar;
}

const std::string& Host::cvarValue(std::string_view name) const {
  return cvars_[checkedCvar(name)].value;
}

void Host::setCvar(std::string_view name, std::string value) {
  const std::size_t index = checkedCvar(name);
  cvars_[index].intValue = integerValue(value);
  cvars_[index].value = std::move(value);
}

void Host::setCvarChecked(std::string_view name, std::string value) {
  const std::size_t index = checkedCvar(name);
  const CVar& cvar = cvars_[index];
  const CVarRange& range = cvar.range;
  if (range.bounded()) {
    // As typed: no blanks, no leading '+'. The plugin's own reading of the
    // text (integerValue) is more lenient, and a range is there to keep out
    // what the plugin would misread.
    double number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, number);
    const bool isNumber =
        error == std::errc{} && ptr == end && std::isfinite(number);
    const bool inRange = isNumber && (!range.hasMin || number >= range.min) &&
                         (!range.hasMax || number <= range.max);
    if (!inRange) {
      throw HostError(cvar.name + " takes " + describeRange(range) + ", not " +
                      inQuotes(value));
    }
  }
  setCvar(name, std::move(value));
}

CVarInfo Host::cvarInfo(std::string_view name) const {
  const std::size_t index = checkedCvar(name);
  const CVar& cvar = cvars_[index];
  return {cvar.value, cvar.defaultValue, cvar.description, cvar.range};
}

std::vector<std::string> Host::cvarNames() const {
  std::vector<std::string> names;
  names.reserve(cvarIndex_.size());
  for (const auto& [name, index] : cvarIndex_) {
    names.emplace_back(name);
  }
  return names;
}

// --- Commands

void Host::setCommandSink(std::function<void(std::string&&, bool)> sink) {
  commandSink_ = std::move(sink);
}

// --- Log

void Host::hostLog(std::string text) {
  writeLog({std::string(kHostSource), std::move(text)});
}

void Host::writeLog(LogLine&& line) {
  if (listener_ != nullptr) {
    listener_->onLog(line);
  }
  log_.add(std::move(line), recordLimit_);
}

void Host::setLogSink(std::function<void(std::string&&)> sink) {
  logSink_ = std::move(sink);
}

void Host::clearRecords() {
  commands_.clear();
  log_.clear();
  hookRequests_.clear();
  registrations_.clear();
  endGameRequests_ = 0;
}

void Host::setRecordLimit(std::size_t limit) {
  recordLimit_ = limit;
  commands_.trim(limit);
  log_.trim(limit);
  hookRequests_.trim(limit);
  registrations_.trim(limit);
  trimEndedSessions();
}

// --- Hooks and events

void Host::callHooks(std::string_view eventName, bool post) {
  // Hooks added while these run (a plugin loading again) wait for the next
  // event.
  const std::size_t count = hooks_.size();
  auto next = hooks_.begin();
  for (std::size_t i = 0; i < count; ++i) {
    Hook& hook = *next++;
    if (hook.post != post || hook.eventName != eventName) {
      continue;
    }
    // Nothing drops a hook while one runs (dropHooks refuses), so `hook`
    // stays whole while it is called.
    ++hookDepth_;
    try {
      hook.callback(std::string(eventName));
      --hookDepth_;
    } catch (...) {
      --hookDepth_;
      // A session with hooks is in use, so it is there.
      const PluginSession& session = *sessions_.at(hook.session).session;
      hostLog(session.name + ": hook for \"" + std::string(eventName) +
              "\" failed: " + describeCurrentException());
    }
  }
}

void Host::raiseEvent(std::string_view eventName,
                      const std::function<void()>& action) {
  sayForeignCalls();
  callHooks(eventName, false);
  if (action) {
    action();
  }
  callHooks(eventName, true);
}

// --- The match

void Host::loadMap(std::string mapName) {
  mapName_ = std::move(mapName);
  newMatch();
  raiseEvent(kMapLoadedEvent);
}

void Host::scoreGoal(Team team) {
  if (!match_) {
    throw HostError("no match is running");
  }
  if (match_->ended) {
    throw HostError("the match has ended; map starts a new one");
  }
  const auto index = static_cast<std::size_t>(team);
  if (match_->scores[index] == std::numeric_limits<std::int32_t>::max()) {
    throw HostError("the " + std::string(teamName(team)) +
                    " score cannot go higher");
  }
  raiseEvent(kGoalReplayEvent, [this, index] {
    // A pre-hook may have taken the match away.
    if (match_) {
      ++match_->scores[index];
    }
  });
}

void Host::setScores(std::int32_t blue, std::int32_t orange) {
  if (!match_) {
    throw HostError("no match is running");
  }
  match_->scores = {blue, orange};
}

void Host::newMatch() { match_ = Match{++lastSerial_, {0, 0}, false}; }

void Host::removeMatch() { match_.reset(); }

// --- Used by the wrappers

bool Host::enter(Operation operation) {
  if (!onOwnThread()) {
    // Nothing of the host is touched here but this flag: the host's own
    // thread may be inside any of it.
    foreignCall_.store(true, std::memory_order_relaxed);
    return false;
  }
  sayForeignCalls();
  if (operationHook_) {
    operationHook_(operation);
  }
  return true;
}

void Host::sayForeignCalls() {
  if (!foreignCallSaid_ && foreignCall_.load(std::memory_order_relaxed)) {
    foreignCallSaid_ = true;
    hostLog(
        "a plugin called the host from a thread of its own: refused, as is "
        "every such call (the host takes calls from its own thread only)");
  }
}

const Match* Host::resolve(std::uint64_t serial) const {
  return serial != 0 && match_ && match_->serial == serial ? &*match_ : nullptr;
}

std::string describePickups(const Host& host, Team team) {
  std::string text;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kSpecialPickups.size(); ++i) {
    if (host.pickupEnabled(team, i)) {
      text += count++ > 0 ? ", " : "";
      text += kSpecialPickups[i];
    }
  }
  if (count == 0 || count == kSpecialPickups.size()) {
    return count == 0 ? "none" : "all";
  }
  return text;
}

}  // namespace korrin
