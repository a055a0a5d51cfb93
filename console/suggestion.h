// The console's "did you mean": the known name closest to one that is not
// known. Private to the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korrin {

// " (did you mean "goal"?)" for a word that is close to one of `known`, else
// "": the names that differ from it only in case, else those fewest edits
// away, at most two. A word of two letters or fewer is two edits from
// anything, so it gets only names that differ in case; more than three names
// equally close are no suggestion.
std::string suggestion(std::string_view word,
                       const std::vector<std::string>& known);

}  // namespace korrin
