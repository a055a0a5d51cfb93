#include "sdk/pickups.h"

#include <array>
#include <cstdint>

#include "sdk/switch_command.h"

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

constexpr std::uint8_t kNoPickup = 0xff;

constexpr std::array<std::uint8_t, kSlots> kPickupAt = [] {
  std::array<std::uint8_t, kSlots> slots{};
  slots.fill(kNoPickup);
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

// The switch that `name` names exactly, or one whose pickup is kNoPickup.
// Inline in both callers below: the host's commands pass here by the
// thousand, and a switch found in registers costs no optional in memory.
struct FoundSwitch {
  std::size_t team;
  std::uint8_t pickup;
};

inline FoundSwitch findSwitch(std::string_view name) {
  const SwitchNames& known = kKnown;
  // The team's name follows the prefix; its first letter tells the team the
  // text can name, and the whole comparison below whether it does.
  const std::size_t teamAt = kPrefix.size();
  if (name.size() <= teamAt) {
    return {0, kNoPickup};
  }
  const std::size_t t = name[teamAt] == known.blueLetter
                            ? static_cast<std::size_t>(Team::Blue)
                            : static_cast<std::size_t>(Team::Orange);
  const std::size_t pickupAt = known.pickupAt[t];
  if (name.size() <= pickupAt + kLetter) {
    return {t, kNoPickup};
  }
  const std::uint8_t pickup = kPickupAt[slotOf(name.substr(pickupAt))];
  if (pickup == kNoPickup || std::string_view(known.names[t][pickup]) != name) {
    return {t, kNoPickup};
  }
  return {t, pickup};
}

}  // namespace

std::optional<PickupSwitch> parsePickupSwitch(std::string_view name) {
  const FoundSwitch found = findSwitch(name);
  if (found.pickup == kNoPickup) {
    return std::nullopt;
  }
  return PickupSwitch{static_cast<Team>(found.team), found.pickup};
}

bool runSwitchCommand(std::string_view command, PickupState& state) {
  // "NAME 0" or "NAME 1": the value is the last byte, after one blank.
  const std::size_t size = command.size();
  if (size < 2 || command[size - 2] != ' ' ||
      (command[size - 1] != '0' && command[size - 1] != '1')) {
    return false;
  }
  const FoundSwitch found = findSwitch(command.substr(0, size - 2));
  if (found.pickup == kNoPickup) {
    return false;
  }
  state[found.team][found.pickup] = command[size - 1] == '1';
  return true;
}

std::string pickupSwitchName(PickupSwitch which) {
  std::string name(kPrefix);
  name += teamName(which.team);
  name += kInfix;
  name += kSpecialPickups[which.pickup];
  return name;
}

}  // namespace korrin
