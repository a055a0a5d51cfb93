// Team pickup commands: the host console commands that switch one pickup on or
// off for one team. A command is a ladder entry (blue) or its orange form,
// followed by the value "1" (on) or "0" (off).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CVarManagerWrapper;

inline constexpr std::string_view kPickupOn = "1";
inline constexpr std::string_view kPickupOff = "0";

// The orange prefix of the most recent orange command, without its value.
// Every orange command overwrites it before using it, so nothing relies on what
// it holds between calls. It keeps its storage, so once it has grown to the
// longest prefix it allocates no more. Defined beside the other module globals.
extern std::string gOrangeCommand;

// Runs the blue command for the entry at `position` of gPickupOrder.
// REQUIRES: position <= 10; value is kPickupOn or kPickupOff.
// Does not touch gOrangeCommand.
void setBluePickup(CVarManagerWrapper& console, std::size_t position,
                   std::string_view value);

// Builds the orange prefix of the entry at `position` in gOrangeCommand ("blue"
// at offsets 14 to 17 becomes "orange") and runs it with `value` appended.
// REQUIRES: as for setBluePickup.
void setOrangePickup(CVarManagerWrapper& console, std::size_t position,
                     std::string_view value);
