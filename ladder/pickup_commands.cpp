#include "ladder/pickup_commands.h"

#include <utility>

#include "host/cvar_manager_wrapper.h"
#include "ladder/pickup_order.h"

namespace {

// The host takes the text by value: building it at its final size and moving it
// in costs one allocation per command, the one the host keeps.
void runWithValue(CVarManagerWrapper& console, std::string_view prefix,
                  std::string_view value) {
  std::string command;
  command.reserve(prefix.size() + value.size());
  command.append(prefix).append(value);
  console.executeCommand(std::move(command), true);
}

}  // namespace

void setBluePickup(CVarManagerWrapper& console, std::size_t position,
                   std::string_view value) {
  runWithValue(console, gPickupOrder[position], value);
}

void setOrangePickup(CVarManagerWrapper& console, std::size_t position,
                     std::string_view value) {
  gOrangeCommand.assign(gPickupOrder[position]);
  // Fixed arguments: the four characters "blue" become the six of "orange".
  gOrangeCommand.replace(kTeamNameOffset, 4, "orange");
  runWithValue(console, gOrangeCommand, value);
}
