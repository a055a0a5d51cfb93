// The module's entry points: the registration record, the factory and the
// teardown, and the module globals.
#include <memory>
#include <string>
#include <utility>

#include "host/korrin_plugin.h"
#include "ladder/pickup_commands.h"
#include "ladder/pickup_order.h"
#include "plugin/module_globals.h"
#include "plugin/pick_ladder.h"
#include "plugin/version.h"

// All four globals live in this one file because their teardown order matters
// and C++ fixes it only within a translation unit: they are destroyed in the
// reverse of this order. The ladder and the orange buffer go first, then the
// module's console-manager reference, and last the plugin handle, so that an
// object the host never tore down is destroyed after gConsoleManager has let
// go.
std::shared_ptr<Korrin::Plugin::KorrinPlugin> gPluginInstance;
std::shared_ptr<CVarManagerWrapper> gConsoleManager;
std::string gOrangeCommand;
PickupOrder gPickupOrder = initialPickupOrder();

extern "C" {

KORRIN_PLUGIN_API std::shared_ptr<Korrin::Plugin::KorrinPlugin>* getPlugin();
KORRIN_PLUGIN_API void deleteMe();

KORRIN_PLUGIN_API extern const PluginExportRecord exports;
const PluginExportRecord exports = {
    .interfaceVersion = kKorrinInterfaceVersion,
    .reserved0 = 0,
    .sourcePath = __FILE__,
    .className = "PickLadder",
    .displayName = PICKLADDER_DESCRIPTION,
    .versionText = PICKLADDER_VERSION_TEXT,
    .typeFlags = 1,
    .reserved1 = 0,
    .pluginFactory = &getPlugin,
    .pluginTeardown = &deleteMe,
};

std::shared_ptr<Korrin::Plugin::KorrinPlugin>* getPlugin() {
  if (!gPluginInstance) {
    gPluginInstance = std::make_shared<PickLadder>();
  }
  return &gPluginInstance;
}

void deleteMe() {
  // Emptied first, released after: the object's destruction, if this was the
  // last reference, runs with gPluginInstance already empty.
  std::shared_ptr<Korrin::Plugin::KorrinPlugin> released =
      std::move(gPluginInstance);
}

}  // extern "C"
