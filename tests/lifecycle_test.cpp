// The registration record and the plugin object's lifetime, through the raw
// exports of the built module: what a host does step by step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/korrin_plugin.h"
#include "loader/module.h"
#include "sdk/host.h"

namespace {

using Korrin::Plugin::KorrinPlugin;
using Factory = std::shared_ptr<KorrinPlugin>* (*)();
using Teardown = void (*)();

template <typename T>
T readAt(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset,
              sizeof value);
  return value;
}

class RawModule : public testing::Test {
 protected:
  void SetUp() override {
    module = korrin::Module::open(PICKLADDER_MODULE);
    record = module.symbol("exports");
    getPlugin = reinterpret_cast<Factory>(module.symbol("getPlugin"));
    deleteMe = reinterpret_cast<Teardown>(module.symbol("deleteMe"));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(getPlugin, nullptr);
    ASSERT_NE(deleteMe, nullptr);
  }

  // Fills the object's handles as a host does, keeping no copy of them.
  korrin::PluginSession& fill(KorrinPlugin& object) {
    korrin::SessionHandles handles = host.openSession("PickLadder");
    object.consoleManager = std::move(handles.console);
    object.gameHandle = std::move(handles.game);
    return *handles.session;
  }

  korrin::Host host;
  korrin::Module module;
  const void* record = nullptr;
  Factory getPlugin = nullptr;
  Teardown deleteMe = nullptr;
};

TEST_F(RawModule, RecordHasItsFixedLayoutAndValues) {
  EXPECT_EQ(sizeof(PluginExportRecord), 64u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % 8, 0u);
  EXPECT_EQ(readAt<std::int32_t>(record, 0), 95);
  EXPECT_EQ(readAt<std::uint32_t>(record, 4), 0u);
  // The full path the build compiled the record's file by. Compared as paths:
  // a Windows path may mix separators, and a cross build's has no drive.
  const std::filesystem::path source = readAt<const char*>(record, 8);
  EXPECT_EQ(source, std::filesystem::path(PICKLADDER_SOURCE_DIR) / "plugin" /
                        "plugin_module.cpp");
  EXPECT_STREQ(readAt<const char*>(record, 16), "PickLadder");
  EXPECT_STREQ(readAt<const char*>(record, 24),
               "A Plugin:Addon for Custom Rumble");
  EXPECT_STREQ(readAt<const char*>(record, 32), PICKLADDER_VERSION);
  EXPECT_EQ(readAt<std::int32_t>(record, 40), 1);
  EXPECT_EQ(readAt<std::uint32_t>(record, 44), 0u);
  EXPECT_EQ(readAt<Factory>(record, 48), getPlugin);
  EXPECT_EQ(readAt<Teardown>(record, 56), deleteMe);
}

TEST_F(RawModule, FirstObjectIsCreatedByTheFactoryWithEmptyHandles) {
  // The record is constant data: until the first factory call no object
  // exists, and that call creates the one object, owned by the module alone
  // and with both handles empty.
  std::shared_ptr<KorrinPlugin>* handle = getPlugin();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(*handle);
  EXPECT_EQ(handle->use_count(), 1);
  EXPECT_EQ((*handle)->consoleManager, nullptr);
  EXPECT_EQ((*handle)->gameHandle, nullptr);
  deleteMe();
}

TEST_F(RawModule, FactoryReturnsTheSameHandleAndObject) {
  std::shared_ptr<KorrinPlugin>* first = getPlugin();
  KorrinPlugin* object = first->get();
  std::shared_ptr<KorrinPlugin>* second = getPlugin();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->get(), object);
  EXPECT_EQ(second->use_count(), 1);
  deleteMe();
}

TEST_F(RawModule, TeardownOnAnEmptyHandleDoesNothing) {
  deleteMe();  // before any object
  std::shared_ptr<KorrinPlugin>* handle = getPlugin();
  korrin::PluginSession& session = fill(**handle);
  deleteMe();
  EXPECT_FALSE(*handle);
  EXPECT_TRUE(session.console.expired());
  deleteMe();
  EXPECT_FALSE(*handle);
}

TEST_F(RawModule, HostCopyKeepsTheObjectAliveAfterTeardown) {
  std::shared_ptr<KorrinPlugin>* handle = getPlugin();
  korrin::PluginSession& session = fill(**handle);
  std::shared_ptr<KorrinPlugin> hostCopy = *handle;

  deleteMe();
  EXPECT_FALSE(*handle);  // emptied at once
  EXPECT_FALSE(session.console.expired());
  EXPECT_FALSE(session.game.expired());

  // A new factory call makes a second object while the first still lives.
  std::shared_ptr<KorrinPlugin>* again = getPlugin();
  EXPECT_EQ(again, handle);
  EXPECT_NE(again->get(), hostCopy.get());
  EXPECT_EQ((*again)->consoleManager, nullptr);

  hostCopy.reset();
  EXPECT_TRUE(session.console.expired());
  EXPECT_TRUE(session.game.expired());
  deleteMe();
}

// Which owners the console manager still had when the object released its
// game handle (the first thing its destructor does) tells whether the
// module's own copy, taken by onLoad, was already gone.
TEST_F(RawModule, TeardownDestroysTheObjectWhileTheModuleCopyRemains) {
  std::shared_ptr<KorrinPlugin>* handle = getPlugin();
  korrin::PluginSession& session = fill(**handle);
  (*handle)->onLoad();
  host.dropHooks(session);

  deleteMe();
  EXPECT_TRUE(session.game.expired());
  EXPECT_EQ(session.consoleOwnersAtGameRelease, 2);  // gConsoleManager
  EXPECT_FALSE(session.console.expired());

  module.close();  // the module's teardown releases its copy
  EXPECT_TRUE(session.console.expired());
}

TEST_F(RawModule, UnloadWithoutTeardownDestroysTheObjectAfterTheModuleCopy) {
  std::shared_ptr<KorrinPlugin>* handle = getPlugin();
  korrin::PluginSession& session = fill(**handle);
  (*handle)->onLoad();
  host.dropHooks(session);

  module.close();
  EXPECT_TRUE(session.game.expired());
  EXPECT_TRUE(session.console.expired());
  EXPECT_EQ(session.consoleOwnersAtGameRelease, 1);
}

}  // namespace
