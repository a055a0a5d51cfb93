// Small text helpers shared by the host, the loader and the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace korrin {

// What counts as blank between and around the words of a console line.
inline constexpr std::string_view kBlank = " \t\r\n\v\f";

// Whether `c` is one of kBlank. A plugin's commands pass through here by the
// thousand, and find_first_of(kBlank) searches kBlank once for every
// character it looks at.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static_assert([] {
  std::size_t blanks = 0;
  for (int c = -128; c < 128; ++c) {
    blanks += isBlank(static_cast<char>(c)) ? 1u : 0u;
  }
  return blanks == kBlank.size() &&
         kBlank.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}());

// The position of the first blank in `text` at or after `from`, or npos.
inline std::size_t findBlank(std::string_view text, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (isBlank(text[i])) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The position of the last blank in `text`, or npos.
inline std::size_t findLastBlank(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (isBlank(text[i - 1])) {
      return i - 1;
    }
  }
  return std::string_view::npos;
}

// Whether `a` and `b` hold the same text, as a == b does, in one memcmp.
// GCC does not always inline std::string_view's compare, which a == b of two
// texts of one length calls; the console's lookups of every line come here.
inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// `text` without blanks at either end.
inline std::string_view trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && isBlank(text[first])) {
    ++first;
  }
  std::size_t end = text.size();
  while (end > first && isBlank(text[end - 1])) {
    --end;
  }
  return text.substr(first, end - first);
}

// `text` as it can be shown on a terminal without the terminal acting on it:
// control bytes become visible escapes (\0, \t, \n, \r, \x1b and \xNN for
// the others), and so do bytes that are no part of valid UTF-8 and the C1
// controls U+0080 to U+009F, which some terminals obey as well (\u009b). What
// comes out holds no control byte and no NUL, so it survives being an
// exception's message whole. Printable text, UTF-8 included, and backslashes
// stay as they are: a Windows path reads as typed.
std::string visible(std::string_view text);
// The same, appended to `result`.
void appendVisible(std::string& result, std::string_view text);

// `text` made visible and put in double quotes, a quote in it written \":
// how every message names what the user typed. (Not `quoted`: for a
// std::string, argument-dependent lookup would pick std::quoted.)
inline std::string inQuotes(std::string_view text) {
  std::string result = "\"";
  for (const char c : visible(text)) {
    result += c == '"' ? "\\\"" : std::string(1, c);
  }
  return result + '"';
}

// What failed. REQUIRES: called from inside a catch block.
inline std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

namespace text_detail {

// The length of the valid UTF-8 sequence that starts `text`, leaving out C1
// controls; 0 where none starts there.
inline std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) {
      return 0;
    }
    point = (point << 6) | (byte(i) & 0x3fu);
  }
  const bool overlong =
      (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  const bool surrogate = point >= 0xd800 && point <= 0xdfff;
  if (overlong || surrogate || point > 0x10ffff || point < 0xa0) {
    return 0;
  }
  return length;
}

}  // namespace text_detail

// How much of `text` is printable ASCII (0x20 to 0x7e) from its start. Read
// eight bytes at a time: every line the front ends write passes here.
inline std::size_t printablePrefix(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + at, 8);
    // A byte below 0x20 borrows into its high bit when 0x20 is taken from
    // it; a byte of 0x7f or more has its high bit set once 1 is added (or
    // before). A borrow or a carry only ever runs from a byte that is
    // itself flagged, so no flag is raised for a printable word.
    const std::uint64_t below = (bytes - kOnes * 0x20) & ~bytes;
    const std::uint64_t above = (bytes + kOnes) | bytes;
    if (((below | above) & kHighs) != 0) {
      break;
    }
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
         static_cast<unsigned char>(text[at]) < 0x7f) {
    ++at;
  }
  return at;
}

inline void appendVisible(std::string& result, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  // Most text is printable ASCII through and through: that goes in whole.
  std::size_t at = printablePrefix(text);
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
         static_cast<unsigned char>(text[at]) < 0x7f) {
    ++at;
  }
  result.append(text.substr(0, at));
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7f) {
      result += text[at++];
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = text_detail::utf8Length(text.substr(at));
      if (length > 0) {
        result.append(text.substr(at, length));
        at += length;
        continue;
      }
      // A C1 control, written in UTF-8 as C2 80 to C2 9F.
      if (byte == 0xc2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9f) {
          result += "\\u00";
          result += kHex[next >> 4];
          result += kHex[next & 0xfu];
          at += 2;
          continue;
        }
      }
    }
    switch (byte) {
      case 0:
        result += "\\0";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        result += "\\x";
        result += kHex[byte >> 4];
        result += kHex[byte & 0xfu];
    }
    ++at;
  }
}

inline std::string visible(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  appendVisible(result, text);
  return result;
}

}  // namespace korrin
