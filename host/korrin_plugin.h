// The plugin base class and the registration record through which the host
// finds a plugin module.
//
// A module exports three plain-named symbols: the record `exports`, and the two
// functions it points at, the factory and the teardown. The host reads the
// record in place, so its layout is fixed byte for byte (checked below).
//
// The plugin object is shared between host and module through
// std::shared_ptr, so both sides must be built with the same standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/cvar_manager_wrapper.h"
#include "host/game_wrapper.h"
#include "host/sdk_export.h"

namespace Korrin::Plugin {

// The class through which the host drives a plugin. The module defines and
// exports its members; the host only calls the two virtual operations and sets
// the two handles.
//
// The destructor is deliberately not virtual: the layout and the virtual table
// (onLoad, onUnload, nothing else) are shared with the host. A plugin object is
// always owned by a std::shared_ptr made for its own class, whose control block
// destroys it with the right type.
class KORRIN_PLUGIN_API KorrinPlugin {
 public:
  KorrinPlugin();
  KorrinPlugin(const KorrinPlugin& other);
  KorrinPlugin(KorrinPlugin&& other) noexcept;
  // Assignment replaces consoleManager first, then gameHandle.
  KorrinPlugin& operator=(const KorrinPlugin& other);
  KorrinPlugin& operator=(KorrinPlugin&& other) noexcept;
  // Releases gameHandle, then consoleManager.
  ~KorrinPlugin();

  // Called by the host once both handles are set.
  virtual void onLoad();
  // Called by the host before the plugin is torn down.
  virtual void onUnload();

  // Set by the host after the factory has created the object and before
  // onLoad; empty until then.
  std::shared_ptr<CVarManagerWrapper> consoleManager;
  std::shared_ptr<GameWrapper> gameHandle;
};

}  // namespace Korrin::Plugin

// The interface version this host and its plugins speak.
inline constexpr std::int32_t kKorrinInterfaceVersion = 95;

// The registration record, exported by a module as the data symbol `exports`.
// 64 bytes, 8-byte aligned; the texts live in the module's read-only data for
// as long as the module is loaded.
struct PluginExportRecord {
  std::int32_t interfaceVersion;
  std::uint32_t reserved0;
  const char* sourcePath;
  const char* className;
  const char* displayName;
  const char* versionText;
  std::int32_t typeFlags;
  std::uint32_t reserved1;
  // Returns the address of the module's one plugin handle, creating the plugin
  // object first if the handle is empty. The same address on every call.
  std::shared_ptr<Korrin::Plugin::KorrinPlugin>* (*pluginFactory)();
  // Empties that handle and releases the module's reference to the object.
  void (*pluginTeardown)();
};

static_assert(sizeof(void*) == 8, "plugins are 64-bit modules");
static_assert(sizeof(PluginExportRecord) == 64);
static_assert(alignof(PluginExportRecord) == 8);
static_assert(offsetof(PluginExportRecord, interfaceVersion) == 0);
static_assert(offsetof(PluginExportRecord, reserved0) == 4);
static_assert(offsetof(PluginExportRecord, sourcePath) == 8);
static_assert(offsetof(PluginExportRecord, className) == 16);
static_assert(offsetof(PluginExportRecord, displayName) == 24);
static_assert(offsetof(PluginExportRecord, versionText) == 32);
static_assert(offsetof(PluginExportRecord, typeFlags) == 40);
static_assert(offsetof(PluginExportRecord, reserved1) == 44);
static_assert(offsetof(PluginExportRecord, pluginFactory) == 48);
static_assert(offsetof(PluginExportRecord, pluginTeardown) == 56);

// The shared handle is an object pointer followed by its count block; the
// base class is the virtual-table pointer followed by the two handles.
static_assert(sizeof(std::shared_ptr<Korrin::Plugin::KorrinPlugin>) == 16);
static_assert(sizeof(Korrin::Plugin::KorrinPlugin) == 40);
