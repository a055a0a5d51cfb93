// The host's command and log sinks, which let a benchmark run a plugin without
// the host keeping a record that grows with every call.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sdk/host.h"

namespace {

constexpr const char* kCarSpringOff =
    "rumble_enable_blue_SpecialPickup_CarSpring 0";

class CountingListener : public korrin::HostListener {
 public:
  void onLog(const korrin::LogLine&) override { ++logs; }
  void onCommand(const korrin::CommandRecord&) override { ++commands; }
  int logs = 0;
  int commands = 0;
};

class HostSinks : public testing::Test {
 protected:
  void SetUp() override {
    host.setListener(&listener);
    host.setCommandSink([this](std::string&& text, bool flag) {
      sunkCommands.emplace_back(std::move(text), flag);
    });
    host.setLogSink(
        [this](std::string&& text) { sunkLines.push_back(std::move(text)); });
  }

  korrin::Host host;
  korrin::SessionHandles session = host.openSession("test");
  CountingListener listener;
  std::vector<std::pair<std::string, bool>> sunkCommands;
  std::vector<std::string> sunkLines;
};

TEST_F(HostSinks, TakeThePluginsTextsAndTheHostKeepsNothing) {
  session.console->executeCommand(kCarSpringOff, true);
  session.console->executeCommand("no_such_command 1", false);
  session.console->log("a line");

  ASSERT_EQ(sunkCommands.size(), 2u);
  EXPECT_EQ(sunkCommands[0].first, kCarSpringOff);
  EXPECT_TRUE(sunkCommands[0].second);
  EXPECT_EQ(sunkCommands[1].first, "no_such_command 1");
  EXPECT_FALSE(sunkCommands[1].second);
  ASSERT_EQ(sunkLines.size(), 1u);
  EXPECT_EQ(sunkLines[0], "a line");

  // Nothing recorded, nothing run (the unknown command raised no failure
  // line), nobody told.
  EXPECT_TRUE(host.commands().empty());
  EXPECT_TRUE(host.logLines().empty());
  EXPECT_TRUE(host.pickupEnabled(korrin::Team::Blue, 0));
  EXPECT_EQ(listener.commands, 0);
  EXPECT_EQ(listener.logs, 0);

  // The host's own lines do not go to the sink.
  host.hostLog("from the host");
  ASSERT_EQ(host.logLines().size(), 1u);
  EXPECT_EQ(host.logLines()[0].source, korrin::kHostSource);
  EXPECT_EQ(sunkLines.size(), 1u);
}

TEST_F(HostSinks, EmptySinksRestoreNormalHandling) {
  host.setCommandSink({});
  host.setLogSink({});
  session.console->executeCommand(kCarSpringOff, true);
  session.console->log("a line");

  EXPECT_TRUE(sunkCommands.empty());
  EXPECT_TRUE(sunkLines.empty());
  ASSERT_EQ(host.commands().size(), 1u);
  EXPECT_EQ(host.commands()[0].text, kCarSpringOff);
  EXPECT_FALSE(host.pickupEnabled(korrin::Team::Blue, 0));
  ASSERT_EQ(host.logLines().size(), 1u);
  EXPECT_EQ(host.logLines()[0].source, "test");
  EXPECT_EQ(host.logLines()[0].text, "a line");
  EXPECT_EQ(listener.commands, 1);
  EXPECT_EQ(listener.logs, 1);
}

// A host that records nothing still carries out every command a plugin sends,
// tells the listener of each before it takes effect (a front end shows what a
// plugin did from that alone), and logs a failed one.
class QuietListener : public korrin::HostListener {
 public:
  explicit QuietListener(const korrin::Host& host) : host_(host) {}
  void onLog(const korrin::LogLine& line) override { lines.push_back(line); }
  void onCommand(const korrin::CommandRecord& command) override {
    commands.push_back(command);
    carSpringWhenTold.push_back(
        host_.pickupEnabled(korrin::Team::Blue, kCarSpring));
  }

  static constexpr std::size_t kCarSpring = 0;
  std::vector<korrin::LogLine> lines;
  std::vector<korrin::CommandRecord> commands;
  std::vector<bool> carSpringWhenTold;

 private:
  const korrin::Host& host_;
};

TEST(HostListener, OfAHostThatRecordsNothingIsToldEveryCommandAndTheyRun) {
  korrin::Host host;
  QuietListener listener(host);
  host.setListener(&listener);
  host.setRecordLimit(0);
  korrin::SessionHandles session = host.openSession("quiet");

  session.console->executeCommand(kCarSpringOff, true);
  session.console->executeCommand("no_such_command 1", false);
  session.console->executeCommand(
      "rumble_enable_blue_SpecialPickup_CarSpring 1", false);

  EXPECT_TRUE(
      host.pickupEnabled(korrin::Team::Blue, QuietListener::kCarSpring));
  EXPECT_TRUE(host.commands().empty());
  ASSERT_EQ(listener.commands.size(), 3u);
  EXPECT_EQ(listener.commands[0].source, "quiet");
  EXPECT_EQ(listener.commands[0].text, kCarSpringOff);
  EXPECT_TRUE(listener.commands[0].log);
  EXPECT_EQ(listener.commands[1].text, "no_such_command 1");
  EXPECT_FALSE(listener.commands[2].log);
  // Told before each took effect: on, then off by the first.
  EXPECT_EQ(listener.carSpringWhenTold,
            (std::vector<bool>{true, false, false}));
  ASSERT_EQ(listener.lines.size(), 1u);
  EXPECT_EQ(listener.lines[0].source, korrin::kHostSource);
  EXPECT_EQ(listener.lines[0].text,
            "quiet: unknown command \"no_such_command\"");
  host.setListener(nullptr);
}

}  // namespace
