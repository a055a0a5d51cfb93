#include "sdk/pickups.h"

#include <algorithm>

namespace korrin {

namespace {

constexpr std::string_view kPrefix = "rumble_enable_";
constexpr std::string_view kInfix = "_SpecialPickup_";

}  // namespace

std::optional<PickupSwitch> parsePickupSwitch(std::string_view name) {
  // Plugins send these by the thousand: each part is taken off the front
  // once, with no text built on the way.
  if (!name.starts_with(kPrefix)) {
    return std::nullopt;
  }
  name.remove_prefix(kPrefix.size());
  Team team;
  if (name.starts_with(teamName(Team::Blue))) {
    team = Team::Blue;
  } else if (name.starts_with(teamName(Team::Orange))) {
    team = Team::Orange;
  } else {
    return std::nullopt;
  }
  name.remove_prefix(teamName(team).size());
  if (!name.starts_with(kInfix)) {
    return std::nullopt;
  }
  name.remove_prefix(kInfix.size());
  const auto found =
      std::find(kSpecialPickups.begin(), kSpecialPickups.end(), name);
  if (found == kSpecialPickups.end()) {
    return std::nullopt;
  }
  return PickupSwitch{
      team, static_cast<std::size_t>(found - kSpecialPickups.begin())};
}

std::string pickupSwitchName(PickupSwitch which) {
  std::string name(kPrefix);
  name += teamName(which.team);
  name += kInfix;
  name += kSpecialPickups[which.pickup];
  return name;
}

}  // namespace korrin
