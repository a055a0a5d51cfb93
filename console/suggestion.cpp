#include "console/suggestion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>

#include "sdk/text.h"

namespace korrin {

namespace {

// The most edits a suggestion may be away from the word.
constexpr std::size_t kMostEdits = 2;
// What every distance beyond kMostEdits reads as.
constexpr std::size_t kTooFar = kMostEdits + 1;

// The optimal string alignment distance of `a` and `b` (insertions,
// deletions, substitutions and swaps of two neighbours, each one edit), or
// kTooFar where it is more than kMostEdits.
//
// Only the cells of the table within kMostEdits of its diagonal can hold a
// distance of kMostEdits or less (a cell i, j is at least |i - j| edits), so
// each row keeps just that band: cell j of row i at j - i + kMostEdits. Every
// value is capped at kTooFar, which leaves the capped answer exact, since
// each step only adds to a neighbour's value. Once a row is all too far, no
// later cell can come back under the cap: a swap reaches two rows back, but a
// cell there under the cap would have put its diagonal neighbour in the row
// between under it too.
std::size_t boundedEditDistance(std::string_view a, std::string_view b) {
  const std::size_t apart =
      a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (apart > kMostEdits) {
    return kTooFar;
  }
  constexpr std::size_t kBand = 2 * kMostEdits + 1;
  using Row = std::array<std::size_t, kBand>;
  // A row holds only the cells of its own columns, 0 to b.size(), within the
  // band; the others keep whatever they held, and no step reads them.
  Row older{};     // row i - 2, read from row 2 on
  Row previous{};  // row i - 1
  Row current{};   // row i
  for (std::size_t j = 0; j <= std::min(kMostEdits, b.size()); ++j) {
    previous[j + kMostEdits] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t least = kTooFar;
    for (std::size_t at = 0; at < kBand; ++at) {
      if (i + at < kMostEdits) {
        continue;  // j would be negative
      }
      const std::size_t j = i + at - kMostEdits;
      if (j > b.size()) {
        break;
      }
      std::size_t value = i;  // column 0: i deletions
      if (j > 0) {
        // Row i - 1 holds cell j - 1 at `at` and cell j at `at + 1`; this
        // row holds cell j - 1 at `at - 1`, row i - 2 cell j - 2 at `at`.
        value = previous[at] + (a[i - 1] == b[j - 1] ? 0 : 1);
        if (at + 1 < kBand) {
          value = std::min(value, previous[at + 1] + 1);
        }
        if (at > 0) {
          value = std::min(value, current[at - 1] + 1);
        }
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          value = std::min(value, older[at] + 1);
        }
      }
      current[at] = std::min(value, kTooFar);
      least = std::min(least, current[at]);
    }
    if (least >= kTooFar) {
      return kTooFar;
    }
    older = previous;
    previous = current;
  }
  return previous[b.size() + kMostEdits - a.size()];
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string suggestion(std::string_view word,
                       std::span<const std::string_view> known) {
  // A name that differs only in case first, then the fewest edits; names of
  // two letters or fewer are left alone, as anything is two edits from them.
  std::array<std::string_view, 4> best{};
  std::size_t bestCount = 0;
  std::size_t bestScore = kTooFar;
  for (const std::string_view name : known) {
    std::size_t score = kTooFar;
    if (equalIgnoringCase(word, name)) {
      score = 0;
    } else if (word.size() > kMostEdits) {
      score = boundedEditDistance(word, name);
    }
    if (score < bestScore) {
      bestCount = 0;
      bestScore = score;
    }
    if (score == bestScore && score < kTooFar) {
      // Four are as many as three too many: no suggestion either way.
      if (bestCount < best.size()) {
        best[bestCount] = name;
      }
      bestCount = std::min(bestCount + 1, best.size());
    }
  }
  if (bestCount == 0 || bestCount > 3) {
    return {};
  }
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < bestCount; ++i) {
    text += i == 0 ? "" : i + 1 == bestCount ? " or " : ", ";
    text += inQuotes(best[i]);
  }
  return text + "?)";
}

}  // namespace korrin
