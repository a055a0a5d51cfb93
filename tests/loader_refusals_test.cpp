// The plugin loader on modules that go wrong: what it refuses before calling
// anything, what it does when the factory gives no object, the order of a
// plugin's lifecycle, and the failures of onUnload and the teardown, which it
// logs and lives through.
//
// Each probe module records what was done to it (fixtures/probe.cpp). The test
// keeps the module open itself, so that the record can still be read once the
// loader has closed its own handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace {

using korrin::PluginLoadError;

class Probe {
 public:
  explicit Probe(const char* path)
      : path_(path), module_(korrin::Module::open(path)) {
    events_ = reinterpret_cast<Events>(module_.symbol("probeEvents"));
  }

  const char* path() const { return path_; }
  // What the module saw happen, oldest first.
  std::string events() const { return events_ != nullptr ? events_() : "?"; }

 private:
  using Events = const char* (*)();
  const char* path_;
  korrin::Module module_;
  Events events_ = nullptr;
};

class LoaderProbe : public testing::Test {
 protected:
  // What the load was refused with, or "" if it succeeded.
  std::string loadError(const Probe& probe) {
    try {
      loader.load(probe.path());
      return "";
    } catch (const PluginLoadError& error) {
      return error.what();
    }
  }

  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const korrin::LogLine& line : host.logLines()) {
      lines.push_back(line.source + ": " + line.text);
    }
    return lines;
  }

  std::string quoted(const Probe& probe) const {
    return "\"" + std::string(probe.path()) + "\"";
  }

  korrin::Host host;
  korrin::PluginLoader loader{host};
};

TEST_F(LoaderProbe, AnIncompleteRecordIsRefusedBeforeAnythingIsCalled) {
  for (const char* path : {PROBE_NO_CLASS_NAME_MODULE, PROBE_NO_FACTORY_MODULE,
                           PROBE_NO_TEARDOWN_MODULE}) {
    const Probe probe(path);
    EXPECT_EQ(loadError(probe),
              quoted(probe) + " is not a plugin: its record is incomplete");
    EXPECT_EQ(probe.events(), "") << path;
  }
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(host.sessionCount(), 0u);
  EXPECT_TRUE(host.logLines().empty());
}

TEST_F(LoaderProbe, AFactoryThatGivesNoObjectIsRefusedAndTheModuleTornDown) {
  const struct {
    const char* path;
    std::vector<std::string> log;
  } cases[] = {
      {PROBE_NULL_HANDLE_MODULE, {}},
      {PROBE_EMPTY_HANDLE_MODULE, {}},
      {PROBE_FACTORY_THROWS_MODULE,
       {"korrin: Probe: creating the plugin failed: the factory says no",
        "korrin: Probe: teardown failed: the teardown says no"}},
  };
  for (const auto& c : cases) {
    host.clearRecords();
    const Probe probe(c.path);
    EXPECT_EQ(loadError(probe), quoted(probe) + " created no plugin object");
    EXPECT_EQ(probe.events(), "create teardown(0)") << c.path;
    EXPECT_EQ(log(), c.log) << c.path;
  }
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(host.sessionCount(), 0u);
}

TEST_F(LoaderProbe, LoadAndUnloadRunTheLifecycleInOrder) {
  const Probe probe(PROBE_NONE_MODULE);
  const korrin::LoadedPlugin& loaded = loader.load(probe.path());
  EXPECT_EQ(loaded.className, "Probe");
  EXPECT_EQ(loaded.displayName, "A plugin that records what is done to it");
  EXPECT_EQ(loaded.version, "0.1.2.3");
  ASSERT_NE(loaded.session, nullptr);
  EXPECT_EQ(loaded.session->name, "Probe");
  EXPECT_EQ(loader.find("Probe"), &loaded);
  // onLoad came after both handles were set, and what it logged is the
  // plugin's own.
  EXPECT_EQ(probe.events(), "create onLoad(console,game)");
  EXPECT_EQ(log(), (std::vector<std::string>{"Probe: loaded"}));
  host.raiseEvent("probe");
  EXPECT_EQ(probe.events(), "create onLoad(console,game) hook");

  korrin::PluginSession& session = *loaded.session;
  loader.unload("Probe");
  // onUnload could still log through its handles; the teardown found the
  // host's copy of the object already released.
  EXPECT_EQ(probe.events(),
            "create onLoad(console,game) hook onUnload teardown(1)");
  EXPECT_EQ(log(),
            (std::vector<std::string>{"Probe: loaded", "Probe: unloading"}));
  EXPECT_EQ(host.hookCount(), 0u);
  EXPECT_TRUE(session.console.expired());
  EXPECT_TRUE(session.game.expired());
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(loader.find("Probe"), nullptr);

  // The module was kept open here, so a hook left behind could still run.
  host.raiseEvent("probe");
  EXPECT_EQ(probe.events(),
            "create onLoad(console,game) hook onUnload teardown(1)");
}

// With no history of ended sessions kept, a session is gone as soon as it
// ends: the loader holds it while the plugin is loaded, so that its unload
// (the teardown releases the plugin's handles) reads no session that is gone,
// and the session ends with the unload. Also when the loader goes away.
TEST_F(LoaderProbe, UnloadWithNoEndedSessionKeptEndsTheSessionLast) {
  host.setRecordLimit(0);
  const Probe probe(PROBE_NONE_MODULE);
  loader.load(probe.path());
  EXPECT_EQ(host.sessionCount(), 1u);
  EXPECT_NO_THROW(loader.unload("Probe"));
  EXPECT_EQ(probe.events(), "create onLoad(console,game) onUnload teardown(1)");
  EXPECT_EQ(host.sessionCount(), 0u);
  EXPECT_EQ(host.hookCount(), 0u);
  {
    korrin::PluginLoader another(host);
    another.load(probe.path());
    EXPECT_EQ(host.sessionCount(), 1u);
  }
  EXPECT_EQ(host.sessionCount(), 0u);
}

TEST_F(LoaderProbe, MissingDisplayNameAndVersionReadAsEmpty) {
  const Probe probe(PROBE_NO_TEXTS_MODULE);
  const korrin::LoadedPlugin& loaded = loader.load(probe.path());
  EXPECT_EQ(loaded.className, "Probe");
  EXPECT_EQ(loaded.displayName, "");
  EXPECT_EQ(loaded.version, "");
}

TEST_F(LoaderProbe, FailuresOfOnUnloadAndTeardownAreLoggedAndUnloadCompletes) {
  const Probe probe(PROBE_UNLOAD_THROWS_MODULE);
  loader.load(probe.path());
  host.clearRecords();
  EXPECT_NO_THROW(loader.unload("Probe"));
  EXPECT_EQ(probe.events(), "create onLoad(console,game) onUnload teardown(1)");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Probe: unloading",
                       "korrin: Probe: onUnload failed: onUnload says no",
                       "korrin: Probe: teardown failed: the teardown says no",
                   }));
  EXPECT_TRUE(loader.plugins().empty());
  EXPECT_EQ(host.hookCount(), 0u);

  // Unloaded for good: it can be loaded again, and only once.
  EXPECT_EQ(loadError(probe), "");
  EXPECT_EQ(loadError(probe), "plugin Probe is already loaded");
}

TEST_F(LoaderProbe, UnloadOfAClassNotLoadedIsRefused) {
  try {
    loader.unload("Probe");
    ADD_FAILURE() << "unload succeeded";
  } catch (const PluginLoadError& error) {
    EXPECT_STREQ(error.what(), "no plugin Probe is loaded");
  }
}

TEST(PluginLoader, GoingAwayUnloadsTheLastLoadedFirst) {
  korrin::Host host;
  const Probe first(PROBE_NONE_MODULE);
  const Probe second(PROBE_CLASS_NAME_IN_USE_MODULE);
  {
    korrin::PluginLoader loader(host);
    loader.load(first.path());
    loader.load(second.path());
    host.clearRecords();
  }
  std::vector<std::string> lines;
  for (const korrin::LogLine& line : host.logLines()) {
    lines.push_back(line.source + ": " + line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"SecondProbe: unloading",
                                             "Probe: unloading"}));
  EXPECT_EQ(first.events(), "create onLoad(console,game) onUnload teardown(1)");
  EXPECT_EQ(second.events(),
            "create onLoad(console,game) onUnload teardown(1)");
  EXPECT_EQ(host.hookCount(), 0u);
}

// A plugin's session is in use from load to unload, whatever other plugins
// hook; once unloaded it joins the history of ended sessions, and a plugin
// loaded again has a session of its own.
TEST(PluginLoader, EachLoadHasASessionInUseTillUnloadThenInTheHistory) {
  korrin::Host host;
  host.setRecordLimit(1);
  const Probe first(PROBE_NONE_MODULE);
  const Probe second(PROBE_CLASS_NAME_IN_USE_MODULE);
  korrin::PluginLoader loader(host);
  const korrin::PluginSession* once = loader.load(first.path()).session;
  loader.load(second.path());
  EXPECT_EQ(host.sessionCount(), 2u);
  EXPECT_EQ(host.hookCount(), 2u);

  loader.unload("Probe");
  EXPECT_EQ(host.hookCount(), 1u);
  EXPECT_EQ(host.sessionCount(), 2u);  // SecondProbe's, and Probe's ended one
  EXPECT_EQ(once->name, "Probe");
  EXPECT_TRUE(once->console.expired());

  const korrin::PluginSession* again = loader.load(first.path()).session;
  EXPECT_NE(again, once);
  EXPECT_EQ(host.sessionCount(), 3u);
  loader.unload("Probe");
  EXPECT_EQ(host.sessionCount(), 2u);  // the history keeps the latest
  EXPECT_EQ(again->name, "Probe");
  loader.unload("SecondProbe");
  EXPECT_EQ(host.sessionCount(), 1u);
  EXPECT_EQ(host.hookCount(), 0u);
}

}  // namespace
