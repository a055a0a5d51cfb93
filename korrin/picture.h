// The picture that `korrin play --picture FILE.svg` draws of a match: the
// ladder's eleven rungs bottom to top, each with its pickup's name, a column
// for the kick-off and for each goal, each team's mark on the rung its score
// put it on (its climb joined by a line), a row above the ladder for a team
// that climbed it whole, and what each team may use once the ladder is
// reshuffled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/game.h"

namespace korrin {

// What korrin play saw of the match, all the picture shows.
struct MatchPicture {
  // The first line, such as "PickLadder 1.0.0.8, seed 7: blue wins 11:7".
  std::string title;
  // The pickup of each rung: rung N is the one a team with score N may use.
  // Empty where no team stood on it.
  std::array<std::string, kSpecialPickups.size()> ladder;
  struct Goal {
    Team team;
    // Blue's and orange's after the goal.
    std::array<std::int32_t, 2> scores;
  };
  // In the order scored.
  std::vector<Goal> goals;
  // What each team may use after the last goal: on the reshuffled ladder,
  // since the match ends when a team has climbed the old one.
  std::array<std::string, 2> afterReshuffle;
};

// The picture as an SVG document, of a size that it states in its width and
// height (pixels). Its coordinates are whole numbers and it holds no time or
// path, so the same match always gives the same bytes. A score outside the
// ladder (below 0, above 11) is drawn at the nearest end of it.
std::string drawMatch(const MatchPicture& match);

}  // namespace korrin
