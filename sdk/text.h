// Small text helpers shared by the host, the loader and the console.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace korrin {

// What counts as blank between and around the words of a console line.
inline constexpr std::string_view kBlank = " \t\r\n\v\f";

// `text` without blanks at either end.
inline std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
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
