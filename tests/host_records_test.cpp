// What the host records of what plugins do stays bounded: each record holds
// the latest entries up to the host's limit, oldest first, and a session is
// kept while it is in use plus a bounded history once it has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/host.h"

namespace {

using korrin::Host;
using korrin::Team;

// The pickup command of round `n`: 44 distinct texts, 22 switches times two
// values, so that a record of commands shows which rounds it holds.
std::string pickupCommand(std::size_t n) {
  const std::string team = (n / 11) % 2 == 0 ? "blue" : "orange";
  return "rumble_enable_" + team + "_SpecialPickup_" +
         std::string(korrin::kSpecialPickups[n % 11]) + " " +
         std::to_string((n / 22) % 2);
}

class CountingListener : public korrin::HostListener {
 public:
  void onLog(const korrin::LogLine& line) override {
    logs.push_back(line.source + ": " + line.text);
  }
  void onCommand(const korrin::CommandRecord& command) override {
    commands.push_back(command.text);
  }
  std::vector<std::string> logs;
  std::vector<std::string> commands;
};

// One round of everything a plugin can leave in the records.
void playRound(const korrin::SessionHandles& session, std::size_t n) {
  session.console->executeCommand(pickupCommand(n), true);
  session.console->log("line " + std::to_string(n));
  session.console->registerCvar("var_" + std::to_string(n), "0", "", true,
                                false, 0, false, 0, false);
  session.game->HookEvent("event " + std::to_string(n), [](std::string) {});
}

// What each record holds, as the texts that tell its rounds apart.
struct Held {
  std::vector<std::string> commands;
  std::vector<std::string> logLines;
  std::vector<std::string> registrations;
  std::vector<std::string> hookRequests;
};

Held held(const Host& host) {
  Held result;
  for (const auto& command : host.commands()) {
    result.commands.push_back(command.text);
  }
  for (const auto& line : host.logLines()) {
    result.logLines.push_back(line.text);
  }
  for (const auto& registration : host.registrations()) {
    result.registrations.push_back(registration.name);
  }
  for (const auto& request : host.hookRequests()) {
    result.hookRequests.push_back(request.eventName);
  }
  return result;
}

// What the records of rounds `first` to `last` hold.
Held rounds(std::size_t first, std::size_t last) {
  Held result;
  for (std::size_t n = first; n <= last; ++n) {
    result.commands.push_back(pickupCommand(n));
    result.logLines.push_back("line " + std::to_string(n));
    result.registrations.push_back("var_" + std::to_string(n));
    result.hookRequests.push_back("event " + std::to_string(n));
  }
  return result;
}

TEST(HostRecords, HoldTheLatestEntriesOldestFirstUpToTheLimit) {
  for (const std::size_t limit : {1u, 2u, 5u, 8u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    Host host;
    host.setRecordLimit(limit);
    const korrin::SessionHandles session = host.openSession("test");
    for (std::size_t n = 0; n < 40; ++n) {
      playRound(session, n);
      const Held now = held(host);
      const std::size_t kept = now.commands.size();
      ASSERT_LE(kept, limit) << "round " << n;
      ASSERT_GE(kept, std::min(n + 1, std::max<std::size_t>(limit / 2, 1)))
          << "round " << n;
      const Held expected = rounds(n + 1 - kept, n);
      ASSERT_EQ(now.commands, expected.commands) << "round " << n;
      ASSERT_EQ(now.logLines, expected.logLines) << "round " << n;
      ASSERT_EQ(now.registrations, expected.registrations) << "round " << n;
      ASSERT_EQ(now.hookRequests, expected.hookRequests) << "round " << n;
    }
  }
}

TEST(HostRecords, ALimitOfZeroKeepsNothingYetEverythingHappens) {
  Host host;
  CountingListener listener;
  host.setListener(&listener);
  host.setRecordLimit(0);
  const korrin::SessionHandles session = host.openSession("test");
  int calls = 0;
  session.game->HookEventPost(std::string(korrin::kMapLoadedEvent),
                              [&](std::string) { ++calls; });
  session.console->registerCvar("ranged", "0", "", true, true, 0, true, 1,
                                false);
  session.console->executeCommand(pickupCommand(0), true);
  session.console->executeCommand("no_such_command 1", false);
  session.console->log("a line");
  host.loadMap("arena");

  const Held now = held(host);
  EXPECT_TRUE(now.commands.empty());
  EXPECT_TRUE(now.logLines.empty());
  EXPECT_TRUE(now.registrations.empty());
  EXPECT_TRUE(now.hookRequests.empty());
  // The listener heard it all, the commands ran, the hook fired, the range
  // holds.
  EXPECT_EQ(listener.commands,
            (std::vector<std::string>{pickupCommand(0), "no_such_command 1"}));
  EXPECT_EQ(listener.logs,
            (std::vector<std::string>{"korrin: test: unknown command "
                                      "\"no_such_command\"",
                                      "test: a line"}));
  EXPECT_FALSE(host.pickupEnabled(Team::Blue, 0));
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(host.setCvarChecked("ranged", "2"), korrin::HostError);
}

TEST(HostRecords, ANewLimitTakesEffectAtOnce) {
  Host host;
  EXPECT_EQ(host.recordLimit(), korrin::kDefaultRecordLimit);
  const korrin::SessionHandles session = host.openSession("test");
  for (std::size_t n = 0; n < 10; ++n) {
    playRound(session, n);
    host.openSession("ended " + std::to_string(n));
  }
  EXPECT_EQ(host.sessionCount(), 11u);
  host.setRecordLimit(3);
  EXPECT_EQ(host.recordLimit(), 3u);
  // The one in use, and the latest three ended ones.
  EXPECT_EQ(host.sessionCount(), 4u);
  const Held now = held(host);
  const Held expected = rounds(7, 9);
  EXPECT_EQ(now.commands, expected.commands);
  EXPECT_EQ(now.logLines, expected.logLines);
  EXPECT_EQ(now.registrations, expected.registrations);
  EXPECT_EQ(now.hookRequests, expected.hookRequests);
}

TEST(HostSessions, EndedOnesLeaveAHistoryOfTheLimitAndLiveOnesStay) {
  Host host;
  host.setRecordLimit(3);
  const korrin::SessionHandles live = host.openSession("live");
  const korrin::PluginSession* latest = nullptr;
  for (std::size_t n = 1; n <= 10; ++n) {
    latest = host.openSession("ended " + std::to_string(n)).session;
    // The handles are gone: the session has ended.
    EXPECT_EQ(host.sessionCount(), 1 + std::min<std::size_t>(n, 3));
  }
  EXPECT_EQ(live.session->name, "live");
  EXPECT_FALSE(live.session->console.expired());
  // The latest ended session can still be read: its game handle went first.
  EXPECT_EQ(latest->name, "ended 10");
  EXPECT_EQ(latest->consoleOwnersAtGameRelease, 1);
}

TEST(HostSessions, AHeldOrHookedSessionStaysUntilLetGo) {
  Host host;
  CountingListener listener;
  host.setListener(&listener);
  host.setRecordLimit(0);

  host.openSession("unheld");
  EXPECT_EQ(host.sessionCount(), 0u);  // ended at once, and no history
  korrin::SessionHandles handles = host.openSession("held");
  korrin::PluginSession* held = handles.session;
  host.holdSession(*held);
  handles = {};
  EXPECT_EQ(host.sessionCount(), 1u);
  EXPECT_EQ(held->name, "held");
  host.releaseSession(*held);
  EXPECT_EQ(host.sessionCount(), 0u);

  // A hook finds its session by id, after the plugin let go of its handles.
  handles = host.openSession("hooked");
  handles.game->HookEvent(
      std::string(korrin::kMapLoadedEvent),
      [](std::string) { throw std::runtime_error("it broke"); });
  const korrin::PluginSession& hooked = *handles.session;
  handles = {};
  EXPECT_EQ(host.sessionCount(), 1u);
  host.loadMap("arena");
  EXPECT_EQ(listener.logs,
            (std::vector<std::string>{"korrin: hooked: hook for \"" +
                                      std::string(korrin::kMapLoadedEvent) +
                                      "\" failed: it broke"}));
  host.dropHooks(hooked);
  EXPECT_EQ(host.sessionCount(), 0u);
}

// An ended session still in the history may be held again: it leaves the
// history, whatever ends after it, and joins it again as the latest once let
// go. A session that has ended stays ended, once in the history, whatever is
// done to it.
TEST(HostSessions, AnEndedSessionHeldAgainLeavesTheHistoryTillLetGo) {
  Host host;
  host.setRecordLimit(2);
  korrin::PluginSession& revived = *host.openSession("revived").session;
  ASSERT_EQ(host.sessionCount(), 1u);  // ended, in the history
  host.holdSession(revived);
  for (const char* name : {"first", "second", "third"}) {
    host.openSession(name);
  }
  // In use, and the history holds the latest two ended ones.
  EXPECT_EQ(host.sessionCount(), 3u);
  EXPECT_EQ(revived.name, "revived");

  host.releaseSession(revived);
  EXPECT_EQ(host.sessionCount(), 2u);  // "third" and "revived"
  host.openSession("fourth");
  EXPECT_EQ(host.sessionCount(), 2u);  // "revived" and "fourth"
  EXPECT_EQ(revived.name, "revived");

  // Settled again, by dropping its hooks or by a release it does not need,
  // it is not listed twice: the history still holds two sessions.
  host.dropHooks(revived);
  host.closeHooks(revived);
  host.releaseSession(revived);
  EXPECT_EQ(host.sessionCount(), 2u);
  host.openSession("fifth");
  EXPECT_EQ(host.sessionCount(), 2u);  // "fourth" and "fifth"
}

// Holds are counted: the session stays while any is left. A release without
// a hold does nothing, and so cannot cancel a hold that comes after it.
TEST(HostSessions, EachHoldNeedsItsOwnReleaseAndAStrayReleaseCountsNone) {
  Host host;
  host.setRecordLimit(0);
  korrin::SessionHandles handles = host.openSession("plugin");
  korrin::PluginSession& session = *handles.session;
  host.releaseSession(session);  // never held
  EXPECT_EQ(host.sessionCount(), 1u);

  host.holdSession(session);
  host.holdSession(session);
  handles = {};
  host.releaseSession(session);
  EXPECT_EQ(host.sessionCount(), 1u);
  EXPECT_EQ(session.name, "plugin");
  host.releaseSession(session);
  EXPECT_EQ(host.sessionCount(), 0u);
}

// A hook keeps its own session in use, not the others: a session with no
// hooks ends when its handles go, while another has hooks.
TEST(HostSessions, OnlyItsOwnHooksKeepASessionInUse) {
  Host host;
  host.setRecordLimit(0);
  const korrin::SessionHandles hooked = host.openSession("hooked");
  hooked.game->HookEvent("event", [](std::string) {});
  korrin::SessionHandles plain = host.openSession("plain");
  EXPECT_EQ(host.sessionCount(), 2u);
  plain.game.reset();
  EXPECT_EQ(host.sessionCount(), 2u);  // its console manager is still alive
  plain.console.reset();
  EXPECT_EQ(host.sessionCount(), 1u);
  EXPECT_EQ(host.hookCount(), 1u);
}

// Dropping one session's hooks leaves every other hook where it was: hooks run
// in the order they were requested, across sessions, and a hook requested
// while an event runs waits for the next one.
TEST(HostSessions, DroppingOnesHooksKeepsTheOthersInTheirOrder) {
  Host host;
  host.setRecordLimit(0);
  std::string ran;
  std::vector<korrin::SessionHandles> plugins;
  for (const char* name : {"a", "b", "c"}) {
    plugins.push_back(host.openSession(name));
  }
  const auto hook = [&](std::size_t plugin, char mark) {
    plugins[plugin].game->HookEvent("event",
                                    [&ran, mark](std::string) { ran += mark; });
  };
  hook(0, '1');
  hook(1, '2');
  hook(0, '3');
  hook(2, '4');
  hook(1, '5');
  plugins[2].game->HookEventPost("event", [&](std::string) {
    ran += '|';
    plugins[2].game->HookEventPost("event",
                                   [&ran](std::string) { ran += '6'; });
  });
  host.raiseEvent("event");
  EXPECT_EQ(ran, "12345|");

  ran.clear();
  host.dropHooks(*plugins[1].session);
  host.raiseEvent("event");
  EXPECT_EQ(ran, "134|6");
  EXPECT_EQ(host.hookCount(), 6u);

  ran.clear();
  host.dropHooks(*plugins[0].session);
  host.dropHooks(*plugins[2].session);
  host.raiseEvent("event");
  EXPECT_EQ(ran, "");
  EXPECT_EQ(host.hookCount(), 0u);
}

// The host's end: a session that is only held goes with it; one whose
// handles a plugin still holds (in a global of a module that stays mapped
// until exit) goes to those handles, which do nothing from then on, and the
// last of them to go frees it. Valgrind's run of these tests sees a session
// freed too early or never.
TEST(HostSessions, HandlesKeptPastTheHostDoNothingAndTheLastFreesTheSession) {
  korrin::SessionHandles kept;
  korrin::SessionHandles consoleOnly;
  {
    Host host;
    host.setRecordLimit(0);
    kept = host.openSession("kept");
    kept.console->registerCvar("v", "5", "", true, false, 0, false, 0, false);
    host.newMatch();
    consoleOnly = host.openSession("console only");
    consoleOnly.game.reset();
    korrin::SessionHandles held = host.openSession("held");
    host.holdSession(*held.session);
    held = {};
    // A hook's callable that owns its plugin's console manager.
    korrin::SessionHandles hooking = host.openSession("hooking");
    hooking.game->HookEvent("event", [console = hooking.console](std::string) {
      console->log("hooked");
    });
    hooking = {};
    EXPECT_EQ(host.sessionCount(), 4u);
  }
  EXPECT_EQ(kept.session->host, nullptr);
  EXPECT_EQ(kept.session->name, "kept");
  EXPECT_TRUE(
      kept.console->registerCvar("w", "1", "", true, false, 0, false, 0, false)
          .IsNull());
  const CVarWrapper variable = kept.console->getCvar("v");
  EXPECT_TRUE(variable.IsNull());
  EXPECT_EQ(variable.getIntValue(), 0);
  kept.console->executeCommand("rumble_enable_blue_SpecialPickup_Tornado 0",
                               true);
  kept.console->log("a line");
  kept.game->HookEvent("event", [](std::string) {});
  kept.game->HookEventPost("event", [](std::string) {});
  const ServerWrapper server = kept.game->GetGameEventAsServer();
  EXPECT_TRUE(server.IsNull());
  EXPECT_EQ(server.GetTeams().Count(), 0);
  EXPECT_EQ(server.GetTeams().Get(0).GetScore(), 0);

  // Released one at a time, in either order: the session lasts until the
  // last handle.
  kept.game.reset();
  EXPECT_EQ(kept.session->consoleOwnersAtGameRelease, 1);
  EXPECT_EQ(kept.session->name, "kept");
  kept.console.reset();
  EXPECT_EQ(consoleOnly.session->name, "console only");
  consoleOnly.console.reset();
}

}  // namespace
