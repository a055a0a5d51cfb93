// What one plugin holds of the host: its console manager and game handle, and
// the host's record of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"

namespace korrin {

class Host;

// The host's side of one plugin's handles. The host owns it; the handles refer
// to it, so it outlives them.
struct PluginSession {
  Host* host;
  std::uint64_t id;
  std::string name;
  std::weak_ptr<CVarManagerWrapper> console;
  std::weak_ptr<GameWrapper> game;
  // How many owners the console manager still had when the game handle was
  // released, or -1 while it is alive. A plugin object releases its game
  // handle first, so this tells whether other references (the module's own
  // copy) were already gone when the object was destroyed.
  long consoleOwnersAtGameRelease = -1;
};

// What Host::openSession hands out: the record, and the only strong
// references to the two handles, for the plugin to take over.
struct SessionHandles {
  PluginSession* session;
  std::shared_ptr<CVarManagerWrapper> console;
  std::shared_ptr<GameWrapper> game;
};

}  // namespace korrin
