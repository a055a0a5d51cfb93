// The SDK as a plugin sees it: the wrappers of a session from
// Host::openSession, what each of their operations does to the host, and the
// records the host keeps of it. A fault here would let a plugin's test pass
// for the wrong reason, so each operation is checked through the wrapper a
// plugin calls, not through the host's own shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"
#include "sdk/host.h"

namespace {

using korrin::Operation;
using korrin::Team;

// Chosen because its effect is easy to see: the blue tornado starts switched on, so
// pickupEnabled(Team::Blue, kTornado) turns false only once this text has really run.
constexpr const char* kTornadoOff =
    "rumble_enable_blue_SpecialPickup_Tornado 0";
constexpr std::size_t kTornado = 10;  // its place in kSpecialPickups

// Notes what the host tells its listener, so a test can compare the moment of telling with the
// moment of effect. host must point to the host under test before the first command, because
// onCommand follows it without a check; SetUp sees to that.
class EndGameCounter : public korrin::HostListener {
 public:
  void onEndGame() override { ++endGames; }
  void onCommand(const korrin::CommandRecord& command) override {
    // Told before the command takes effect.
    commandsSeen.push_back(command.text);
    // Asks the host for the switch's state during the call itself. Each command overwrites the
    // answer, so after several commands only the last one's answer is left.
    tornadoOnWhenTold = host->pickupEnabled(Team::Blue, kTornado);
  }
  const korrin::Host* host = nullptr;
  // Counts every EndGame call the host reports, also those made through a null handle or a handle
  // to a match already replaced.
  int endGames = 0;
  std::vector<std::string> commandsSeen;
  // Starts false, so a true value proves both that onCommand ran and that the pickup was still on
  // at that moment.
  bool tornadoOnWhenTold = false;
};

// Gives each test a fresh host with one open session named "Plugin" and a listener already
// attached. Tests act through console() and game(), as a plugin would, and then look at the
// outcome through host and listener. State does not carry over between tests, since the fixture is
// built anew for each one.
class SdkWrappers : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the listener is handed over, so that no command can reach onCommand while the
    // pointer is still null.
    listener.host = &host;
    host.setListener(&listener);
  }

  // Looks the variable up anew on each call, through the same two operations a plugin uses. An
  // unknown name reads as 0 here instead of failing, so a test that expects 0 has to make sure
  // that the variable exists.
  std::int32_t intValue(const char* name) {
    return console().getCvar(name).getIntValue();
  }

  CVarManagerWrapper& console() { return *plugin.console; }
  GameWrapper& game() { return *plugin.game; }

  // Must stay declared before plugin: members are initialized in the order of declaration, and
  // plugin's initializer calls openSession on this host. Destruction runs the other way round, so
  // the session handles go before the host they came from.
  korrin::Host host;
  korrin::SessionHandles plugin = host.openSession("Plugin");
  EndGameCounter listener;
};

// --- Console variables

TEST_F(SdkWrappers, VariableTextReadsAsATruncatedClampedIntegerOrZero) {
  // Registered with neither a minimum nor a maximum, so the only clamping seen below is that to
  // the range of a 32-bit integer.
  console().registerCvar("number", "0", "", true, false, 0, false, 0, false);
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // The text is a std::string because several cases are assembled from runs of hundreds or
  // thousands of digits.
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Both digits and exponent decide the long cases. "1" with 1000 zeros and e-500 is 1e500, which
  // clamps to kMax. "0." with 1000 zeros, a 1 and e500 is 1e-501, which reads as 0, while the same
  // fraction with e1400 is 1e399 and clamps again. Zeros before the first other digit add nothing
  // to the size, and zeros after the 1 in a fraction change nothing.
  const Case cases[] = {
      {"7", 7},
      {"-3", -3},
      {"+2", 2},
      {" \t12\n", 12},  // blanks around are ignored
      {" +5 ", 5},
      {"2.9", 2},  // toward zero
      {"-2.9", -2},
      {"1e10", kMax},
      {"-1e10", kMin},
      // Beyond a double's range: clamped alike, or 0 for what is all but 0.
      {"1e300", kMax},
      {"1e400", kMax},
      {"+1e400", kMax},
      {"-1e400", kMin},
      {"0.0001e400", kMax},
      {"1e99999999999999999999", kMax},
      {"1e-400", 0},
      {"-0.001e-400", 0},
      {"1000e-400", 0},
      {"+-7", 0},  // one sign at most
      {"-+7", 0},
      {"--7", 0},
      {"yes", 0},  // no number at all
      {"1x", 0},   // a number with text after it
      {"1 2", 0},
      {"+", 0},
      {"++1", 0},
      {"", 0},
      {"nan", 0},
      {"-nan", 0},
      // Beyond a double's range by their digits rather than by an exponent,
      // or with an exponent that the digits outweigh: whether such a number
      // is huge or all but 0 takes both into account.
      {"1" + std::string(400, '0'), kMax},
      {"-" + std::string(400, '9'), kMin},
      {"0." + std::string(400, '0') + "1", 0},
      {"1" + std::string(1000, '0') + "e-500", kMax},
      {std::string(1000, '0') + "1" + std::string(400, '0'), kMax},
      {std::string(1000, '0') + "1e-500", 0},
      {"0." + std::string(1000, '0') + "1e500", 0},
      {"0." + std::string(1000, '0') + "1" + std::string(2000, '0') + "e1400",
       kMax},
      {"-0." + std::string(1000, '0') + "12e+1400", kMin},
      {"-1" + std::string(1000, '0') + "e-500", kMin},
      {"-0." + std::string(1000, '0') + "1e500", 0},
      // A long exponent, read digit by digit: 1e310, and 1e-330.
      {"1" + std::string(5310, '0') + "e-5000", kMax},
      {"0." + std::string(5329, '0') + "1E5000", 0},
  };
  for (const Case& c : cases) {
    // Written by the host and read back through the wrapper, so the conversion tested is the one a
    // plugin gets.
    host.setCvar("number", c.text);
    // A failure prints just the first 40 characters and the full length, since some texts run to
    // thousands of digits.
    EXPECT_EQ(intValue("number"), c.value)
        << '"' << c.text.substr(0, 40) << "\" (" << c.text.size()
        << " characters)";
  }
}

TEST_F(SdkWrappers, RegisterCvarKeepsEveryArgumentAndReturnsThatVariable) {
  // The blank in " 5" separates the stored text from its reading: cvarValue must give it back
  // untouched while getIntValue reads 5. Each flag has the opposite value in the second
  // registration, and min and max differ, so exchanged or dropped arguments would show in the
  // records.
  const CVarWrapper first = console().registerCvar(
      "first", " 5", "the first one", true, true, 1, true, 9, false);
  const CVarWrapper second = console().registerCvar(
      "second", "-7", "the second one", false, false, 0, false, 0, true);
  EXPECT_FALSE(first.IsNull());
  EXPECT_EQ(first.getIntValue(), 5);
  EXPECT_EQ(second.getIntValue(), -7);
  EXPECT_EQ(host.cvarValue("first"), " 5");
  EXPECT_EQ(host.cvarValue("second"), "-7");

  // Registered again: the value stays, the handle is the same variable's.
  host.setCvar("first", "6");
  // The new default "8" differs from both the first default and the current "6", so reading 6 can
  // only mean that the value survived the second registration.
  const CVarWrapper again = console().registerCvar("first", "8", "", false,
                                                   false, 0, false, 0, false);
  EXPECT_EQ(again.getIntValue(), 6);
  EXPECT_EQ(host.cvarValue("first"), "6");

  const auto& registrations = host.registrations();
  // The repeated registration counts as a record of its own although it made no new variable; its
  // default "8" is kept there and nowhere else.
  ASSERT_EQ(registrations.size(), 3u);
  const korrin::CVarRegistration& r = registrations[0];
  EXPECT_EQ(r.source, "Plugin");
  EXPECT_EQ(r.name, "first");
  EXPECT_EQ(r.defaultValue, " 5");
  EXPECT_EQ(r.description, "the first one");
  EXPECT_TRUE(r.searchable);
  EXPECT_TRUE(r.hasMin);
  EXPECT_EQ(r.min, 1);
  EXPECT_TRUE(r.hasMax);
  EXPECT_EQ(r.max, 9);
  EXPECT_FALSE(r.saveToConfig);
  EXPECT_EQ(registrations[1].name, "second");
  EXPECT_FALSE(registrations[1].searchable);
  EXPECT_TRUE(registrations[1].saveToConfig);
  EXPECT_EQ(registrations[2].defaultValue, "8");
}

TEST_F(SdkWrappers, GetCvarOfAnUnknownNameIsNullAndReadsZero) {
  // The two sides treat an unknown name differently: a plugin gets a null handle that reads 0,
  // while the host's own cvarValue and setCvar throw, so that a misspelled name in a test is
  // noticed.
  const CVarWrapper missing = console().getCvar("missing");
  EXPECT_TRUE(missing.IsNull());
  EXPECT_EQ(missing.getIntValue(), 0);
  console().registerCvar("present", "3", "", true, false, 0, false, 0, false);
  EXPECT_FALSE(console().getCvar("present").IsNull());
  EXPECT_THROW(host.cvarValue("missing"), korrin::HostError);
  EXPECT_THROW(host.setCvar("missing", "1"), korrin::HostError);
}

// --- Value handles

// Copying and assigning a handle refers to the same object and counts one
// live handle per object, whatever the wrapper type.
template <typename Handle, typename Read>
void checkCopies(const korrin::Host& host, Handle a, Handle b, Read read) {
  // Taken with the parameters a and b already alive, so they are part of the base and only copy
  // can move the count.
  const long base = host.liveValueHandles();
  const auto valueOfB = read(b);
  // If both handles read alike, the check after the assignment would pass even if the assignment
  // did nothing. The assertion leaves only this function; the calling test goes on.
  ASSERT_NE(read(a), valueOfB) << "the two handles must differ";
  {
    Handle copy = a;
    EXPECT_EQ(host.liveValueHandles(), base + 1);
    EXPECT_EQ(read(copy), read(a));
    copy = b;
    // Assignment lets go of one reference and takes another, so the count stays one above the base
    // rather than rising to two.
    EXPECT_EQ(host.liveValueHandles(), base + 1);
    EXPECT_EQ(read(copy), valueOfB);
  }
  // The block above has ended and destroyed copy, which must give back exactly the one handle it
  // counted for.
  EXPECT_EQ(host.liveValueHandles(), base);
}

TEST_F(SdkWrappers, HandlesCopyAndAssignAndAreCountedWhileAlive) {
  console().registerCvar("one", "1", "", true, false, 0, false, 0, false);
  console().registerCvar("two", "2", "", true, false, 0, false, 0, false);
  {
    // Taken before a match exists, so this handle stays null and its team list empty. They serve
    // below as the second handle, which has to read differently from the one of the running match.
    const ServerWrapper noServer = game().GetGameEventAsServer();
    const ArrayWrapper<TeamWrapper> noTeams = noServer.GetTeams();
    host.newMatch();
    host.setScores(3, 7);
    const ServerWrapper server = game().GetGameEventAsServer();
    const ArrayWrapper<TeamWrapper> teams = server.GetTeams();
    // noServer, noTeams, server and teams: null handles count as live ones too.
    EXPECT_EQ(host.liveValueHandles(), 4);

    // The handles passed here are temporaries that end with the statement, which is why the count
    // is back at four after all the calls.
    checkCopies(host, console().getCvar("one"), console().getCvar("two"),
                [](const CVarWrapper& v) { return v.getIntValue(); });
    checkCopies(host, teams.Get(0), teams.Get(1),
                [](const TeamWrapper& t) { return t.GetScore(); });
    checkCopies(host, teams, noTeams,
                [](const ArrayWrapper<TeamWrapper>& t) { return t.Count(); });
    // With no number to read from a server handle, IsNull tells the two apart: false for the
    // running match, true for the handle taken before it.
    checkCopies(host, server, noServer,
                [](const ServerWrapper& s) { return s.IsNull(); });
    EXPECT_EQ(host.liveValueHandles(), 4);
  }
  // All four named handles ended with the block, so any remainder would be a copy that was counted
  // and never released.
  EXPECT_EQ(host.liveValueHandles(), 0);
}

// A handle assigned from another host's handle reads that host from then on,
// and each host counts the handles that refer to it.
TEST(SdkHandles, AssignmentAcrossHostsMovesTheHandleToTheOtherHost) {
  // Both hosts get a variable of the same name and a match, but with different numbers, 1 on A and
  // 2 on B, so each value read tells which host it came from.
  korrin::Host hostA;
  korrin::Host hostB;
  korrin::SessionHandles a = hostA.openSession("A");
  korrin::SessionHandles b = hostB.openSession("B");
  a.console->registerCvar("v", "1", "", true, false, 0, false, 0, false);
  b.console->registerCvar("v", "2", "", true, false, 0, false, 0, false);
  hostA.newMatch();
  hostA.setScores(1, 1);
  hostB.newMatch();
  hostB.setScores(2, 2);
  {
    CVarWrapper variable = a.console->getCvar("v");
    ServerWrapper server = a.game->GetGameEventAsServer();
    ArrayWrapper<TeamWrapper> teams = server.GetTeams();
    TeamWrapper team = teams.Get(0);
    // After this, a team count of 2 or a server that is not null can come only from host B.
    hostA.removeMatch();  // A's match handles now read as null
    // Losing the match turns handles null but does not release them; they count until they are
    // destroyed or assigned over.
    EXPECT_EQ(hostA.liveValueHandles(), 4);

    // Each right-hand side is a temporary of host B that is gone by the end of its statement, so
    // the counts below cover just the four named variables.
    variable = b.console->getCvar("v");
    server = b.game->GetGameEventAsServer();
    teams = server.GetTeams();
    team = teams.Get(0);
    // Each assignment must take the handle off its old host's count as well as add it to the new
    // one's; otherwise A would still show four here.
    EXPECT_EQ(hostA.liveValueHandles(), 0);
    EXPECT_EQ(hostB.liveValueHandles(), 4);
    EXPECT_EQ(variable.getIntValue(), 2);
    EXPECT_FALSE(server.IsNull());
    EXPECT_EQ(teams.Count(), 2);
    EXPECT_EQ(team.GetScore(), 2);
  }
  EXPECT_EQ(hostB.liveValueHandles(), 0);
}

// --- The match through its handles

TEST_F(SdkWrappers, MatchHandlesReadTheRunningMatch) {
  {
    // Null carries on through the chain: a null server gives an empty team list, the empty list
    // gives a null team, and that team's score reads 0. A plugin can therefore ask without a match
    // and get zeros instead of a failure.
    const ServerWrapper none = game().GetGameEventAsServer();
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetTeams().Count(), 0);
    EXPECT_TRUE(none.GetTeams().Get(0).IsNull());
    EXPECT_EQ(none.GetTeams().Get(0).GetScore(), 0);
  }
  host.newMatch();
  // Two different scores, so that exchanged teams would be noticed.
  host.setScores(3, 7);
  const ServerWrapper server = game().GetGameEventAsServer();
  EXPECT_FALSE(server.IsNull());
  const ArrayWrapper<TeamWrapper> teams = server.GetTeams();
  EXPECT_EQ(teams.Count(), 2);
  EXPECT_FALSE(teams.Get(0).IsNull());
  EXPECT_FALSE(teams.Get(1).IsNull());
  EXPECT_EQ(teams.Get(0).GetScore(), 3);  // blue
  EXPECT_EQ(teams.Get(1).GetScore(), 7);  // orange
  // One below the first index, the first past the last, and one far beyond.
  for (const std::int32_t outside : {-1, 2, 1000}) {
    EXPECT_TRUE(teams.Get(outside).IsNull()) << outside;
    EXPECT_EQ(teams.Get(outside).GetScore(), 0) << outside;
  }
  // Handles refer to the match; they do not copy it.
  const TeamWrapper blue = teams.Get(0);
  // The handle was taken at 3 to 7; reading 4 afterwards shows that it looks the score up at each
  // call.
  host.scoreGoal(Team::Blue);
  EXPECT_EQ(blue.GetScore(), 4);
}

TEST_F(SdkWrappers, HandlesToAMatchThatHasGoneReadAsNull) {
  // The three ways a match can go. A map load and a new match put another in its place, and the
  // last leaves none.
  const struct {
    const char* how;
    std::function<void(korrin::Host&)> replace;
  } ways[] = {
      {"a map load", [](korrin::Host& h) { h.loadMap("next"); }},
      {"a new match", [](korrin::Host& h) { h.newMatch(); }},
      {"no match", [](korrin::Host& h) { h.removeMatch(); }},
  };
  for (const auto& way : ways) {
    // Each round needs a match of its own, because the round before ended by replacing or removing
    // the last one.
    host.newMatch();
    host.setScores(2, 5);
    const ServerWrapper server = game().GetGameEventAsServer();
    const ArrayWrapper<TeamWrapper> teams = server.GetTeams();
    const TeamWrapper orange = teams.Get(1);
    way.replace(host);
    // setScores throws when no match is running, so the third way has to skip it. The new scores
    // are not 0, so a handle that followed the new match by mistake would read 9 below rather than
    // 0.
    if (host.match()) {
      host.setScores(8, 9);  // the new match has scores of its own
    }
    EXPECT_TRUE(server.IsNull()) << way.how;
    // Asking the stale server handle for its teams again must not lead to the new match either.
    EXPECT_EQ(server.GetTeams().Count(), 0) << way.how;
    EXPECT_EQ(teams.Count(), 0) << way.how;
    EXPECT_TRUE(teams.Get(0).IsNull()) << way.how;
    EXPECT_TRUE(orange.IsNull()) << way.how;
    EXPECT_EQ(orange.GetScore(), 0) << way.how;
  }
}

TEST_F(SdkWrappers,
       EndGameEndsOnlyTheRunningMatchItNamesAndEveryRequestCounts) {
  {
    ServerWrapper none = game().GetGameEventAsServer();
    none.EndGame();
  }
  host.newMatch();
  ServerWrapper old = game().GetGameEventAsServer();
  host.newMatch();
  old.EndGame();
  EXPECT_FALSE(host.match()->ended);
  EXPECT_EQ(host.endGameRequests(), 2);
  // A handle that names no running match ends nothing, and nothing is said.
  EXPECT_EQ(listener.endGames, 0);

  ServerWrapper current = game().GetGameEventAsServer();
  current.EndGame();
  current.EndGame();  // harmless, and the match ended once
  EXPECT_TRUE(host.match()->ended);
  EXPECT_EQ(host.endGameRequests(), 4);
  // Of the four requests, one ended a match, and the listener heard of that.
  EXPECT_EQ(listener.endGames, 1);
  EXPECT_THROW(host.scoreGoal(Team::Blue), korrin::HostError);
}

// --- The operation hook

// Every operation a plugin can call passes the hook first: a hook that throws
// for one operation fails that call, and the call has changed nothing.
TEST_F(SdkWrappers, EveryOperationPassesTheHookBeforeItHasAnyEffect) {
  // This registration leaves a record, which is why clearRecords follows the setup: the checks in
  // the loop expect empty records after every refused call.
  console().registerCvar("existing", "4", "", true, false, 0, false, 0, false);
  host.newMatch();
  host.clearRecords();
  // These handles are taken before any hook is set, because getting them is itself a run of hooked
  // operations.
  const CVarWrapper existing = console().getCvar("existing");
  ServerWrapper server = game().GetGameEventAsServer();
  const ArrayWrapper<TeamWrapper> teams = server.GetTeams();
  const TeamWrapper blue = teams.Get(0);
  // The four handles above. A refused call that hands out a handle must not leave one counted.
  const long handles = host.liveValueHandles();

  const auto noop = [](std::string) {};
  // One call for each operation, with a name, text or target whose effect would show in the checks
  // below if it came before the hook.
  const struct {
    Operation operation;
    std::function<void()> call;
  } cases[] = {
      {Operation::RegisterCvar,
       [&] {
         console().registerCvar("new", "1", "", true, false, 0, false, 0,
                                false);
       }},
      {Operation::GetCvar, [&] { console().getCvar("existing"); }},
      {Operation::GetIntValue, [&] { existing.getIntValue(); }},
      {Operation::ExecuteCommand,
       [&] { console().executeCommand(kTornadoOff, true); }},
      {Operation::Log, [&] { console().log("a line"); }},
      {Operation::HookEvent, [&] { game().HookEvent("event", noop); }},
      {Operation::HookEventPost, [&] { game().HookEventPost("event", noop); }},
      {Operation::GetGameEventAsServer, [&] { game().GetGameEventAsServer(); }},
      {Operation::IsNull, [&] { server.IsNull(); }},
      {Operation::GetTeams, [&] { server.GetTeams(); }},
      {Operation::GetTeam, [&] { teams.Get(0); }},
      {Operation::GetScore, [&] { blue.GetScore(); }},
      {Operation::EndGame, [&] { server.EndGame(); }},
  };
  for (const auto& c : cases) {
    const auto which = static_cast<int>(c.operation);
    // Throws for the operation under test alone and lets others pass. The lambda refers to c, so
    // it must not outlive this round of the loop; the empty function set after the call takes it
    // out.
    host.setOperationHook([&](Operation operation) {
      if (operation == c.operation) {
        throw std::runtime_error("refused");
      }
    });
    EXPECT_THROW(c.call(), std::runtime_error) << "operation " << which;
    host.setOperationHook({});

    EXPECT_FALSE(host.hasCvar("new")) << which;
    EXPECT_TRUE(host.registrations().empty()) << which;
    EXPECT_TRUE(host.commands().empty()) << which;
    // Would be false if the command had run before its hook was asked.
    EXPECT_TRUE(host.pickupEnabled(Team::Blue, kTornado)) << which;
    EXPECT_TRUE(host.logLines().empty()) << which;
    EXPECT_EQ(host.hookCount(), 0u) << which;
    EXPECT_TRUE(host.hookRequests().empty()) << which;
    EXPECT_EQ(host.endGameRequests(), 0) << which;
    EXPECT_FALSE(host.match()->ended) << which;
    EXPECT_EQ(host.liveValueHandles(), handles) << which;
  }
}

TEST_F(SdkWrappers, TheHookMayTakeTheMatchAwayBeforeTheOperationReadsIt) {
  host.newMatch();
  const ServerWrapper server = game().GetGameEventAsServer();
  // The match disappears inside the very IsNull call that asks about it. Had the operation looked
  // the match up before calling the hook, it would still answer that there is one.
  host.setOperationHook([&](Operation operation) {
    if (operation == Operation::IsNull) {
      host.removeMatch();
    }
  });
  EXPECT_TRUE(server.IsNull());
}

// --- Commands, the log and the records

TEST_F(SdkWrappers, CommandsAndLogLinesAreRecordedWithTheirPlugin) {
  // A second session on the same host: its records go into the same lists, told apart by their
  // source.
  korrin::SessionHandles other = host.openSession("Other");
  console().executeCommand(kTornadoOff, true);
  // Through the wrapper, an unknown command does not throw; it is recorded and its refusal goes to
  // the log. The host's own runCommand throws a HostError for such a command.
  other.console->executeCommand("no_such_command 1", false);
  console().log("from the plugin");
  other.console->log("from the other");

  ASSERT_EQ(host.commands().size(), 2u);
  EXPECT_EQ(host.commands()[0].source, "Plugin");
  EXPECT_EQ(host.commands()[0].text, kTornadoOff);
  EXPECT_TRUE(host.commands()[0].log);
  EXPECT_EQ(host.commands()[1].source, "Other");
  EXPECT_FALSE(host.commands()[1].log);
  EXPECT_FALSE(host.pickupEnabled(Team::Blue, kTornado));
  // The listener heard the command while the pickup was still on.
  EXPECT_EQ(listener.commandsSeen.size(), 2u);

  std::vector<std::string> lines;
  for (const korrin::LogLine& line : host.logLines()) {
    lines.push_back(line.source + ": " + line.text);
  }
  // The refusal comes first because the command ran before either plugin logged. Its source is the
  // host, and the plugin concerned is named inside the text.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "korrin: Other: unknown command \"no_such_command\"",
                       "Plugin: from the plugin",
                       "Other: from the other",
                   }));
}

TEST_F(SdkWrappers, ListenerHearsACommandBeforeItTakesEffect) {
  console().executeCommand(kTornadoOff, false);
  // An assertion rather than an expectation, since the flag below means something only if the
  // listener was called.
  ASSERT_EQ(listener.commandsSeen.size(), 1u);
  EXPECT_TRUE(listener.tornadoOnWhenTold);
  EXPECT_FALSE(host.pickupEnabled(Team::Blue, kTornado));
}

TEST_F(SdkWrappers, ClearRecordsForgetsEveryRecordButNotTheGame) {
  // This line and those after it leave at least one entry in each kind of record, so none of the
  // empty lists below is empty by default.
  console().registerCvar("kept", "3", "", true, true, 0, true, 5, false);
  console().executeCommand(kTornadoOff, true);
  console().log("a line");
  game().HookEventPost("event", [](std::string) {});
  host.newMatch();
  game().GetGameEventAsServer().EndGame();

  host.clearRecords();
  EXPECT_TRUE(host.registrations().empty());
  EXPECT_TRUE(host.commands().empty());
  EXPECT_TRUE(host.logLines().empty());
  EXPECT_TRUE(host.hookRequests().empty());
  EXPECT_EQ(host.endGameRequests(), 0);

  EXPECT_EQ(intValue("kept"), 3);
  EXPECT_FALSE(host.pickupEnabled(Team::Blue, kTornado));
  // hookRequests is the record of what was asked for, and hookCount the number of hooks in place.
  // Clearing the first must leave the hook itself installed.
  EXPECT_EQ(host.hookCount(), 1u);
  // Has to hold before the next line may look into the match.
  ASSERT_TRUE(host.match());
  EXPECT_TRUE(host.match()->ended);
}

TEST(HostCommands, OnlyTheTwentyTwoPickupSwitchesWithZeroOrOneRun) {
  struct Case {
    const char* text;
    const char* refusal;  // "" where the command runs
  };
  // The first blank after the name ends it, and what is left, without blanks around it, is the
  // value. So "Tornado 1 1" is refused for the value "1 1", a bare name for the value "", and a
  // tab separates as well as a space. An unknown name is refused before its value matters.
  const Case cases[] = {
      {"rumble_enable_blue_SpecialPickup_Tornado 0", ""},
      {"  rumble_enable_orange_SpecialPickup_CarSpring\t0 ", ""},
      {"rumble_enable_blue_SpecialPickup_Tornado 2",
       "rumble_enable_blue_SpecialPickup_Tornado takes 0 or 1, not \"2\""},
      {"rumble_enable_blue_SpecialPickup_Tornado",
       "rumble_enable_blue_SpecialPickup_Tornado takes 0 or 1, not \"\""},
      {"rumble_enable_blue_SpecialPickup_Tornado 1 1",
       "rumble_enable_blue_SpecialPickup_Tornado takes 0 or 1, not \"1 1\""},
      {"rumble_enable_green_SpecialPickup_Tornado 1",
       "unknown command \"rumble_enable_green_SpecialPickup_Tornado\""},
      {"rumble_enable_blue_SpecialPickup_Rocket 1",
       "unknown command \"rumble_enable_blue_SpecialPickup_Rocket\""},
      {"rumble_enable_blue_Pickup_Tornado 1",
       "unknown command \"rumble_enable_blue_Pickup_Tornado\""},
      {"enable_blue_SpecialPickup_Tornado 1",
       "unknown command \"enable_blue_SpecialPickup_Tornado\""},
      {"rumble_enable_blue_SpecialPickup_Tornadoes 1",
       "unknown command \"rumble_enable_blue_SpecialPickup_Tornadoes\""},
      // A switch's name, one character that is no blank, 0 or 1.
      {"rumble_enable_blue_SpecialPickup_Tornadox1",
       "unknown command \"rumble_enable_blue_SpecialPickup_Tornadox1\""},
      {"rumble_enable_blue_SpecialPickup_Tornadox 1",
       "unknown command \"rumble_enable_blue_SpecialPickup_Tornadox\""},
      {"xrumble_enable_blue_SpecialPickup_Tornado 1",
       "unknown command \"xrumble_enable_blue_SpecialPickup_Tornado\""},
      {"rumble_enable_blue_SpecialPickup_Tornado\t1", ""},
  };
  for (const Case& c : cases) {
    // A new host for each case, so that no switch set by one case can affect another.
    korrin::Host host;
    // Stays empty when runCommand returns normally, which matches the "" of the cases that run.
    std::string refusal;
    try {
      host.runCommand(c.text);
    } catch (const korrin::HostError& error) {
      refusal = error.what();
    }
    EXPECT_EQ(refusal, c.refusal) << c.text;
  }

  korrin::Host host;
  host.runCommand("rumble_enable_orange_SpecialPickup_CarSpring 0");
  // CarSpring is at position 0. The same pickup of the other team must stay on, because each team
  // has its own switch.
  EXPECT_FALSE(host.pickupEnabled(Team::Orange, 0));
  EXPECT_TRUE(host.pickupEnabled(Team::Blue, 0));
  host.runCommand("rumble_enable_orange_SpecialPickup_CarSpring 1");
  EXPECT_TRUE(host.pickupEnabled(Team::Orange, 0));

  // A command given as a view into a longer text ends where the view ends,
  // whatever follows it: here a blank, which would make "...Tornado" of it.
  const std::string_view line = "rumble_enable_blue_SpecialPickup_Tornadox0 1";
  // Dropping the last two characters leaves a text that ends in "Tornadox0". Code that looked for
  // the separating blank by position, without regard to the view's end, could take the part before
  // it for a name.
  EXPECT_THROW(host.runCommand(line.substr(0, line.size() - 2)),
               korrin::HostError);
  EXPECT_TRUE(host.pickupEnabled(Team::Blue, kTornado));

  // Commands too short to be a switch, each from a copy of exactly its bytes
  // on the heap, so that a read outside the text is one Valgrind sees.
  for (const std::string_view text : {"", "1", " 1", "x1"}) {
    // For the empty text this allocates an array of no elements, from which not even one character
    // may be read.
    const auto copy = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    EXPECT_THROW(host.runCommand({copy.get(), text.size()}), korrin::HostError)
        << '"' << text << '"';
  }
  // The longest of the switch names, so a limit on length set too low would refuse it. The parser
  // takes the bare name only: with a value behind it, the text below is no switch.
  EXPECT_TRUE(korrin::parsePickupSwitch(
      "rumble_enable_orange_SpecialPickup_BallGrapplingHook"));
  EXPECT_FALSE(korrin::parsePickupSwitch(
      "rumble_enable_orange_SpecialPickup_BallGrapplingHook 1"));
}

// --- Hooks and events

TEST_F(SdkWrappers, PreHooksSeeTheGameBeforeTheEventAndPostHooksAfter) {
  host.newMatch();
  std::vector<std::string> seen;
  // Builds a hook that notes its label, the event and the orange score at that moment. The label
  // is captured by value because the parameter is gone when the hook runs; seen is captured by
  // reference and outlives the event.
  const auto record = [&](const char* which) {
    return [&, which](std::string eventName) {
      const ServerWrapper server = game().GetGameEventAsServer();
      seen.push_back(std::string(which) + " " + eventName + " " +
                     std::to_string(server.GetTeams().Get(1).GetScore()));
    };
  };
  // The post-hook is registered before the pre-hook, so the order found in seen cannot come from
  // the order of registration. The hook on the other event must not appear there at all.
  game().HookEventPost(std::string(korrin::kGoalReplayEvent), record("post"));
  game().HookEvent(std::string(korrin::kGoalReplayEvent), record("pre"));
  game().HookEvent(std::string(korrin::kMapLoadedEvent), record("map"));
  host.scoreGoal(Team::Orange);

  const std::string goal(korrin::kGoalReplayEvent);
  // The orange score is 0 when the pre-hook looks and 1 when the post-hook does, which places the
  // goal between the two.
  EXPECT_EQ(seen, (std::vector<std::string>{"pre " + goal + " 0",
                                            "post " + goal + " 1"}));
  ASSERT_EQ(host.hookRequests().size(), 3u);
  EXPECT_EQ(host.hookRequests()[0].source, "Plugin");
  EXPECT_EQ(host.hookRequests()[0].eventName, goal);
  EXPECT_TRUE(host.hookRequests()[0].post);
  EXPECT_FALSE(host.hookRequests()[1].post);
  EXPECT_EQ(host.hookRequests()[2].eventName, korrin::kMapLoadedEvent);
}

TEST_F(SdkWrappers, AFailingHookIsLoggedWithItsPluginAndTheOthersStillRun) {
  korrin::SessionHandles other = host.openSession("Other");
  int calls = 0;
  // The failing hooks are registered ahead of the counting one, so calls can reach 1 only if the
  // host goes on after each failure.
  game().HookEvent("event",
                   [](std::string) { throw std::runtime_error("boom"); });
  // An int has no what() to quote, so the host must catch it separately and log a fixed text in
  // its place.
  other.game->HookEvent("event", [](std::string) { throw 42; });
  game().HookEvent("event", [&](std::string) { ++calls; });
  host.raiseEvent("event");

  EXPECT_EQ(calls, 1);
  ASSERT_EQ(host.logLines().size(), 2u);
  EXPECT_EQ(host.logLines()[0].source, korrin::kHostSource);
  EXPECT_EQ(host.logLines()[0].text, "Plugin: hook for \"event\" failed: boom");
  EXPECT_EQ(host.logLines()[1].text,
            "Other: hook for \"event\" failed: an exception that is not a "
            "std::exception");
}

TEST_F(SdkWrappers, HooksAddedWhileHooksRunWaitForTheNextEvent) {
  int outer = 0;
  int inner = 0;
  // Every run of the outer hook adds one more inner hook. The first event adds one and calls none;
  // the second calls that one and adds another, which waits. Hence inner is 1 after two events,
  // not 2.
  game().HookEvent("event", [&](std::string) {
    ++outer;
    game().HookEvent("event", [&](std::string) { ++inner; });
  });
  host.raiseEvent("event");
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);
  host.raiseEvent("event");
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
}

// A dropped hook's slot keeps its old bytes: a loop that read one hook past
// the end would find that hook, with its short event name intact, and call
// it. The name is kept short so that it lives inside the slot itself.
TEST_F(SdkWrappers, DroppedHooksAreNeverCalledAndOthersStay) {
  korrin::SessionHandles other = host.openSession("Other");
  int mine = 0;
  int theirs = 0;
  game().HookEvent("short", [&](std::string) { ++mine; });
  // Registered last, so dropping it frees the slot just behind the hook that stays.
  other.game->HookEvent("short", [&](std::string) { ++theirs; });
  ASSERT_EQ(host.hookCount(), 2u);

  // Hooks are dropped by session: the other plugin's hook for the same event stays and must still
  // run.
  host.dropHooks(*other.session);
  EXPECT_EQ(host.hookCount(), 1u);
  host.raiseEvent("short");
  EXPECT_EQ(mine, 1);
  EXPECT_EQ(theirs, 0);

  host.dropHooks(*plugin.session);
  host.raiseEvent("short");
  EXPECT_EQ(mine, 1);
  EXPECT_EQ(host.hookCount(), 0u);
}

// --- The match as the host runs it

TEST_F(SdkWrappers, GoalsNeedARunningMatchThatHasNotEnded) {
  const auto refusal = [&](Team team) -> std::string {
    try {
      host.scoreGoal(team);
      return "";
    } catch (const korrin::HostError& error) {
      return error.what();
    }
  };
  EXPECT_EQ(refusal(Team::Blue), "no match is running");
  EXPECT_THROW(host.setScores(1, 1), korrin::HostError);

  host.loadMap("pitch");
  EXPECT_EQ(host.mapName(), "pitch");
  const std::uint64_t first = host.match()->serial;
  host.setScores(std::numeric_limits<std::int32_t>::max(), 4);
  EXPECT_EQ(refusal(Team::Blue), "the blue score cannot go higher");
  EXPECT_EQ(refusal(Team::Orange), "");
  EXPECT_EQ(host.match()->scores[1], 5);

  // A pre-hook that takes the match away: the goal scores nothing, and the
  // post-hooks still run.
  int postHooks = 0;
  game().HookEvent(std::string(korrin::kGoalReplayEvent),
                   [&](std::string) { host.removeMatch(); });
  game().HookEventPost(std::string(korrin::kGoalReplayEvent),
                       [&](std::string) { ++postHooks; });
  EXPECT_EQ(refusal(Team::Orange), "");
  EXPECT_FALSE(host.match());
  EXPECT_EQ(postHooks, 1);

  host.newMatch();
  EXPECT_NE(host.match()->serial, first);
  EXPECT_EQ(host.match()->scores, (std::array<std::int32_t, 2>{0, 0}));
  game().GetGameEventAsServer().EndGame();
  EXPECT_EQ(refusal(Team::Orange), "the match has ended; map starts a new one");
}

}  // namespace
