// The stand-in host: console variables, console commands, the log, event
// hooks and a small simulated match, behind the SDK wrappers that plugins call.
//
// One Host is one game session. Plugins reach it only through the wrappers the
// host gives each of them (openSession); the console program and the tests
// drive it directly. A Host is used from one thread, one call at a time.
//
// What the host records of what plugins do (commands, log lines, hook
// requests, registrations) is bounded, so that a long run costs flat memory:
// each record holds at most the latest recordLimit() entries, index 0 the
// oldest, and at least the latest half of that (sdk/bounded_record.h says
// how). Sessions that have ended are kept to the latest recordLimit(). A
// caller that reads the records sets the limit it needs; one that only
// listens can set 0 and keep nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/game_wrapper.h"
#include "host/sdk_export.h"
#include "sdk/bounded_record.h"
#include "sdk/game.h"
#include "sdk/pickups.h"
#include "sdk/plugin_session.h"
#include "sdk/records.h"

namespace korrin {

// A request the host cannot carry out (no match to score in, an unknown
// variable, a malformed value). The message says what was wrong.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told of what plugins do, as it happens.
class HostListener {
 public:
  virtual ~HostListener() = default;
  virtual void onLog(const LogLine& line) { (void)line; }
  // Before the command takes effect.
  virtual void onCommand(const CommandRecord& command) { (void)command; }
  // Whether onCommand is to be called now. A host that records nothing
  // (recordLimit() 0) and has a listener that wants no commands builds no
  // record of a command at all: plugins send them by the thousand.
  virtual bool wantsCommands() const { return true; }
  // When a plugin's request ends the running match; not for a request that
  // names no running match, nor for one that came after it ended.
  virtual void onEndGame() {}
};

// What the host knows of one console variable, as `help NAME` shows it. The
// views are valid until the variable changes or the host goes away.
struct CVarInfo {
  std::string_view value;
  // The latest registration's default value, description and range.
  std::string_view defaultValue;
  std::string_view description;
  CVarRange range;
};

// How many entries of each kind a Host records until told otherwise.
inline constexpr std::size_t kDefaultRecordLimit = 4096;

// The map a front end loads when the user names none.
inline constexpr std::string_view kDefaultMap = "arena";

class KORRIN_SDK_API Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- Plugins' handles

  // A console manager and a game handle for the plugin `name`. The host keeps
  // only weak references to the handles. Handles the plugin still holds when
  // the host goes away stay safe to use and release: they do nothing then
  // (sdk/plugin_session.h).
  //
  // The session record lives while it is in use: while either handle is
  // alive, while the session has hooks, or while someone holds it
  // (holdSession). Then it has ended, and joins the history of ended
  // sessions, of which the latest recordLimit() are kept, so that what the
  // handles left behind (consoleOwnersAtGameRelease) can still be read. A
  // reference to an ended session dangles once it leaves the history; with a
  // limit of 0 that is as soon as it ends.
  SessionHandles openSession(std::string name);

  // Sessions in use, and ended ones still in the history.
  std::size_t sessionCount() const { return sessions_.size(); }

  // Keeps the session in use while the caller refers to it, whatever the
  // plugin does with its handles; each holdSession needs one releaseSession.
  // The plugin loader holds the session of each plugin it has loaded.
  // REQUIRES: `session` is one of this host's, not yet gone from the history.
  void holdSession(PluginSession& session);
  // The session may end here, and with a limit of 0 be gone on return.
  void releaseSession(PluginSession& session);

  // Drops every hook the session requested. The session may end here (see
  // openSession).
  // REQUIRES: not called from inside a hook.
  void dropHooks(const PluginSession& session);

  // Drops every hook the session requested, as dropHooks does, and refuses
  // every hook it requests from now on, each refusal a line of the host's
  // log naming the plugin: what a plugin being unloaded asks for would call
  // into its module after the module is closed. For the plugin loader,
  // before it calls onUnload. The session may end here (see openSession).
  // REQUIRES: not called from inside a hook.
  void closeHooks(PluginSession& session);

  // --- Console variables

  bool hasCvar(std::string_view name) const;
  // The variable's text, valid until it changes. Throws HostError for an
  // unknown name.
  const std::string& cvarValue(std::string_view name) const;
  // Sets the variable's text, whatever it is: the host keeps any text, and a
  // plugin reads one that is no number as 0. Throws HostError for an unknown
  // name.
  void setCvar(std::string_view name, std::string value);
  // Sets the variable as a user types it: a variable that was registered with
  // a range takes only a number in it (the latest registration's range holds,
  // and clearing the records does not forget it). Throws HostError, saying
  // what the variable takes, for anything else, and for an unknown name.
  void setCvarChecked(std::string_view name, std::string value);
  // Every variable's name, sorted.
  std::vector<std::string> cvarNames() const;
  // What help shows of the variable. Throws HostError for an unknown name.
  CVarInfo cvarInfo(std::string_view name) const;
  // The latest registerCvar calls, at most recordLimit() of them, index 0 the
  // oldest kept.
  const std::vector<CVarRegistration>& registrations() const {
    return registrations_.entries();
  }

  // --- Commands

  // Runs a host console command. Throws HostError for an unknown command or a
  // malformed value. Commands from plugins run through the same code; their
  // failures go to the host's log instead.
  void runCommand(std::string_view text);

  // The host's pickup state, which its pickup switches (sdk/pickups.h) set.
  // REQUIRES: pickup < kSpecialPickups.size().
  bool pickupEnabled(Team team, std::size_t pickup) const {
    return pickups_[static_cast<std::size_t>(team)][pickup];
  }
  bool pickupEnabled(PickupSwitch which) const {
    return pickupEnabled(which.team, which.pickup);
  }
  // Every switch at once.
  const PickupState& pickupState() const { return pickups_; }
  // Sets the switch as its command does: `value` is "0" or "1", as given
  // (no blanks). Throws HostError, "NAME takes 0 or 1, not "VALUE"", for
  // anything else. runCommand comes here once it has parsed a switch.
  void setPickupSwitch(PickupSwitch which, std::string_view value);

  // The latest commands plugins executed, in order, with their log flag: at
  // most recordLimit() of them, index 0 the oldest kept.
  const std::vector<CommandRecord>& commands() const {
    return commands_.entries();
  }

  // Replaces the whole handling of plugin commands: the text goes to `sink`
  // and nowhere else (not recorded, not run, no listener). For measuring a
  // plugin's own cost. An empty function restores normal handling.
  void setCommandSink(std::function<void(std::string&&, bool)> sink);

  // --- Log

  // The latest lines of the plugins and of the host, at most recordLimit() of
  // them, index 0 the oldest kept.
  const std::vector<LogLine>& logLines() const { return log_.entries(); }
  // A line of the host's own log, with kHostSource as its source.
  void hostLog(std::string text);

  // Replaces the handling of plugins' log lines, as setCommandSink does for
  // their commands: the text goes to `sink` and nowhere else (not recorded, no
  // listener). The host's own lines are still recorded. For measuring a
  // plugin's own cost without a record that grows with every call. An empty
  // function restores normal handling.
  void setLogSink(std::function<void(std::string&&)> sink);

  // Forgets recorded commands, log lines, hook requests, registrations and
  // EndGame requests; the state of the game stays, and so do sessions.
  void clearRecords();

  // --- How much is recorded

  // The most entries each record holds (see the top of this file), and the
  // number of ended sessions kept.
  std::size_t recordLimit() const { return recordLimit_; }
  // Takes effect at once: each record keeps its latest `limit` entries and
  // the history its latest `limit` ended sessions. 0 keeps none; listeners
  // are told of everything all the same.
  void setRecordLimit(std::size_t limit);

  // --- Hooks and events

  // The latest hook requests, at most recordLimit() of them, index 0 the
  // oldest kept.
  const std::vector<HookRequest>& hookRequests() const {
    return hookRequests_.entries();
  }
  std::size_t hookCount() const { return hooks_.size(); }

  // Calls the pre-hooks of `eventName`, then `action` (the game handling the
  // event), then its post-hooks. A hook that throws is logged with its
  // plugin's name and the others still run.
  void raiseEvent(std::string_view eventName,
                  const std::function<void()>& action = {});

  // --- The match

  // A new match at 0:0, then the map-load event.
  void loadMap(std::string mapName);
  // That team scores, then the goal event. Throws HostError without a running
  // match or once the match has ended.
  void scoreGoal(Team team);
  // Sets both scores, without an event. Throws HostError without a match.
  void setScores(std::int32_t blue, std::int32_t orange);
  // A new match at 0:0, without an event.
  void newMatch();
  // No running match.
  void removeMatch();
  const std::optional<Match>& match() const { return match_; }
  const std::string& mapName() const { return mapName_; }
  int endGameRequests() const { return endGameRequests_; }

  // --- For tests and tools

  void setListener(HostListener* listener) { listener_ = listener; }

  // Called at the start of every operation a plugin calls, before it has any
  // effect. It may change the host (take the match away) or throw, which the
  // plugin then sees as a failure of that operation.
  void setOperationHook(std::function<void(Operation)> hook) {
    operationHook_ = std::move(hook);
  }

  // Value handles (CVarWrapper, ServerWrapper, team list, TeamWrapper) alive
  // right now, over all plugins.
  long liveValueHandles() const { return liveValueHandles_; }

  // --- Used by the wrappers

  struct Internal;

 private:
  friend struct Internal;

  struct CVar {
    std::string name;
    std::string value;
    std::string defaultValue;
    std::string description;
    std::int32_t intValue;
    CVarRange range;  // the latest registration's
  };

  struct SessionEntry {
    std::unique_ptr<PluginSession> session;
    int holds = 0;
    bool ended = false;
  };

  struct Hook {
    std::uint64_t session;
    std::string eventName;
    bool post;
    GameWrapper::EventCallback callback;
  };

  void enter(Operation operation);
  std::size_t findCvar(std::string_view name) const;
  // A new variable of that name and value; its registration sets the rest.
  std::size_t addCvar(std::string name, std::string value);
  std::size_t checkedCvar(std::string_view name) const;
  void runPluginCommand(const PluginSession& session, std::string&& text,
                        bool log);
  // runPluginCommand where the command is recorded or shown to the listener.
  void recordPluginCommand(const PluginSession& session, std::string&& text,
                           bool log);
  // runPluginCommand for a command that is neither recorded nor shown, nor
  // a switch's name, one blank and 0 or 1: a failure goes to the host's log.
  void runOtherPluginCommand(const PluginSession& session,
                             std::string_view text);
  // runCommand for any text but a switch's name, one blank and 0 or 1.
  void runOtherCommand(std::string_view text);
  // The one writer of the log, for the host's lines and the plugins': tells
  // the listener, then records the line.
  void writeLog(LogLine&& line);
  void callHooks(std::string_view eventName, bool post);
  const Match* resolve(std::uint64_t serial) const;
  // Ends the session if nothing uses it any longer (see openSession).
  void settleSession(std::uint64_t id);
  void trimEndedSessions();

  // By id: a hook names its session by id, and ids are never reused.
  std::unordered_map<std::uint64_t, SessionEntry> sessions_;
  std::deque<std::uint64_t> endedSessions_;  // the history, oldest first
  std::uint64_t lastSessionId_ = 0;
  std::size_t recordLimit_ = kDefaultRecordLimit;
  // Set while the host goes away: handles released then end nothing.
  bool closing_ = false;
  std::deque<CVar> cvars_;
  std::unordered_map<std::string_view, std::size_t> cvarIndex_;
  BoundedRecord<CVarRegistration> registrations_;
  BoundedRecord<CommandRecord> commands_;
  std::function<void(std::string&&, bool)> commandSink_;
  BoundedRecord<LogLine> log_;
  std::function<void(std::string&&)> logSink_;
  std::deque<Hook> hooks_;  // a hook may add hooks while hooks run
  BoundedRecord<HookRequest> hookRequests_;
  PickupState pickups_;
  std::optional<Match> match_;
  std::uint64_t lastSerial_ = 0;
  std::string mapName_;
  int endGameRequests_ = 0;
  HostListener* listener_ = nullptr;
  std::function<void(Operation)> operationHook_;
  long liveValueHandles_ = 0;
};

// The pickups a team may use right now, as the host's pickup state says: the
// one name, several joined by ", ", "all" or "none".
KORRIN_SDK_API std::string describePickups(const Host& host, Team team);
// The same appended to `text`, for a caller that keeps its buffer.
KORRIN_SDK_API void appendPickups(std::string& text, const Host& host,
                                  Team team);

}  // namespace korrin
