// The pickup switches' names: the one parser and the one builder agree on
// every switch, and nothing near a name passes for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "sdk/host.h"
#include "sdk/pickups.h"

namespace {

using korrin::PickupSwitch;
using korrin::Team;

TEST(PickupSwitches, EveryNameParsesBackToItsSwitch) {
  std::set<std::string> names;
  for (const Team team : {Team::Blue, Team::Orange}) {
    for (std::size_t pickup = 0; pickup < korrin::kSpecialPickups.size();
         ++pickup) {
      const PickupSwitch which{team, pickup};
      const std::string name = korrin::pickupSwitchName(which);
      EXPECT_EQ(korrin::parsePickupSwitch(name), which) << name;
      names.insert(name);
    }
  }
  EXPECT_EQ(names.size(), 22u);
  EXPECT_EQ(korrin::pickupSwitchName({Team::Orange, 3}),
            "rumble_enable_orange_SpecialPickup_BallGrapplingHook");
}

TEST(PickupSwitches, NearMissesAreNoSwitch) {
  for (const std::string_view name : {
           "",
           "rumble_enable_",
           "rumble_enable_blue",
           "rumble_enable_blue_SpecialPick",
           "rumble_enable_orange_SpecialPicku",
           "rumble_enable_blue_SpecialPickup_",
           "rumble_enable_green_SpecialPickup_Tornado",
           "rumble_enable_Blue_SpecialPickup_Tornado",
           "rumble_enable_blue_SpecialPickup_tornado",
           "rumble_enable_blue_Pickup_Tornado",
           "rumble_enable_blue_SpecialPickup_Tornado ",
           " rumble_enable_blue_SpecialPickup_Tornado",
           "rumble_enable_blue_SpecialPickup_TornadoX",
           // A pickup's name with a letter changed or cut short.
           "rumble_enable_blue_SpecialPickup_TornaXo",
           "rumble_enable_blue_SpecialPickup_Torn",
           "rumble_enable_blueorange_SpecialPickup_Tornado",
           "xrumble_enable_blue_SpecialPickup_Tornado",
       }) {
    // Parsed from a copy of exactly its bytes on the heap, so that a read
    // past the end of the name is one Valgrind's run of these tests sees.
    const auto copy = std::make_unique<char[]>(name.size());
    std::copy(name.begin(), name.end(), copy.get());
    EXPECT_FALSE(korrin::parsePickupSwitch({copy.get(), name.size()}))
        << '"' << name << '"';
  }
}

TEST(PickupSwitches, TheHostTakesAParsedSwitchAndItsValue) {
  korrin::Host host;
  const PickupSwitch tornado{Team::Blue, 10};
  host.setPickupSwitch(tornado, "0");
  EXPECT_FALSE(host.pickupEnabled(tornado));
  EXPECT_TRUE(host.pickupEnabled(Team::Orange, 10));
  for (const std::string_view value : {"", "2", " 1", "1 ", "true"}) {
    try {
      host.setPickupSwitch(tornado, value);
      ADD_FAILURE() << "took \"" << value << '"';
    } catch (const korrin::HostError& error) {
      EXPECT_EQ(std::string(error.what()),
                "rumble_enable_blue_SpecialPickup_Tornado takes 0 or 1, not "
                "\"" +
                    std::string(value) + "\"");
    }
    EXPECT_FALSE(host.pickupEnabled(tornado)) << value;
  }
  host.setPickupSwitch(tornado, "1");
  EXPECT_TRUE(host.pickupEnabled(tornado));
}

}  // namespace
