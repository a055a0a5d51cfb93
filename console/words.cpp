#include "console/words.h"

#include "console/console.h"
#include "sdk/text.h"

namespace korrin {

namespace {

// A backslash makes the next character part of a word where that is a quote,
// a blank or (but on Windows) a backslash; before anything else it is itself,
// so that a Windows path needs no doubled backslashes. On Windows a backslash
// before a backslash is itself too: a network path starts with two
// (\\server\share), and one of them lost would name a path on the current
// drive.
#ifdef _WIN32
constexpr bool kBackslashEscapesBackslash = false;
#else
constexpr bool kBackslashEscapesBackslash = true;
#endif
bool escapable(char c) {
  return c == '"' || (kBackslashEscapesBackslash && c == '\\') || isBlank(c);
}

}  // namespace

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = text.find_first_not_of(kBlank);
  while (at != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kBlank, at);
    words.push_back(text.substr(at, end - at));
    at = end == std::string_view::npos ? end
                                       : text.find_first_not_of(kBlank, end);
  }
  return words;
}

void tokenize(std::string_view line, std::vector<Word>& words) {
  words.clear();
  const std::size_t size = line.size();
  std::size_t at = 0;
  while (true) {
    while (at < size && isBlank(line[at])) {
      ++at;
    }
    if (at == size) {
      return;
    }
    Word& word = words.emplace_back();
    word.begin = at;
    std::size_t quoteAt = std::string_view::npos;  // of an open quote
    for (; at < size; ++at) {
      const char c = line[at];
      const bool quoted = quoteAt != std::string_view::npos;
      if (!quoted && isBlank(c)) {
        break;
      }
      if (c == '"') {
        quoteAt = quoted ? std::string_view::npos : at;
        word.literal = false;
      } else if (c == '\\' && at + 1 < size && escapable(line[at + 1])) {
        word.text += line[++at];
        word.literal = false;
      } else {
        word.text += c;  // a backslash that escapes nothing is itself
      }
    }
    if (quoteAt != std::string_view::npos) {
      throw ConsoleError("unterminated quote: the \" at column " +
                         std::to_string(quoteAt + 1) + " is never closed");
    }
    word.end = at;
  }
}

bool hasWord(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    if (words.substr(0, end) == word) {
      return true;
    }
    words = end == std::string_view::npos ? std::string_view{}
                                          : words.substr(end + 1);
  }
  return false;
}

std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  for (const std::string_view word : splitWords(text)) {
    if (!lines.back().empty() &&
        lines.back().size() + 1 + word.size() > width) {
      lines.emplace_back();
    }
    if (!lines.back().empty()) {
      lines.back() += ' ';
    }
    lines.back() += word;
  }
  return lines;
}

}  // namespace korrin
