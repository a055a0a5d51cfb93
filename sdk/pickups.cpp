/*
 * Converts between pickup switches and their command names. pickupSwitchName builds a name from
 * its parts; the constructor stores every such name in a table at start-up, and parsePickupSwitch
 * turns what findSwitch reports into a switch or nullopt.
 */
#include "sdk/pickups.h"

#include <array>
#include <cstdint>

#include "sdk/switch_command.h"

namespace korrin {

namespace switch_lookup {

const SwitchNames kSwitchNames;

SwitchNames::SwitchNames() {
  for (const Team team : {Team::Blue, Team::Orange}) {
    const auto t = static_cast<std::size_t>(team);
    for (std::size_t pickup = 0; pickup < kSpecialPickups.size(); ++pickup) {
      names[t][pickup] = pickupSwitchName({team, pickup});
    }
    // Where the pickup part begins: the full length less the pickup's own. One offset serves the
    // whole team, since everything before that part is the same.
    pickupAt[t] = names[t][0].size() - kSpecialPickups[0].size();
  }
}

}  // namespace switch_lookup

std::optional<PickupSwitch> parsePickupSwitch(std::string_view name) {
  const switch_lookup::FoundSwitch found = switch_lookup::findSwitch(name);
  if (found.pickup == switch_lookup::kNoPickup) {
    return std::nullopt;
  }
  return PickupSwitch{static_cast<Team>(found.team), found.pickup};
}

std::string pickupSwitchName(PickupSwitch which) {
  std::string name(switch_lookup::kPrefix);
  name += teamName(which.team);
  name += switch_lookup::kInfix;
  name += kSpecialPickups[which.pickup];
  return name;
}

}  // namespace korrin
