// The host's own pickup switches: one console command for each team and
// special pickup, "rumble_enable_<team>_SpecialPickup_<Pickup>", that takes 0
// or 1. This file is the one place that knows how such a name is spelt; the
// host parses what plugins send with it, and the console recognises,
// completes and shows switches with it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/sdk_export.h"
#include "sdk/game.h"

namespace korrin {

// One switch: a team and a pickup, by its index in kSpecialPickups.
struct PickupSwitch {
  Team team;
  std::size_t pickup;

  bool operator==(const PickupSwitch&) const = default;
};

// Every switch's state, on or off: by team, then by the pickup's index in
// kSpecialPickups.
using PickupState = std::array<std::array<bool, kSpecialPickups.size()>, 2>;

// The switch that `name` names exactly (no blanks around it, the case as
// above), or nullopt for any other text.
KORRIN_SDK_API std::optional<PickupSwitch> parsePickupSwitch(
    std::string_view name);

// The name of the switch, "rumble_enable_blue_SpecialPickup_Tornado".
// REQUIRES: which.pickup < kSpecialPickups.size().
KORRIN_SDK_API std::string pickupSwitchName(PickupSwitch which);

}  // namespace korrin
