// The words of a console line: how a line is split, quotes and escapes
// undone, and help's wrapping and blank-separated names.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/words.h"
#include "sdk/text.h"

namespace {

// What a doubled backslash reads as: one backslash, but on Windows, where
// both are kept (a network path starts with two).
#ifdef _WIN32
const std::string kTwoBackslashes = "\\\\";
#else
const std::string kTwoBackslashes = "\\";
#endif

// The words of a line, each with where it stands and whether it was typed
// as it reads, or the error for a quote left open. One vector serves every
// line, as the console's does: nothing of a line may stay for the next.
TEST(Tokenize, SplitsALineIntoWordsWithQuotesAndEscapesUndone) {
  struct Expected {
    std::string text;
    std::size_t begin;
    std::size_t end;
    bool literal;
  };
  const struct {
    std::string line;
    std::vector<Expected> words;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {" \t\r\n\v\f", {}, ""},
      {"map", {{"map", 0, 3, true}}, ""},
      {"  map  x  ", {{"map", 2, 5, true}, {"x", 7, 8, true}}, ""},
      {"a\tb\rc\nd\ve\ff",
       {{"a", 0, 1, true},
        {"b", 2, 3, true},
        {"c", 4, 5, true},
        {"d", 6, 7, true},
        {"e", 8, 9, true},
        {"f", 10, 11, true}},
       ""},
      // Quotes keep blanks in a word and may stand anywhere in it.
      {"\"a b\"", {{"a b", 0, 5, false}}, ""},
      {"x\"a b\"y z", {{"xa by", 0, 7, false}, {"z", 8, 9, true}}, ""},
      {"\"a\"\"b\"", {{"ab", 0, 6, false}}, ""},
      {"\"\" x", {{"", 0, 2, false}, {"x", 3, 4, true}}, ""},
      {"\" \"", {{" ", 0, 3, false}}, ""},
      // A backslash escapes a quote, a blank or (but on Windows) a backslash...
      {"a\\\"b", {{"a\"b", 0, 4, false}}, ""},
      {"a\\\\b",
       {{"a" + kTwoBackslashes + "b", 0, 4, kTwoBackslashes.size() == 2}},
       ""},
      {"\\\\server\\share\\X.dll",
       {{kTwoBackslashes + "server\\share\\X.dll", 0, 20,
         kTwoBackslashes.size() == 2}},
       ""},
      {"a\\ b c", {{"a b", 0, 4, false}, {"c", 5, 6, true}}, ""},
      {"a\\\tb", {{"a\tb", 0, 4, false}}, ""},
      {"\\\"map", {{"\"map", 0, 5, false}}, ""},
      {"x a\\\"", {{"x", 0, 1, true}, {"a\"", 2, 5, false}}, ""},
      {"\"a\\\"b\"", {{"a\"b", 0, 6, false}}, ""},
#ifndef _WIN32
      {"\"a\\\\\" b", {{"a\\", 0, 5, false}, {"b", 6, 7, true}}, ""},
#else
      {"\"a\\\\\" b\"", {{"a\\\" b", 0, 8, false}}, ""},
#endif
      // ... and before anything else, or at the end, it is itself.
      {"C:\\maps\\arena x",
       {{"C:\\maps\\arena", 0, 13, true}, {"x", 14, 15, true}},
       ""},
      {"\\x", {{"\\x", 0, 2, true}}, ""},
      {"map \\x", {{"map", 0, 3, true}, {"\\x", 4, 6, true}}, ""},
      {"\"\\x\"", {{"\\x", 0, 4, false}}, ""},
      {"x\\", {{"x\\", 0, 2, true}}, ""},
      {"\\", {{"\\", 0, 1, true}}, ""},
      {"a \\ b", {{"a", 0, 1, true}, {" b", 2, 5, false}}, ""},
      // A quote left open, at the column it was opened.
      {"\"a", {}, "unterminated quote: the \" at column 1 is never closed"},
      {"x \"a b", {}, "unterminated quote: the \" at column 3 is never closed"},
      {"\"a\" \"b",
       {},
       "unterminated quote: the \" at column 5 is never closed"},
      {"a\\\"b\"",
       {},
       "unterminated quote: the \" at column 5 is never closed"},
#ifndef _WIN32
      {"a\\\\\"b",
       {},
       "unterminated quote: the \" at column 4 is never closed"},
#else
      {"a\\\\\"b", {{"a\\\"b", 0, 5, false}}, ""},
#endif
  };
  std::vector<korrin::Word> words = {{"left over", 3, 4, false}};
  for (const auto& c : cases) {
    const std::string shown = korrin::visible(c.line);
    if (!c.error.empty()) {
      try {
        korrin::tokenize(c.line, words);
        ADD_FAILURE() << shown << ": no error";
      } catch (const korrin::ConsoleError& error) {
        EXPECT_EQ(error.what(), c.error) << shown;
      }
      continue;
    }
    korrin::tokenize(c.line, words);
    ASSERT_EQ(words.size(), c.words.size()) << shown;
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, c.words[i].text) << shown << " word " << i;
      EXPECT_EQ(words[i].begin, c.words[i].begin) << shown << " word " << i;
      EXPECT_EQ(words[i].end, c.words[i].end) << shown << " word " << i;
      EXPECT_EQ(words[i].literal, c.words[i].literal) << shown << " word " << i;
    }
  }
}

// Help's columns: a line is filled up to its width exactly, never past it,
// and a word too long for the width stands alone.
TEST(Words, WrapFillsEachLineUpToItsWidth) {
  const struct {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 10, {""}},
      {"  \t ", 10, {""}},
      {"one", 10, {"one"}},
      {"aa bb cc", 5, {"aa bb", "cc"}},
      {"aa bb cc", 4, {"aa", "bb", "cc"}},
      {"aa bb cc", 8, {"aa bb cc"}},
      {"aa bb cc", 7, {"aa bb", "cc"}},
      {"aaa b", 5, {"aaa b"}},
      {"aaa b", 4, {"aaa", "b"}},
      {"ab cd", 6, {"ab cd"}},
      {"ab cd", 3, {"ab", "cd"}},
      {"a bcdefgh i", 3, {"a", "bcdefgh", "i"}},
      {"  a \t b\nc  ", 80, {"a b c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::wrap(c.text, c.width), c.lines)
        << korrin::visible(c.text) << " in " << c.width;
  }
}

TEST(Words, SplitWordsAndHasWordReadBlankSeparatedNames) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(korrin::splitWords(""), Words{});
  EXPECT_EQ(korrin::splitWords(" \t\n"), Words{});
  EXPECT_EQ(korrin::splitWords("quit"), Words{"quit"});
  EXPECT_EQ(korrin::splitWords("  quit \t exit\nq  "),
            (Words{"quit", "exit", "q"}));

  const struct {
    std::string_view words;
    std::string_view word;
    bool has;
  } cases[] = {
      {"quit exit", "quit", true},
      {"quit exit", "exit", true},
      {"quit exit", "qui", false},
      {"quit exit", "xit", false},
      {"quit exit", "t", false},
      {"quit exit", "quit exit", false},
      {"quit", "quit", true},
      {"quit", "exit", false},
      {"a b c", "c", true},
      {"a b c", "b", true},
      {"", "", false},
      {"", "quit", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::hasWord(c.words, c.word), c.has)
        << '"' << c.word << "\" in \"" << c.words << '"';
  }
}

}  // namespace
