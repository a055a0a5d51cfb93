// Helpers for tests that drive the built PickLadder module through the host.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace testing_support {

inline constexpr std::string_view kBluePrefix =
    "rumble_enable_blue_SpecialPickup_";
inline constexpr std::string_view kOrangePrefix =
    "rumble_enable_orange_SpecialPickup_";

using Ladder = std::vector<std::string>;  // pickup names, rung 0 first

// One parsed team pickup command.
struct Switch {
  korrin::Team team;
  std::string pickup;
  bool on;
};

inline Switch parseSwitch(const korrin::CommandRecord& command) {
  std::string_view text = command.text;
  Switch result{korrin::Team::Blue, {}, false};
  if (text.starts_with(kBluePrefix)) {
    text.remove_prefix(kBluePrefix.size());
  } else if (text.starts_with(kOrangePrefix)) {
    result.team = korrin::Team::Orange;
    text.remove_prefix(kOrangePrefix.size());
  } else {
    ADD_FAILURE() << "not a pickup command: " << command.text;
    return result;
  }
  if (text.size() < 3 || text[text.size() - 2] != ' ' ||
      (text.back() != '0' && text.back() != '1')) {
    ADD_FAILURE() << "malformed value: " << command.text;
    return result;
  }
  result.on = text.back() == '1';
  result.pickup = std::string(text.substr(0, text.size() - 2));
  return result;
}

// A host with PickLadder loaded from the build and the mode switched on.
class LoadedLadder : public testing::Test {
 protected:
  void SetUp() override {
    plugin = &loader.load(PICKLADDER_MODULE);
    host.setCvar("pickLadderEnabled", "1");
  }

  // The current ladder, read back from the commands of a map load. Starts a
  // new match at 0:0 and forgets the records it made.
  Ladder readLadder() {
    host.clearRecords();
    host.loadMap("ladder probe");
    const auto& commands = host.commands();
    EXPECT_EQ(commands.size(), 22u);
    Ladder ladder;
    for (std::size_t i = 0; i + 1 < commands.size(); i += 2) {
      const Switch blue = parseSwitch(commands[i]);
      const Switch orange = parseSwitch(commands[i + 1]);
      EXPECT_EQ(blue.pickup, orange.pickup);
      ladder.push_back(blue.pickup);
    }
    host.clearRecords();
    return ladder;
  }

  std::vector<std::string> logTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : host.logLines()) {
      texts.push_back(line.source + ": " + line.text);
    }
    return texts;
  }

  korrin::Host host;
  korrin::PluginLoader loader{host};
  const korrin::LoadedPlugin* plugin = nullptr;
};

}  // namespace testing_support
