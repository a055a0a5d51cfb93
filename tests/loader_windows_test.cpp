// The loader's refusals on Windows carry the system's own words for them, as
// its FormatMessage gives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace {

// The system's message for `code`, its "%1" standing for `fileName`.
std::string systemText(DWORD code, const std::string& fileName) {
  char* buffer = nullptr;
  ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0,
                   nullptr);
  std::string text = buffer != nullptr ? buffer : "";
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  if (const auto at = text.find("%1"); at != std::string::npos) {
    text.replace(at, 2, fileName);
  }
  return text;
}

TEST(PluginLoaderOnWindows, RefusalsCarryTheSystemsOwnText) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {"C:\\no\\such\\folder\\PickLadder.dll", ERROR_MOD_NOT_FOUND},
      {__FILE__, ERROR_BAD_EXE_FORMAT},  // a file that is no module
  };
  for (const auto& c : cases) {
    const std::string expected =
        systemText(c.error, std::filesystem::path(c.path).filename().string());
    ASSERT_FALSE(expected.empty()) << "no system text for " << c.error;
    try {
      loader.load(c.path);
      ADD_FAILURE() << "loading " << c.path << " succeeded";
    } catch (const korrin::PluginLoadError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(expected), std::string::npos) << message;
      EXPECT_NE(message.find("(error " + std::to_string(c.error) + ")"),
                std::string::npos)
          << message;
    }
  }
}

}  // namespace
