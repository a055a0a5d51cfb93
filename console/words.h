// The words of a console line, and the small helpers the console's table
// and help read words with. Private to the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korrin {

// One word of a console line, with its quotes and escapes undone.
struct Word {
  std::string text;
  // Where it stands in the line, its quotes included.
  std::size_t begin = 0;
  std::size_t end = 0;
  // Whether it was typed as it reads: no quote, no escape.
  bool literal = true;
};

// The words of a console line, into `words`, which is cleared first: blanks
// separate them,
// double quotes keep blanks in one ("My Plugins/PickLadder"), and a backslash
// escapes a quote, a blank or (but on Windows, where \\server\share must keep
// both) a backslash; before anything else a backslash is itself, so that a
// Windows path needs no doubled backslashes. No byte after
// `line` is read. Throws ConsoleError for a quote never closed.
void tokenize(std::string_view line, std::vector<Word>& words);

// The blank-separated words of `text`, as they stand: no quotes are read.
std::vector<std::string_view> splitWords(std::string_view text);

// Whether `word` is one of the words of `words`, separated by single spaces.
bool hasWord(std::string_view words, std::string_view word);

// `text` broken at blanks into lines of at most `width` characters (a word
// longer than that stands alone).
std::vector<std::string> wrap(std::string_view text, std::size_t width);

}  // namespace korrin
