// Text made visible: control bytes shown as escapes, the rest kept, wherever
// in a line they stand.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "sdk/text.h"

namespace {

using namespace std::string_literals;

TEST(Visible, ShowsControlBytesAsEscapesAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, C:\\dir\\file", "plain text, C:\\dir\\file"},
      {"map\0x"s, "map\\0x"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"\x7f", "\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // a C1 control in UTF-8
      {"\x9b"
       "31m \xff \xc3",
       "\\x9b31m \\xff \\xc3"},             // no UTF-8 at all
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},  // an overlong '/'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(korrin::visible(c.text), c.shown) << c.shown;
  }
}

// Printable text is passed over eight bytes at a time: a byte at each edge
// of the printable range, at each place in a line long enough for several
// words of eight, must still be escaped (or kept) as alone.
TEST(Visible, EscapesAByteAtAnyPlaceOfALongLine) {
  const struct {
    char byte;
    std::string shown;
  } edges[] = {{'\0', "\\0"},    {'\x1f', "\\x1f"}, {' ', " "},
               {'~', "~"},       {'\x7f', "\\x7f"}, {'\x80', "\\x80"},
               {'\xff', "\\xff"}};
  for (const auto& edge : edges) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'a');
      text[at] = edge.byte;
      const std::string shown =
          std::string(at, 'a') + edge.shown + std::string(23 - at, 'a');
      EXPECT_EQ(korrin::visible(text), shown) << at << ' ' << edge.shown;
    }
  }
}

}  // namespace
