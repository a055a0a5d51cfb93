// The Windows loader against modules whose own start-up throws or faults
// (fixtures/hostile.cpp): each is tried in korrin-trial.exe first, refused
// saying how its start-up ended, and the host goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"
#include "sdk/text.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

std::string loadError(korrin::PluginLoader& loader, const fs::path& path) {
  try {
    loader.loadFile(path);
    return "";
  } catch (const korrin::PluginLoadError& error) {
    return error.what();
  }
}

TEST(StartUpTrial, AFailingStartUpIsRefusedSayingHowAndTheHostGoesOn) {
  const struct {
    const char* path;
    std::string error;  // after the quoted path
  } cases[] = {
      {HOSTILE_START_THROWS_MODULE, ": its start-up threw a C++ exception"},
      {HOSTILE_START_FAULTS_MODULE,
       ": its start-up was stopped by exception 0xC0000005 (access "
       "violation)"},
  };
  korrin::Host host;
  korrin::PluginLoader loader(host);
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(loadError(loader, c.path),
                "cannot load " + korrin::inQuotes(c.path) + c.error);
      EXPECT_TRUE(loader.plugins().empty()) << c.path;
      EXPECT_EQ(host.sessionCount(), 0u) << c.path;
    }
  }
  // A module that is right passes its trial and is loaded for real.
  EXPECT_EQ(loader.load(PICKLADDER_MODULE).className, "PickLadder");
  loader.unload("PickLadder");
}

// In korrin.exe, the refusal is the loader's, the session goes on, and what
// the start-up wrote in its trial shows nowhere.
TEST(StartUpTrial, KorrinRefusesAFailingStartUpAndGoesOn) {
  const std::string stem =
      (fs::temp_directory_path() /
       ("korrin_start_up_" + std::to_string(korrin::test::processId())))
          .string();
  {
    std::ofstream script(stem + ".korrin");
    script << "plugin load \"" << HOSTILE_START_THROWS_MODULE << "\"\n"
           << "plugin load \"" << HOSTILE_START_FAULTS_MODULE << "\"\n"
           << "plugin load \"" << PICKLADDER_MODULE << "\"\n";
  }
  const int status =
      korrin::test::runProgram(KORRIN_PROGRAM, {"--script", stem + ".korrin"},
                               stem + ".out", stem + ".err");
  const std::string out = korrin::test::readFile(stem + ".out");
  const std::string err = korrin::test::readFile(stem + ".err");
  for (const char* suffix : {".korrin", ".out", ".err"}) {
    fs::remove(stem + suffix);
  }
  EXPECT_EQ(status, 1);  // a line failed
  EXPECT_EQ(err, stem + ".korrin:1: cannot load " +
                     korrin::inQuotes(HOSTILE_START_THROWS_MODULE) +
                     ": its start-up threw a C++ exception\n" + stem +
                     ".korrin:2: cannot load " +
                     korrin::inQuotes(HOSTILE_START_FAULTS_MODULE) +
                     ": its start-up was stopped by exception 0xC0000005 "
                     "(access violation)\n");
  EXPECT_TRUE(out.starts_with("loaded PickLadder ")) << out;
  EXPECT_EQ(out.find("start-up speaking"), std::string::npos) << out;
}

}  // namespace
