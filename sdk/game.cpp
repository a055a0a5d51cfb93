/*
 * Puts teams and variable ranges into words for messages; describeRange formats its bounds through
 * formatBound.
 */
#include "sdk/game.h"

#include <sstream>

namespace korrin {

namespace {

// Default stream formatting drops trailing zeros, so 1.0f reads "1" and 0.5f reads "0.5".
std::string formatBound(float bound) {
  std::ostringstream text;
  text << bound;
  return text.str();
}

}  // namespace

std::string_view teamName(Team team) {
  return team == Team::Blue ? "blue" : "orange";
}

std::string describeRange(const CVarRange& range) {
  std::string text = "a number";
  if (range.hasMin && range.hasMax) {
    text += " from " + formatBound(range.min) + " to " + formatBound(range.max);
  } else if (range.hasMin) {
    text += " of at least " + formatBound(range.min);
  } else {
    text += " of at most " + formatBound(range.max);
  }
  return text;
}

}  // namespace korrin
