#include "loader/plugin_loader.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "sdk/current_exception.h"
#include "sdk/text.h"

namespace korrin {

namespace {

std::string quoted(const std::filesystem::path& path) {
  return korrin::inQuotes(path.string());
}

}  // namespace

PluginLoader::~PluginLoader() {
  while (!plugins_.empty()) {
    tearDown(*plugins_.back());
    plugins_.pop_back();
  }
}

// Catches everything, not just std::exception, since a plugin may throw any type. Nothing is
// returned, so a caller that needs a result must check it afterwards, as load does with the
// factory's handle. A failed onLoad logs "PickLadder: onLoad failed: " and the reason.
template <typename Call>
void PluginLoader::guarded(const LoadedPlugin& plugin, const char* what,
                           Call&& call) {
  try {
    call();
  } catch (...) {
    host_.hostLog(plugin.className + ": " + what +
                  " failed: " + describeCurrentException());
  }
}

const LoadedPlugin* PluginLoader::find(std::string_view className) const {
  for (const auto& plugin : plugins_) {
    if (plugin->className == className) {
      return plugin.get();
    }
  }
  return nullptr;
}

const LoadedPlugin& PluginLoader::loadFile(const std::filesystem::path& path) {
  const std::string cannot = "cannot load " + quoted(path) + ": ";
  // The system reads a name only to its first NUL, and would load the file
  // named by what comes before it.
  if (path.native().find(std::filesystem::path::value_type{}) !=
      std::filesystem::path::string_type::npos) {
    throw PluginLoadError(cannot + "a file name cannot hold a NUL byte");
  }
  // Checked as an absolute path, as the module is loaded: on Windows a drive
  // alone ("Z:") is that drive's current folder, which the system's own
  // status of "Z:" does not find.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) {
    absolute = path;
  }
  const auto type = std::filesystem::status(absolute, error).type();
  if (type == std::filesystem::file_type::not_found) {
    throw PluginLoadError(cannot + "no such file");
  }
  if (type == std::filesystem::file_type::none) {
    throw PluginLoadError(cannot + error.message());
  }
  if (type != std::filesystem::file_type::regular) {
    throw PluginLoadError(cannot + "not a regular file");
  }
  return load(path);
}

const LoadedPlugin& PluginLoader::load(const std::filesystem::path& path) {
  auto loaded = std::make_unique<LoadedPlugin>();
  try {
    loaded->module = Module::open(path);
  } catch (const ModuleError& error) {
    throw PluginLoadError("cannot load " + quoted(path) + ": " + error.what());
  }
  const void* exported = loaded->module.symbol("exports");
  if (exported == nullptr) {
    throw PluginLoadError(quoted(path) +
                          " is not a plugin: it has no \"exports\" record");
  }
  // Nothing of the record is read before it is known to be one, and nothing
  // it points at is used before it is known to lie in the module.
  const std::size_t size = loaded->module.dataSize(exported);
  if (size < sizeof(PluginExportRecord)) {
    throw PluginLoadError(quoted(path) + " is not a plugin: its \"exports\" " +
                          "is " + std::to_string(size) + " bytes, not a " +
                          std::to_string(sizeof(PluginExportRecord)) +
                          "-byte record");
  }
  const auto* record = static_cast<const PluginExportRecord*>(exported);
  if (record->interfaceVersion != kKorrinInterfaceVersion) {
    throw PluginLoadError(quoted(path) + " speaks plugin interface version " +
                          std::to_string(record->interfaceVersion) +
                          "; this host loads version " +
                          std::to_string(kKorrinInterfaceVersion));
  }
  if (record->className == nullptr || record->pluginFactory == nullptr ||
      record->pluginTeardown == nullptr) {
    throw PluginLoadError(quoted(path) +
                          " is not a plugin: its record is incomplete");
  }
  const auto refuse = [&](const std::string& what) {
    throw PluginLoadError(quoted(path) + " is not a plugin: its record's " +
                          what);
  };
  for (const auto& [text, what] :
       {std::pair{record->className, "class name"},
        std::pair{record->displayName, "display name"},
        std::pair{record->versionText, "version text"}}) {
    if (text != nullptr && !loaded->module.holdsText(text)) {
      refuse(std::string(what) + " is not a text of the module");
    }
  }
  if (!loaded->module.holdsCode(
          reinterpret_cast<const void*>(record->pluginFactory)) ||
      !loaded->module.holdsCode(
          reinterpret_cast<const void*>(record->pluginTeardown))) {
    refuse("factory or teardown is not in the module's code");
  }
  if (*record->className == '\0') {
    refuse("class name is empty");
  }
  if (find(record->className) != nullptr) {
    throw PluginLoadError("plugin " + std::string(record->className) +
                          " is already loaded");
  }
  loaded->record = record;
  loaded->className = record->className;
  loaded->displayName =
      record->displayName != nullptr ? record->displayName : "";
  loaded->version = record->versionText != nullptr ? record->versionText : "";

  std::shared_ptr<Korrin::Plugin::KorrinPlugin>* handle = nullptr;
  guarded(*loaded, "creating the plugin",
          [&] { handle = record->pluginFactory(); });
  if (handle == nullptr || !*handle) {
    guarded(*loaded, "teardown", [&] { record->pluginTeardown(); });
    throw PluginLoadError(quoted(path) + " created no plugin object");
  }
  loaded->plugin = *handle;

  SessionHandles session = host_.openSession(loaded->className);
  loaded->session = session.session;
  // Whatever the plugin does with its handles, tearDown reads the session.
  host_.holdSession(*loaded->session);
  loaded->plugin->consoleManager = std::move(session.console);
  loaded->plugin->gameHandle = std::move(session.game);

  LoadedPlugin& result = *plugins_.emplace_back(std::move(loaded));
  guarded(result, "onLoad", [&] { result.plugin->onLoad(); });
  return result;
}

void PluginLoader::unload(std::string_view className) {
  const auto found = std::find_if(
      plugins_.begin(), plugins_.end(),
      [&](const auto& plugin) { return plugin->className == className; });
  if (found == plugins_.end()) {
    throw PluginLoadError("no plugin " + std::string(className) + " is loaded");
  }
  // A hook's callable, and the module it lives in, must outlive its call:
  // one reached from a hook (a listener told the match has ended) would
  // unload the plugin under its own running code.
  if (host_.insideHook()) {
    throw PluginLoadError("plugin " + std::string(className) +
                          " cannot be unloaded from inside a hook; unload it "
                          "once the event is over");
  }
  std::unique_ptr<LoadedPlugin> plugin = std::move(*found);
  plugins_.erase(found);
  tearDown(*plugin);
}

void PluginLoader::tearDown(LoadedPlugin& plugin) {
  // Hooks first: their callables point into the object and into the module.
  // Any the plugin asks for from here on (in onUnload, in its destructor)
  // would outlive the module, so the host refuses them.
  host_.closeHooks(*plugin.session);
  guarded(plugin, "onUnload", [&] { plugin.plugin->onUnload(); });
  // Must precede closing the module, which holds the destructor's code.
  plugin.plugin.reset();
  guarded(plugin, "teardown", [&] { plugin.record->pluginTeardown(); });
  plugin.module.close();
  // With a record limit of 0 and no handles left, this erases the session at once.
  host_.releaseSession(*plugin.session);
  plugin.session = nullptr;  // it may be gone
}

}  // namespace korrin
