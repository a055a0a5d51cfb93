// The host against plugins that misbehave in ways it must outlive: hooks asked
// for while the plugin is being unloaded, and a console manager kept past the
// host (fixtures/unruly.cpp).
#include <gtest/gtest.h>

#include <string>

#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace {

// Hooks asked for in onUnload would call into the module once it is closed:
// the host refuses them, says so naming the plugin, and the next map load
// calls nothing of the plugin.
TEST(UnrulyPlugins, HooksAskedForDuringUnloadAreRefused) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  loader.load(UNRULY_HOOK_IN_UNLOAD_MODULE);
  loader.unload("HookInUnload");
  EXPECT_EQ(host.hookCount(), 0u);
  EXPECT_TRUE(host.hookRequests().empty());
  ASSERT_EQ(host.logLines().size(), 2u);
  EXPECT_EQ(host.logLines()[0].source, korrin::kHostSource);
  EXPECT_EQ(host.logLines()[0].text,
            "HookInUnload: HookEvent for \"" +
                std::string(korrin::kMapLoadedEvent) +
                "\" refused: the plugin is being unloaded");
  EXPECT_EQ(host.logLines()[1].text,
            "HookInUnload: HookEventPost for \"" +
                std::string(korrin::kGoalReplayEvent) +
                "\" refused: the plugin is being unloaded");
  host.loadMap("after unload");
  host.scoreGoal(korrin::Team::Blue);
  EXPECT_EQ(host.logLines().size(), 2u);

  // Loaded again it is a new plugin whose hooks are taken as ever.
  loader.load(UNRULY_HOOK_IN_UNLOAD_MODULE);
  EXPECT_EQ(host.sessionCount(), 2u);
}

// A console manager the plugin keeps in a global is used and released after
// its host and session are gone, as a module the system loader keeps mapped
// does at exit. It does nothing then; the sanitizers and Valgrind see any
// access to what the host freed.
TEST(UnrulyPlugins, AConsoleManagerKeptPastTheHostIsSafeToUseAndRelease) {
  // Kept open here, so that the module and its global outlive the host
  // wherever the system loader would unmap it.
  const korrin::Module module =
      korrin::Module::open(UNRULY_KEEP_CONSOLE_MODULE);
  const auto use =
      reinterpret_cast<void (*)()>(module.symbol("useKeptConsole"));
  const auto release =
      reinterpret_cast<void (*)()>(module.symbol("releaseKeptConsole"));
  ASSERT_NE(use, nullptr);
  ASSERT_NE(release, nullptr);
  {
    korrin::Host host;
    korrin::PluginLoader loader(host);
    loader.load(UNRULY_KEEP_CONSOLE_MODULE);
    loader.unload("KeepConsole");
    // The session lives on while the handle does: still one in use.
    EXPECT_EQ(host.sessionCount(), 1u);
    const std::size_t lines = host.logLines().size();
    use();  // a line, and a command the host does not know
    ASSERT_EQ(host.logLines().size(), lines + 2);
    EXPECT_EQ(host.logLines()[lines].text, "still here");
  }
  use();
  release();
}

}  // namespace
