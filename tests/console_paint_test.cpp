// The one writer of the front ends' lines: what it escapes, where a colour
// starts and ends, and where padding goes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/paint.h"

namespace {

using korrin::Paint;
using korrin::Painter;

std::string line(bool colour, std::initializer_list<korrin::Piece> pieces) {
  std::ostringstream out;
  Painter(colour).writeLine(out, pieces);
  return out.str();
}

TEST(Painter, EscapesEveryPieceWithOrWithoutColour) {
  EXPECT_EQ(line(false, {{"a\033[2Jb"}, {"\n\r", Paint::Blue}}),
            "a\\x1b[2Jb\\n\\r\n");
  EXPECT_EQ(line(true, {{"x\033", Paint::Error}}), "\033[31mx\\x1b\033[0m\n");
}

TEST(Painter, ColoursOnlyPaintedPiecesAndPadsOutsideTheColour) {
  EXPECT_EQ(line(true, {{"score "},
                        {"blue", Paint::Blue, 6},
                        {"orange", Paint::Orange, 3}}),
            "score \033[38;5;33mblue\033[0m  \033[38;5;208morange\033[0m\n");
  EXPECT_EQ(line(false, {{"blue", Paint::Blue, 6}, {"|"}}), "blue  |\n");
  // The width counts what is shown: an escape takes its four columns.
  EXPECT_EQ(line(false, {{"\033", Paint::Plain, 6}, {"|"}}), "\\x1b  |\n");
  EXPECT_EQ(line(true, {{"log", Paint::PluginLog}, {"host", Paint::HostLog}}),
            "\033[2mlog\033[0m\033[33mhost\033[0m\n");
}

// A painter is kept for every line a front end writes: each line is written
// whole and alone, and appending leaves the text before it.
TEST(Painter, WritesEachLineAloneAndAppendsAfterWhatIsThere) {
  const Painter painter(true);
  std::ostringstream out;
  painter.writeLine(out, {{"first", Paint::Trace}});
  painter.writeLine(out, {{"second"}});
  EXPECT_EQ(out.str(), "\033[2mfirst\033[0m\nsecond\n");

  std::string text = "before\n";
  const korrin::Piece pieces[] = {{"a\tb", Paint::HostLog, 5}, {"|"}};
  painter.appendLine(text, pieces);
  Painter(false).appendLine(text, pieces);
  EXPECT_EQ(text, "before\n\033[33ma\\tb\033[0m |\na\\tb |\n");
}

// Padding fills a piece up to its width and never cuts one that is as wide
// or wider.
TEST(Painter, PadsUpToTheWidthOnly) {
  EXPECT_EQ(line(false, {{"abc", Paint::Plain, 4}, {"|"}}), "abc |\n");
  EXPECT_EQ(line(false, {{"abc", Paint::Plain, 3}, {"|"}}), "abc|\n");
  EXPECT_EQ(line(false, {{"abc", Paint::Plain, 2}, {"|"}}), "abc|\n");
  EXPECT_EQ(line(true, {{"ab", Paint::Orange, 3}, {"|"}}),
            "\033[38;5;208mab\033[0m |\n");
  EXPECT_EQ(line(false, {{"", Paint::Plain, 2}, {"|"}}), "  |\n");
}

}  // namespace
