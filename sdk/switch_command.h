// The host's reading of the command plugins send by the thousand, a pickup
// switch set to 0 or 1, and the one-step lookup of a switch by its name that
// it shares with parsePickupSwitch. Private to pluginsdk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/game.h"
#include "sdk/pickups.h"
#include "sdk/text.h"

// pluginsdk exports every symbol of default visibility; these it keeps to
// itself, so that the host reaches them directly rather than through the PLT.
#if defined(__GNUC__) && !defined(_WIN32)
#define KORRIN_SDK_PRIVATE __attribute__((visibility("hidden")))
#else
#define KORRIN_SDK_PRIVATE
#endif

namespace korrin {

namespace switch_lookup {

inline constexpr std::string_view kPrefix = "rumble_enable_";
inline constexpr std::string_view kInfix = "_SpecialPickup_";

// Plugins send pickup switches by the thousand, so a switch is found in one
// step and one comparison: the team's first letter and the pickup's length
// and one of its letters pick the one switch the text can be, and the text is
// compared with that switch's whole name once.
inline constexpr std::size_t kSlots = 32;
inline constexpr std::size_t kLetter = 4;  // within the shortest pickup's name

constexpr std::size_t slotOf(std::string_view pickup) {
  return (pickup.size() * 3 + static_cast<unsigned char>(pickup[kLetter])) %
         kSlots;
}

// What findSwitch gives for a text that names no switch.
inline constexpr std::uint8_t kNoPickup = 0xff;

// Not inline: a copy in each file that reads it is read directly, where the
// library's one exported copy would be read through the GOT. A slot that no
// pickup's name leads to holds pickup 0, whose whole name the text then fails
// to match like any other.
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
  SwitchNames();

  std::array<std::array<std::string, kSpecialPickups.size()>, 2> names;
  // Where the pickup's name starts in a name of each team.
  std::array<std::size_t, 2> pickupAt;
  char blueLetter = teamName(Team::Blue)[0];
};

// Made when the library is loaded (in pickups.cpp), so that no call pays for
// a guard: nothing parses a switch before then, and pickupSwitchName and
// teamName need nothing made before them.
KORRIN_SDK_PRIVATE extern const SwitchNames kSwitchNames;

// A team by index and a pickup, kNoPickup where the text names no switch.
struct FoundSwitch {
  std::size_t team;
  std::uint8_t pickup;
};

// The switch that `name` names exactly. Inline, so that a switch is found in
// registers: no call and no optional in memory.
inline FoundSwitch findSwitch(std::string_view name) {
  const SwitchNames& known = kSwitchNames;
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
  // Not substr: GCC calls that out of line, and the size is checked above.
  const std::uint8_t pickup = kPickupAt[slotOf(
      std::string_view(name.data() + pickupAt, name.size() - pickupAt))];
  if (!sameText(known.names[t][pickup], name)) {
    return {t, kNoPickup};
  }
  return {t, pickup};
}

}  // namespace switch_lookup

// Where `command` is exactly a switch's name, one blank and 0 or 1
// ("rumble_enable_blue_SpecialPickup_Tornado 1"), sets that switch in `state`
// and returns true. Any other text, blanks around it included, changes
// nothing and returns false: the host's general reading of a command takes it.
// Inline: the host runs it for every command a plugin sends.
inline bool runSwitchCommand(std::string_view command, PickupState& state) {
  // "NAME 0" or "NAME 1": the value is the last byte, after one blank.
  const std::size_t size = command.size();
  if (size < 2 || command[size - 2] != ' ' ||
      (command[size - 1] != '0' && command[size - 1] != '1')) {
    return false;
  }
  const switch_lookup::FoundSwitch found =
      switch_lookup::findSwitch(std::string_view(command.data(), size - 2));
  if (found.pickup == switch_lookup::kNoPickup) {
    return false;
  }
  state[found.team][found.pickup] = command[size - 1] == '1';
  return true;
}

}  // namespace korrin
