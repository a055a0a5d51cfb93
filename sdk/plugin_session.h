// What one plugin holds of the host: its console manager and game handle, and
// the host's record of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"

namespace korrin {

class Host;

// The host's side of one plugin's handles. The host owns it while it lasts;
// the handles refer to it. A plugin may keep a handle past its host (in a
// global of a module the system never unmaps, destroyed at exit): then the
// host leaves the session to its remaining handles, sets `host` to null, and
// the last of them to go deletes it. A handle whose host has gone does
// nothing and reads as null.
struct PluginSession {
  Host* host;  // null once the host has gone
  std::uint64_t id;
  std::string name;
  // The console manager and game handle of this session still alive.
  int liveHandles = 0;
  // Set when the plugin is being unloaded (Host::closeHooks): from then on
  // the host refuses its hook requests, which would outlive its module.
  bool hooksClosed = false;
  // The hooks the session has, and whether the host has said it refuses
  // more (Host::kHookLimit).
  std::size_t hooks = 0;
  bool hookLimitSaid = false;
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
