// The exported members of the plugin base class. They are compiled into the
// plugin module, which is where the host expects to find them.
#include "host/korrin_plugin.h"

#include <utility>

namespace Korrin::Plugin {

KorrinPlugin::KorrinPlugin() = default;
KorrinPlugin::KorrinPlugin(const KorrinPlugin& other) = default;
KorrinPlugin::KorrinPlugin(KorrinPlugin&& other) noexcept = default;
// Member-wise in declaration order: consoleManager, then gameHandle.
KorrinPlugin& KorrinPlugin::operator=(const KorrinPlugin& other) = default;
KorrinPlugin& KorrinPlugin::operator=(KorrinPlugin&& other) noexcept = default;
// Members are destroyed in reverse order: gameHandle, then consoleManager.
KorrinPlugin::~KorrinPlugin() = default;

void KorrinPlugin::onLoad() {}
void KorrinPlugin::onUnload() {}

}  // namespace Korrin::Plugin
