// Small text helpers shared by the host, the loader and the console.
#pragma once

#include <cstddef>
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

}  // namespace korrin
