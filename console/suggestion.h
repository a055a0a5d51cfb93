// The console's "did you mean": the known name closest to one that is not
// known. Private to the console.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korrin {

// " (did you mean "goal"?)" for a word that is close to one of `known`, else
// "": the names that differ from it only in case, else those fewest edits
// away, at most two. A word of two letters or fewer is two edits from
// anything, so it gets only names that differ in case; more than three names
// equally close are no suggestion. Names are offered in the order of `known`.
//
// The cost is a few steps per character of the word for each name, however
// long the word: a fuzzer or a pasted line may hold thousands of characters,
// and no name more than two edits away is counted to the end.
std::string suggestion(std::string_view word,
                       std::span<const std::string_view> known);

}  // namespace korrin
