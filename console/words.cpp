#include "console/words.h"

#include <array>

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

// What a character is to the tokenizer, in this order: a run of characters
// below the one that ends it (Blank outside quotes, Quote inside) goes into a
// word as it is.
enum class Kind : unsigned char { Ordinary, Blank, Quote, Backslash };

// Looked up, not tested: every character of every line passes here.
constexpr std::array<Kind, 256> kKinds = [] {
  std::array<Kind, 256> kinds{};
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    kinds[c] = isBlank(static_cast<char>(c)) ? Kind::Blank : Kind::Ordinary;
  }
  kinds[static_cast<unsigned char>('"')] = Kind::Quote;
  kinds[static_cast<unsigned char>('\\')] = Kind::Backslash;
  return kinds;
}();

Kind kindOf(char c) { return kKinds[static_cast<unsigned char>(c)]; }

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
    while (at < size && kindOf(line[at]) == Kind::Blank) {
      ++at;
    }
    if (at == size) {
      return;
    }
    Word& word = words.emplace_back();
    word.begin = at;
    std::size_t quoteAt = std::string_view::npos;  // of an open quote
    while (at < size) {
      const bool quoted = quoteAt != std::string_view::npos;
      // What ends a run of characters that go in as they are: a quote or a
      // backslash, and outside quotes a blank as well.
      const Kind stop = quoted ? Kind::Quote : Kind::Blank;
      const Kind kind = kindOf(line[at]);
      if (kind < stop) {
        // The run goes in whole: nearly every word is one run.
        std::size_t end = at + 1;
        while (end < size && kindOf(line[end]) < stop) {
          ++end;
        }
        word.text.append(line.data() + at, end - at);
        at = end;
      } else if (kind == Kind::Blank) {
        break;
      } else if (kind == Kind::Quote) {
        quoteAt = quoted ? std::string_view::npos : at;
        word.literal = false;
        ++at;
      } else if (at + 1 < size && escapable(line[at + 1])) {
        word.text += line[at + 1];
        word.literal = false;
        at += 2;
      } else {
        word.text += '\\';  // a backslash that escapes nothing is itself
        ++at;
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
