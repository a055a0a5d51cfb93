// `korrin play`: a whole match with PickLadder loaded, goals scored for random
// teams until the module ends the match, one line per goal and a summary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

namespace korrin {

struct PlayOptions {
  // Where PickLadder.so (PickLadder.dll on Windows) is.
  std::filesystem::path pluginDir;
  // Fixes which team scores each goal: the same seed gives the same sequence
  // on every platform. The ladder itself stays seeded by the module's clock.
  std::uint32_t seed = 0;
  // Show every command the plugin executes as "exec TEXT".
  bool trace = false;
  // Blue and orange in their colours (ANSI escapes).
  bool colour = false;
  // Where to draw the match as an SVG picture (korrin/picture.h) once it has
  // ended; empty for none.
  std::filesystem::path picture;
};

// Loads PickLadder, sets pickLadderEnabled to 1, loads a map and scores goals
// until the module ends the match. For each goal one line goes to `out`:
//   goal N  TEAM  BLUE:ORANGE  blue PICKUP  orange PICKUP
// with the pickups read from the host's pickup state after the goal; then the
// summary, then the picture, if asked for. What went wrong goes to `err`.
// Returns the exit status: 0 once the module has ended the match with a team
// at the top of its ladder, 1 if the plugin could not be set up, the match
// never ended, the plugin ended it before (saying at which score), or the
// picture could not be written. A goal line that `out` refuses ends the match
// at once with 1; saying why is the caller's, who knows what `out` writes to.
int playMatch(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace korrin
