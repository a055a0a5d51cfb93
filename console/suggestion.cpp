#include "console/suggestion.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "sdk/text.h"

namespace korrin {

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbours, each one edit.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(
      a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string suggestion(std::string_view word,
                       const std::vector<std::string>& known) {
  // A name that differs only in case first, then the fewest edits; names of
  // two letters or fewer are left alone, as anything is two edits from them.
  std::vector<std::string_view> best;
  std::size_t bestScore = 3;
  for (const std::string& name : known) {
    // Lengths apart by more than two are more than two edits apart: no
    // need to count them, however long a word a line holds.
    const std::size_t apart = word.size() > name.size()
                                  ? word.size() - name.size()
                                  : name.size() - word.size();
    std::size_t score = 3;
    if (apart > 2) {
      continue;
    }
    if (equalIgnoringCase(word, name)) {
      score = 0;
    } else if (word.size() > 2) {
      score = std::min<std::size_t>(editDistance(word, name), 3);
    }
    if (score < bestScore) {
      best.clear();
      bestScore = score;
    }
    if (score == bestScore && score < 3) {
      best.push_back(name);
    }
  }
  if (best.empty() || best.size() > 3) {
    return {};
  }
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < best.size(); ++i) {
    text += (i == 0                 ? ""
             : i + 1 == best.size() ? " or "
                                    : ", ") +
            inQuotes(best[i]);
  }
  return text + "?)";
}

}  // namespace korrin
