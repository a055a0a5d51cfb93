// Small text helpers shared by the host, the loader and the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korrin {

// What counts as blank between and around the words of a console line.
inline constexpr std::string_view kBlank = " \t\r\n\v\f";

// Whether `c` is one of kBlank: a space, or one of the control characters
// from \t to \r (\t, \n, \v, \f, \r), which stand together in ASCII.
constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without blanks at either end.
inline std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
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

inline void appendVisible(std::string& result, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::size_t at = 0;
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
