// The host's pickup switches: how a switch's name is spelt and read, and the
// host's console command that sets one, which every command of a plugin and
// every switch the console sets goes through.
#include "sdk/pickups.h"

#include <algorithm>
#include <array>

#include "sdk/host.h"
#include "sdk/text.h"

namespace korrin {

namespace {

using SwitchNames =
    std::array<std::array<std::string, kSpecialPickups.size()>, 2>;

std::string nameOf(PickupSwitch which) {
  std::string name = "rumble_enable_";
  name += teamName(which.team);
  name += "_SpecialPickup_";
  name += kSpecialPickups[which.pickup];
  return name;
}

// Every switch's name, by team and pickup, made on first use.
const SwitchNames& switchNames() {
  static const SwitchNames names = [] {
    SwitchNames all;
    for (const Team team : {Team::Blue, Team::Orange}) {
      for (std::size_t pickup = 0; pickup < kSpecialPickups.size(); ++pickup) {
        all[static_cast<std::size_t>(team)][pickup] = nameOf({team, pickup});
      }
    }
    return all;
  }();
  return names;
}

const std::string& nameRef(PickupSwitch which) {
  return switchNames()[static_cast<std::size_t>(which.team)][which.pickup];
}

}  // namespace

std::optional<PickupSwitch> parsePickupSwitch(std::string_view name) {
  const SwitchNames& names = switchNames();
  for (const Team team : {Team::Blue, Team::Orange}) {
    for (std::size_t pickup = 0; pickup < kSpecialPickups.size(); ++pickup) {
      if (names[static_cast<std::size_t>(team)][pickup] == name) {
        return PickupSwitch{team, pickup};
      }
    }
  }
  return std::nullopt;
}

std::string pickupSwitchName(PickupSwitch which) { return nameRef(which); }

bool parseSwitchValue(std::string_view name, std::string_view value) {
  if (value != "0" && value != "1") {
    throw HostError(std::string(name) + " takes 0 or 1, not " +
                    inQuotes(value));
  }
  return value == "1";
}

void Host::runCommand(std::string_view text) {
  // The name runs to the first blank, the value is the rest.
  text = trim(text);
  const auto blank = std::find_if(text.begin(), text.end(), isBlank);
  const std::string_view name(text.begin(), blank);
  const std::string_view value = trim(std::string_view(blank, text.end()));
  const std::optional<PickupSwitch> which = parsePickupSwitch(name);
  if (!which) {
    throw HostError("unknown command " + inQuotes(name));
  }
  setPickupSwitch(*which, value);
}

void Host::setPickupSwitch(PickupSwitch which, std::string_view value) {
  pickups_[static_cast<std::size_t>(which.team)][which.pickup] =
      parseSwitchValue(nameRef(which), value);
}

}  // namespace korrin
