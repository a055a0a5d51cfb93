// The SDK used outside its rules: value handles a plugin keeps past their
// host, references it makes up, hooks dropped while one runs. The host must
// outlive none of it, and read nothing past what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"
#include "sdk/host.h"

namespace {

// Every kind of value handle, made while the host lived, used and released
// after it has gone, as a module that stays mapped until exit does with its
// globals. They do nothing then and read as null; the sanitizers and
// Valgrind see any access to what the host freed.
TEST(OutlivedHandles, ValueHandlesKeptPastTheirHostAreSafeToUseAndRelease) {
  std::optional<CVarWrapper> cvar;
  std::optional<ServerWrapper> server;
  std::optional<ArrayWrapper<TeamWrapper>> teams;
  std::optional<TeamWrapper> team;
  {
    korrin::Host host;
    korrin::SessionHandles plugin = host.openSession("Keeper");
    cvar = plugin.console->registerCvar("kept", "5", "", true, false, 0, false,
                                        0, false);
    host.newMatch();
    host.setScores(2, 3);
    server = plugin.game->GetGameEventAsServer();
    teams = server->GetTeams();
    team = teams->Get(1);
    ASSERT_EQ(cvar->getIntValue(), 5);
    ASSERT_EQ(team->GetScore(), 3);
    EXPECT_EQ(host.liveValueHandles(), 4);
  }
  EXPECT_EQ(cvar->getIntValue(), 0);
  EXPECT_TRUE(server->IsNull());
  EXPECT_EQ(teams->Count(), 0);
  EXPECT_TRUE(teams->Get(0).IsNull());
  EXPECT_TRUE(team->IsNull());
  EXPECT_EQ(team->GetScore(), 0);
  server->EndGame();
  const TeamWrapper copy = *team;  // copied and assigned with no host
  *team = copy;
  EXPECT_TRUE(copy.IsNull());
  cvar.reset();
  server.reset();
  teams.reset();
  team.reset();  // the last of them lets the host's anchor go
}

// A team handle is the host's reference and a slot; a plugin can copy the
// one out of a real handle and make up the other. Only a team's slot reads
// a score.
TEST(OutlivedHandles, ATeamReferenceWithForgedSlotBitsReadsNoScore) {
  korrin::Host host;
  korrin::SessionHandles plugin = host.openSession("Forger");
  host.newMatch();
  host.setScores(2, 3);
  const ServerWrapper server = plugin.game->GetGameEventAsServer();
  const TeamWrapper blue = server.GetTeams().Get(0);
  // What a handle holds, as its header lays it out: the host, then the ref.
  void* hostRef = nullptr;
  std::uint64_t ref = 0;
  std::memcpy(&hostRef, &blue, sizeof hostRef);
  std::memcpy(&ref, reinterpret_cast<const char*>(&blue) + sizeof hostRef,
              sizeof ref);
  const std::uint64_t match = ref & ~std::uint64_t{3};
  const struct {
    std::uint64_t slot;
    std::int32_t score;
  } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TeamWrapper(hostRef, match | c.slot).GetScore(), c.score)
        << c.slot;
  }
}

// A hook that drops its own session's hooks would destroy the callable that
// is running: the host refuses, the hook's failure is logged, and every hook
// stays.
TEST(HookMisuse, HooksAreNotDroppedFromInsideAHook) {
  korrin::Host host;
  korrin::SessionHandles plugin = host.openSession("Dropper");
  int calls = 0;
  plugin.game->HookEvent("event", [&](std::string) {
    ++calls;
    host.dropHooks(*plugin.session);
  });
  plugin.game->HookEvent("event", [&](std::string) {
    ++calls;
    host.closeHooks(*plugin.session);
  });
  host.raiseEvent("event");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(host.hookCount(), 2u);
  EXPECT_FALSE(plugin.session->hooksClosed);
  ASSERT_EQ(host.logLines().size(), 2u);
  EXPECT_EQ(host.logLines()[0].text,
            "Dropper: hook for \"event\" failed: Dropper's hooks cannot be "
            "dropped from inside a hook");
  EXPECT_EQ(host.logLines()[1].text,
            "Dropper: hook for \"event\" failed: Dropper's hooks cannot be "
            "closed from inside a hook");
  host.dropHooks(*plugin.session);  // outside, it does
  EXPECT_EQ(host.hookCount(), 0u);
}

}  // namespace
