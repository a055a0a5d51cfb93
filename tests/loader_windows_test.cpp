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

// A relative path names a file of the current folder, for the loader's
// check and for the system's load alike: the system would look for it in the
// program's folder first, and there another module waits under that name.
TEST(PluginLoaderOnWindows, ARelativePathIsLoadedFromTheCurrentFolder) {
  namespace fs = std::filesystem;
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0U);
  const fs::path decoy = fs::path(self).parent_path() / "relative_sub";
  const fs::path here =
      fs::temp_directory_path() /
      ("korrin_relative_" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(here / "relative_sub");
  fs::create_directories(decoy);
  fs::copy_file(PICKLADDER_MODULE, here / "relative_sub" / "X.dll",
                fs::copy_options::overwrite_existing);
  fs::copy_file(NOT_A_PLUGIN_MODULE, decoy / "X.dll",
                fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(here);
  {
    korrin::Host host;
    korrin::PluginLoader loader(host);
    try {
      EXPECT_EQ(loader.loadFile("relative_sub\\X.dll").className, "PickLadder");
      loader.unload("PickLadder");
    } catch (const korrin::PluginLoadError& error) {
      ADD_FAILURE() << error.what();
    }
  }
  fs::current_path(before);
  fs::remove_all(here);
  fs::remove_all(decoy);
}

// A drive alone names that drive's current folder: no file to load, and not
// a missing one either.
TEST(PluginLoaderOnWindows, ADriveAloneIsAFolder) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const std::string drive =
      std::filesystem::current_path().root_name().string();
  ASSERT_FALSE(drive.empty());
  try {
    loader.loadFile(drive);
    ADD_FAILURE() << "loading " << drive << " succeeded";
  } catch (const korrin::PluginLoadError& error) {
    EXPECT_EQ(
        std::string(error.what()),
        "cannot load " + korrin::inQuotes(drive) + ": not a regular file");
  }
}

}  // namespace
