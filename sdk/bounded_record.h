// How the host keeps a record of what plugins do (commands, log lines, hook
// requests, registrations) so that a long run costs flat memory.
//
// A record holds at most the latest `limit` entries, index 0 the oldest of
// them. One that is full drops its oldest half at once, which keeps the cost
// of recording amortised O(1) per entry; so a record always holds at least
// the latest limit / 2 entries made (all of them while fewer were made). A
// limit of 0 keeps nothing. The limit is the host's, one for all its records,
// so it is given to each call rather than kept here.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace korrin {

template <typename Entry>
class BoundedRecord {
 public:
  // Index 0 the oldest kept. A reference into it is valid until the next
  // add, trim or clear: adding may drop or move entries.
  const std::vector<Entry>& entries() const { return entries_; }

  void add(Entry&& entry, std::size_t limit) {
    if (limit == 0) {
      return;
    }
    if (entries_.size() >= limit) {
      trim(limit / 2);
    }
    entries_.push_back(std::move(entry));
  }

  // Drops the oldest entries until at most `limit` are left.
  void trim(std::size_t limit) {
    if (entries_.size() > limit) {
      entries_.erase(entries_.begin(),
                     entries_.begin() +
                         static_cast<std::ptrdiff_t>(entries_.size() - limit));
    }
  }

  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace korrin
