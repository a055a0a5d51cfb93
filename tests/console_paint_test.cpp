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

}  // namespace
