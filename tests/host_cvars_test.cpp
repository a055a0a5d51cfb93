// Console variables as a user sets them: the range a plugin registered holds
// on the variable itself, whatever happens to the host's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/host.h"

namespace {

class HostCvars : public testing::Test {
 protected:
  // Registers `name` the way a plugin does, with the range given.
  void registerRange(const char* name, bool hasMin, float min, bool hasMax,
                     float max) {
    session.console->registerCvar(name, "0", "", true, hasMin, min, hasMax, max,
                                  false);
  }

  // What setCvarChecked refused with, or "" if it took the value.
  std::string refusal(const char* name, const char* value) {
    try {
      host.setCvarChecked(name, value);
      return "";
    } catch (const korrin::HostError& error) {
      return error.what();
    }
  }

  korrin::Host host;
  korrin::SessionHandles session = host.openSession("test");
};

TEST_F(HostCvars, CheckedSetTakesOnlyNumbersInTheRegisteredRange) {
  registerRange("both", true, 0, true, 1);
  registerRange("low", true, 2, false, 0);
  registerRange("high", false, 0, true, 5.5f);
  registerRange("free", false, 0, false, 0);

  struct Case {
    const char* name;
    const char* value;
    const char* refusal;  // "" where the value is taken
  };
  const Case cases[] = {
      {"both", "0", ""},
      {"both", "1", ""},
      {"both", "0.5", ""},
      {"both", "2", "both takes a number from 0 to 1, not \"2\""},
      {"both", "-1", "both takes a number from 0 to 1, not \"-1\""},
      {"both", "yes", "both takes a number from 0 to 1, not \"yes\""},
      {"both", "1x", "both takes a number from 0 to 1, not \"1x\""},
      {"both", "nan", "both takes a number from 0 to 1, not \"nan\""},
      {"both", "1e400", "both takes a number from 0 to 1, not \"1e400\""},
      {"low", "2", ""},
      {"low", "1.5", "low takes a number of at least 2, not \"1.5\""},
      // Past any bound: no number a plugin could read.
      {"low", "inf", "low takes a number of at least 2, not \"inf\""},
      {"low", "1e400", "low takes a number of at least 2, not \"1e400\""},
      {"high", "5.5", ""},
      {"high", "6", "high takes a number of at most 5.5, not \"6\""},
      {"high", "-inf", "high takes a number of at most 5.5, not \"-inf\""},
      {"free", "any text", ""},
      {"none", "1", "unknown variable \"none\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.name, c.value), c.refusal) << c.name << ' ' << c.value;
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(host.cvarValue(c.name), c.value);
    }
  }
}

TEST_F(HostCvars, TheRangeOutlivesTheRecordsAndTheLatestRegistrationHolds) {
  registerRange("pickLadderEnabled", true, 0, true, 1);
  host.clearRecords();
  ASSERT_TRUE(host.registrations().empty());
  EXPECT_EQ(refusal("pickLadderEnabled", "5"),
            "pickLadderEnabled takes a number from 0 to 1, not \"5\"");

  registerRange("pickLadderEnabled", true, 0, true, 10);
  EXPECT_EQ(refusal("pickLadderEnabled", "5"), "");
  EXPECT_EQ(host.cvarValue("pickLadderEnabled"), "5");

  // The unchecked set is for tests and tools that try what a user cannot.
  host.setCvar("pickLadderEnabled", "50");
  EXPECT_EQ(host.cvarValue("pickLadderEnabled"), "50");
}

TEST_F(HostCvars, InfoGivesTheValueAndTheLatestRegistrationsDefault) {
  session.console->registerCvar("speed", "3", "how fast", true, true, 1, false,
                                0, false);
  host.setCvarChecked("speed", "4");
  host.clearRecords();
  korrin::CVarInfo info = host.cvarInfo("speed");
  EXPECT_EQ(info.value, "4");
  EXPECT_EQ(info.defaultValue, "3");
  EXPECT_EQ(info.description, "how fast");
  EXPECT_TRUE(info.range.hasMin && !info.range.hasMax);

  // Registered again: the value stays, the rest is the new registration's.
  session.console->registerCvar("speed", "7", "faster", true, false, 0, false,
                                0, false);
  info = host.cvarInfo("speed");
  EXPECT_EQ(info.value, "4");
  EXPECT_EQ(info.defaultValue, "7");
  EXPECT_EQ(info.description, "faster");
  EXPECT_FALSE(info.range.bounded());
  EXPECT_THROW(host.cvarInfo("nope"), korrin::HostError);
}

TEST_F(HostCvars, NamesComeSortedWhateverTheOrderOfRegistration) {
  for (const char* name : {"zeta", "alpha", "mid", "Alpha", "alpha2"}) {
    registerRange(name, false, 0, false, 0);
  }
  EXPECT_EQ(host.cvarNames(), (std::vector<std::string>{
                                  "Alpha", "alpha", "alpha2", "mid", "zeta"}));
}

}  // namespace
