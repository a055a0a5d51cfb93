// The loader: refusals with a clear message, unload order, failures inside a
// plugin caught and logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "module_fixture.h"
#include "sdk/text.h"

namespace {

using korrin::PluginLoadError;
using testing_support::LoadedLadder;

std::string loadError(korrin::PluginLoader& loader, const std::string& path) {
  try {
    loader.load(path);
  } catch (const PluginLoadError& error) {
    return error.what();
  }
  ADD_FAILURE() << "loading " << path << " succeeded";
  return {};
}

TEST(PluginLoader, RefusesWhatIsNotALoadablePlugin) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {"/nonexistent/PickLadder.so",
       "cannot load \"/nonexistent/PickLadder.so\""},
      {NOT_A_PLUGIN_MODULE, "is not a plugin: it has no \"exports\" record"},
      {WRONG_VERSION_MODULE,
       "speaks plugin interface version 94; this host loads version 95"},
      {__FILE__, "cannot load"},  // a file that is no module at all
  };
  for (const Case& c : cases) {
    const std::string message = loadError(loader, c.path);
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(host.sessionCount(), 0u);
}

// loadFile says in its own words what is wrong with a path before the system
// loader sees it, and loads a regular file as load does.
TEST(PluginLoader, LoadFileRefusesWhatIsNoRegularFileInItsOwnWords) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const std::filesystem::path missing =
      std::filesystem::path(testing::TempDir()) / "no_such_module.so";
  const std::filesystem::path folder = testing::TempDir();
  // What comes before the NUL names a plugin that loads.
  using namespace std::string_literals;
  const std::filesystem::path cut = PICKLADDER_MODULE "\0junk"s;
  const struct {
    std::filesystem::path path;
    std::string says;
  } cases[] = {
      {missing, ": no such file"},
      {folder, ": not a regular file"},
      {cut, ": a file name cannot hold a NUL byte"},
  };
  for (const auto& c : cases) {
    try {
      loader.loadFile(c.path);
      ADD_FAILURE() << "loading " << c.path << " succeeded";
    } catch (const PluginLoadError& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot load " + korrin::inQuotes(c.path.string()) + c.says);
    }
  }
#if !defined(_WIN32)
  // A name longer than the system takes is not said to be missing.
  const std::filesystem::path tooLong = folder / std::string(1 << 20, 'a');
  try {
    loader.loadFile(tooLong);
    ADD_FAILURE() << "loading a 1 MB name succeeded";
  } catch (const PluginLoadError& error) {
    const std::string reason =
        std::make_error_code(std::errc::filename_too_long).message();
    EXPECT_TRUE(std::string(error.what()).ends_with(": " + reason));
  }
#endif
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(loader.loadFile(PICKLADDER_MODULE).className, "PickLadder");
}

TEST_F(LoadedLadder, SecondLoadOfTheSameClassIsRefused) {
  EXPECT_EQ(loadError(loader, PICKLADDER_MODULE),
            "plugin PickLadder is already loaded");
  EXPECT_EQ(loader.plugins().size(), 1u);
  EXPECT_EQ(host.hookCount(), 2u);
}

TEST_F(LoadedLadder, UnloadDropsHooksAndReleasesEverything) {
  korrin::PluginSession& session = *plugin->session;
  loader.unload("PickLadder");
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(host.hookCount(), 0u);
  EXPECT_TRUE(session.console.expired());
  EXPECT_TRUE(session.game.expired());
  // deleteMe destroyed the object while the module still held its copy.
  EXPECT_EQ(session.consoleOwnersAtGameRelease, 2);

  host.clearRecords();
  host.loadMap("after unload");
  EXPECT_TRUE(host.commands().empty());

  EXPECT_THROW(loader.unload("PickLadder"), PluginLoadError);
  // Loading again gives a fresh plugin that works.
  plugin = &loader.load(PICKLADDER_MODULE);
  EXPECT_EQ(readLadder().size(), 11u);
}

TEST_F(LoadedLadder, FailureInsideAHookIsLoggedAndTheHostGoesOn) {
  readLadder();
  bool failed = false;
  host.setOperationHook([&](korrin::Operation op) {
    if (op == korrin::Operation::ExecuteCommand && !failed) {
      failed = true;
      throw std::runtime_error("injected failure");
    }
  });
  host.scoreGoal(korrin::Team::Blue);
  host.setOperationHook({});
  ASSERT_EQ(host.logLines().size(), 2u);
  EXPECT_EQ(host.logLines()[1].source, "korrin");
  EXPECT_EQ(host.logLines()[1].text, "PickLadder: hook for \"" +
                                         std::string(korrin::kGoalReplayEvent) +
                                         "\" failed: injected failure");
  EXPECT_EQ(host.liveValueHandles(), 0);
  EXPECT_EQ(host.match()->scores[0], 1);  // the goal itself stood

  host.clearRecords();
  host.scoreGoal(korrin::Team::Blue);
  EXPECT_EQ(host.commands().size(), 22u);
}

TEST(PluginLoader, FailureInsideOnLoadIsLoggedAndThePluginStaysLoaded) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  host.setOperationHook([](korrin::Operation op) {
    if (op == korrin::Operation::HookEvent) {
      throw std::runtime_error("no map-load hooks today");
    }
  });
  loader.load(PICKLADDER_MODULE);
  host.setOperationHook({});
  ASSERT_EQ(host.logLines().size(), 1u);
  EXPECT_EQ(host.logLines()[0].text,
            "PickLadder: onLoad failed: no map-load hooks today");
  EXPECT_EQ(loader.plugins().size(), 1u);
  EXPECT_EQ(host.hookCount(), 1u);  // the goal hook came first
}

}  // namespace
