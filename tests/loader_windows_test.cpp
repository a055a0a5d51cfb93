// The loader's refusals on Windows carry the system's own words for them, as
// its FormatMessage gives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loader/plugin_loader.h"
#include "sdk/host.h"
#include "sdk/text.h"

namespace {

// The system's message for `code`, its "%1" standing for `fileName`, without
// the line break and blanks it ends in.
std::string systemText(DWORD code, const std::string& fileName) {
  char* buffer = nullptr;
  ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0,
                   nullptr);
  std::string text = buffer != nullptr ? buffer : "";
  ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (const auto at = text.find("%1"); at != std::string::npos) {
    text.replace(at, 2, fileName);
  }
  return text;
}

// The whole refusal: the path, the system's text and its code. A file name
// may itself hold "%1", which is not taken for another place to put it.
TEST(PluginLoaderOnWindows, RefusalsCarryTheSystemsOwnText) {
  const std::filesystem::path odd =
      std::filesystem::temp_directory_path() / "not%1a%1module.dll";
  std::ofstream(odd, std::ios::binary) << "not a module";
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {"C:\\no\\such\\folder\\PickLadder.dll", ERROR_MOD_NOT_FOUND},
      {__FILE__, ERROR_BAD_EXE_FORMAT},  // a file that is no module
      {odd.string(), ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    const std::string expected =
        systemText(c.error, std::filesystem::path(c.path).filename().string());
    ASSERT_FALSE(expected.empty()) << "no system text for " << c.error;
    try {
      loader.load(c.path);
      ADD_FAILURE() << "loading " << c.path << " succeeded";
    } catch (const korrin::PluginLoadError& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot load " + korrin::inQuotes(c.path) + ": " + expected +
                    " (error " + std::to_string(c.error) + ")");
    }
  }
  std::filesystem::remove(odd);
}

// The loader keeps a missing dependency out of a dialog box for its own call
// only: the thread's error mode is the caller's again afterwards, whether
// the load failed or not.
TEST(PluginLoaderOnWindows, TheThreadsErrorModeIsLeftAsItWas) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  ASSERT_TRUE(::SetThreadErrorMode(SEM_NOGPFAULTERRORBOX, nullptr));
  EXPECT_THROW(loader.load("C:\\no\\such\\folder\\PickLadder.dll"),
               korrin::PluginLoadError);
  EXPECT_EQ(::GetThreadErrorMode(), DWORD{SEM_NOGPFAULTERRORBOX});
  loader.load(PICKLADDER_MODULE);
  EXPECT_EQ(::GetThreadErrorMode(), DWORD{SEM_NOGPFAULTERRORBOX});
  ::SetThreadErrorMode(0, nullptr);
}

// Unloading a plugin frees its DLL: the process no longer has it.
TEST(PluginLoaderOnWindows, UnloadFreesTheModule) {
  const std::wstring name =
      std::filesystem::path(PICKLADDER_MODULE).filename().wstring();
  ASSERT_EQ(::GetModuleHandleW(name.c_str()), nullptr);
  korrin::Host host;
  korrin::PluginLoader loader(host);
  loader.load(PICKLADDER_MODULE);
  EXPECT_NE(::GetModuleHandleW(name.c_str()), nullptr);
  loader.unload("PickLadder");
  EXPECT_EQ(::GetModuleHandleW(name.c_str()), nullptr);
}

}  // namespace
