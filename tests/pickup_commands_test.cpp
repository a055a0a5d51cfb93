// The team pickup commands, run against a real Host, and the orange buffer.
#include "ladder/pickup_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "ladder/pickup_order.h"
#include "sdk/host.h"

namespace {

class PickupCommands : public testing::Test {
 protected:
  void SetUp() override {
    gPickupOrder = initialPickupOrder();
    gOrangeCommand.clear();
  }

  const korrin::CommandRecord& lastCommand() const {
    return host.commands().back();
  }

  korrin::Host host;
  korrin::SessionHandles session = host.openSession("test");
  CVarManagerWrapper& console = *session.console;
};

TEST_F(PickupCommands, BlueCommandIsTheEntryAndTheValue) {
  gOrangeCommand = "left alone";
  setBluePickup(console, 0, kPickupOn);
  EXPECT_EQ(lastCommand().text, "rumble_enable_blue_SpecialPickup_CarSpring 1");
  EXPECT_EQ(lastCommand().text.size(), 44u);
  EXPECT_TRUE(lastCommand().log);
  EXPECT_EQ(gOrangeCommand, "left alone");
}

TEST_F(PickupCommands, OrangeCommandReplacesBlueAndKeepsThePrefixBuffered) {
  setOrangePickup(console, 0, kPickupOn);
  EXPECT_EQ(lastCommand().text,
            "rumble_enable_orange_SpecialPickup_CarSpring 1");
  EXPECT_EQ(lastCommand().text.size(), 46u);
  EXPECT_TRUE(lastCommand().log);
  EXPECT_EQ(gOrangeCommand, "rumble_enable_orange_SpecialPickup_CarSpring ");

  setOrangePickup(console, 0, kPickupOff);
  EXPECT_EQ(lastCommand().text,
            "rumble_enable_orange_SpecialPickup_CarSpring 0");
  EXPECT_EQ(gOrangeCommand.size(), 45u);
}

TEST_F(PickupCommands, ALongerPreviousPrefixDoesNotLeakIntoTheNext) {
  setOrangePickup(console, 3, kPickupOn);  // BallGrapplingHook, 53 characters
  EXPECT_EQ(gOrangeCommand.size(), 53u);
  setOrangePickup(console, 1, kPickupOff);  // Swapper, 43 characters
  EXPECT_EQ(lastCommand().text, "rumble_enable_orange_SpecialPickup_Swapper 0");
  EXPECT_EQ(gOrangeCommand, "rumble_enable_orange_SpecialPickup_Swapper ");
}

TEST_F(PickupCommands, EveryPositionOfBothTeamsIsAHostPickupCommand) {
  for (std::size_t p = 0; p < kLadderSize; ++p) {
    const std::string name = std::string(korrin::kSpecialPickups[p]);
    setBluePickup(console, p, kPickupOff);
    EXPECT_EQ(lastCommand().text,
              "rumble_enable_blue_SpecialPickup_" + name + " 0");
    EXPECT_EQ(lastCommand().text.size(), gPickupOrder[p].size() + 1);
    setOrangePickup(console, p, kPickupOff);
    EXPECT_EQ(lastCommand().text,
              "rumble_enable_orange_SpecialPickup_" + name + " 0");
    EXPECT_EQ(lastCommand().text.size(), gPickupOrder[p].size() + 3);
    // The host understood both: each switched its team's pickup off.
    EXPECT_FALSE(host.pickupEnabled(korrin::Team::Blue, p)) << name;
    EXPECT_FALSE(host.pickupEnabled(korrin::Team::Orange, p)) << name;
  }
  EXPECT_TRUE(host.logLines().empty()) << host.logLines().front().text;
}

}  // namespace
