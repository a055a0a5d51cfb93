#include "sdk/pickups.h"

#include <array>
#include <cstdint>

namespace korrin {

namespace {

constexpr std::string_view kPrefix = "rumble_enable_";
constexpr std::string_view kInfix = "_SpecialPickup_";

// Plugins send pickup switches by the thousand, so a switch is found in one
// step and one comparison: the team's first letter and the pickup's length
// and one of its letters pick the one switch the text can be, and the text is
// compared with that switch's whole name once.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kLetter = 4;  // within the shortest pickup's name

constexpr std::size_t slotOf(std::string_view pickup) {
  return (pickup.size() * 3 + static_cast<unsigned char>(pickup[kLetter])) %
         kSlots;
}

// A slot that no pickup's name leads to holds pickup 0, whose whole name the
// text then fails to match like any other.
constexpr std::array<std::uint8_t, kSlots> kPickupAt = [] {
  std::array<std::uint8_t, kSlots> slots{};
  for (std::size_t i = 0; i < kSpecialPickups.size(); ++i) {
    slots[slotOf(kSpecialPickups[i])] = static_cast<std::uint8_t>(i);
  }
  return slots;
}();

constexpr bool everyPickupHasItsOwnSlot() {
  for (std::size_t i = 0; i < kSpecialPickups.size(); ++i) {
    if (kSpecialPickups[i].size() <= kLetter ||
        kPickupAt[slotOf(kSpecialPickups[i])] != i) {
      return false;
    }
  }
  return true;
}
static_assert(everyPickupHasItsOwnSlot(),
              "two pickups share a slot: change the slot formula");

// Every switch's whole name, made once by pickupSwitchName.
struct SwitchNames {
  std::array<std::array<std::string, kSpecialPickups.size()>, 2> names;
  // Where the pickup's name starts in a name of each team.
  std::array<std::size_t, 2> pickupAt;
  char blueLetter = teamName(Team::Blue)[0];

  SwitchNames() {
    for (const Team team : {Team::Blue, Team::Orange}) {
      const auto t = static_cast<std::size_t>(team);
      for (std::size_t pickup = 0; pickup < kSpecialPickups.size(); ++pickup) {
        names[t][pickup] = pickupSwitchName({team, pickup});
      }
      pickupAt[t] = names[t][0].size() - kSpecialPickups[0].size();
    }
  }
};

// Made when the library is loaded, so that no call pays for a guard: nothing
// parses a switch before then, and pickupSwitchName and teamName need nothing
// made before them.
const SwitchNames kKnown;

}  // namespace

std::optional<PickupSwitch> parsePickupSwitch(std::string_view name) {
  const SwitchNames& known = kKnown;
  // The team's name follows the prefix; its first letter tells the team the
  // text can name, and the whole comparison below whether it does.
  const std::size_t teamAt = kPrefix.size();
  if (name.size() <= teamAt) {
    return std::nullopt;
  }
  const Team team =
      name[teamAt] == known.blueLetter ? Team::Blue : Team::Orange;
  const auto t = static_cast<std::size_t>(team);
  const std::size_t pickupAt = known.pickupAt[t];
  if (name.size() <= pickupAt + kLetter) {
    return std::nullopt;
  }
  const std::uint8_t pickup = kPickupAt[slotOf(name.substr(pickupAt))];
  if (std::string_view(known.names[t][pickup]) != name) {
    return std::nullopt;
  }
  return PickupSwitch{team, pickup};
}

std::string pickupSwitchName(PickupSwitch which) {
  std::string name(kPrefix);
  name += teamName(which.team);
  name += kInfix;
  name += kSpecialPickups[which.pickup];
  return name;
}

}  // namespace korrin
