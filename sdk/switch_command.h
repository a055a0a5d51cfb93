// The host's reading of the command plugins send by the thousand, a pickup
// switch set to 0 or 1. Private to pluginsdk.
#pragma once

#include <string_view>

#include "sdk/pickups.h"

// pluginsdk exports every symbol of default visibility; this one it keeps to
// itself, so that the host calls it directly rather than through the PLT.
#if defined(__GNUC__) && !defined(_WIN32)
#define KORRIN_SDK_PRIVATE __attribute__((visibility("hidden")))
#else
#define KORRIN_SDK_PRIVATE
#endif

namespace korrin {

// Where `command` is exactly a switch's name, one blank and 0 or 1
// ("rumble_enable_blue_SpecialPickup_Tornado 1"), sets that switch in `state`
// and returns true. Any other text, blanks around it included, changes
// nothing and returns false: the host's general reading of a command takes it.
KORRIN_SDK_PRIVATE bool runSwitchCommand(std::string_view command,
                                         PickupState& state);

}  // namespace korrin
