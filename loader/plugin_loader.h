// Loads plugin modules into a Host and tears them down again, in the order a
// plugin relies on.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/korrin_plugin.h"
#include "loader/module.h"
#include "sdk/host.h"

namespace korrin {

// A module that cannot be loaded as a plugin. The message names the file and
// says why.
class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedPlugin {
  Module module;
  const PluginExportRecord* record = nullptr;
  std::string className;
  std::string displayName;
  std::string version;
  // The host's own copy of the plugin handle, released before deleteMe.
  std::shared_ptr<Korrin::Plugin::KorrinPlugin> plugin;
  // Held by the loader while the plugin is loaded; null once it is unloaded.
  PluginSession* session = nullptr;
};

class PluginLoader {
 public:
  explicit PluginLoader(Host& host) : host_(host) {}
  // Unloads every plugin still loaded, the last loaded first.
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // Loads the module at `path`, checks its record, creates the plugin, gives
  // it a console manager and game handle of its own and calls onLoad. A
  // failure thrown out of onLoad is logged with the plugin's name and the
  // plugin stays loaded. Throws PluginLoadError for a file that cannot be
  // loaded, is not a plugin, speaks another interface version, or whose class
  // is already loaded.
  const LoadedPlugin& load(const std::filesystem::path& path);

  // Loads the module at `path` as load does, once it is known to be a
  // regular file: the system's words for a missing file differ from system
  // to system, and a pipe or a device could block the load for ever. Throws
  // PluginLoadError, "cannot load "PATH": no such file" and the like, also
  // for a path with a NUL in it, which the system would cut short there.
  // What the front ends call for a file a user named.
  const LoadedPlugin& loadFile(const std::filesystem::path& path);

  // Drops the plugin's hooks, calls onUnload, releases the host's copy of the
  // plugin handle, calls the module's teardown and closes the module. A hook
  // the plugin asks for meanwhile is refused, with a line of the host's log.
  // Throws PluginLoadError if no plugin of that class is loaded, or if called
  // from inside a hook (of any plugin), where it would pull the running code
  // away.
  void unload(std::string_view className);

  const std::vector<std::unique_ptr<LoadedPlugin>>& plugins() const {
    return plugins_;
  }
  const LoadedPlugin* find(std::string_view className) const;

 private:
  void tearDown(LoadedPlugin& plugin);
  // Runs one call into the plugin; a failure is logged, not passed on.
  template <typename Call>
  void guarded(const LoadedPlugin& plugin, const char* what, Call&& call);

  Host& host_;
  std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
};

}  // namespace korrin
