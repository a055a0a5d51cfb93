// The module's two global handles. With gPickupOrder and gOrangeCommand they
// are defined together in plugin_module.cpp, in the order that fixes their
// teardown at module unload.
#pragma once

#include <memory>

#include "host/korrin_plugin.h"

// Owns the one plugin object as the host sees it; empty until getPlugin and
// again after deleteMe.
extern std::shared_ptr<Korrin::Plugin::KorrinPlugin> gPluginInstance;

// The module's own reference to the host's console manager, taken by every
// onLoad and held until the module is unloaded. The handlers do not use it.
extern std::shared_ptr<CVarManagerWrapper> gConsoleManager;
