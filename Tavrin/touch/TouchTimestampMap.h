#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Platform/InlineVector.h"

namespace tavrin {

// A map from touch id to a time in seconds (the begin time of each known contact). Flat, up to
// 16 entries inside the value, so the copy each touch event carries allocates nothing.
class TouchTimestampMap {
 public:
  struct Entry {
    std::int64_t id;
    double seconds;
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  using const_iterator = const Entry*;

  // Provided, not defaulted, so that a value-initialized map does not zero its whole storage.
  TouchTimestampMap() {}

  // Sets the entry for `id`, replacing any earlier time.
  void set(std::int64_t id, double seconds) {
    for (Entry& entry : entries_) {
      if (entry.id == id) {
        entry.seconds = seconds;
        return;
      }
    }
    entries_.push_back(Entry{id, seconds});
  }
  std::optional<double> find(std::int64_t id) const {
    for (const Entry& entry : entries_) {
      if (entry.id == id) return entry.seconds;
    }
    return std::nullopt;
  }
  bool contains(std::int64_t id) const { return find(id).has_value(); }
  bool erase(std::int64_t id) {
    for (const Entry* it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        entries_.eraseUnordered(it);
        return true;
      }
    }
    return false;
  }
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool isInline() const { return entries_.isInline(); }

  // The same entries, in any order.
  friend bool operator==(const TouchTimestampMap& a, const TouchTimestampMap& b) {
    if (a.size() != b.size()) return false;
    for (const Entry& entry : a) {
      if (b.find(entry.id) != entry.seconds) return false;
    }
    return true;
  }

 private:
  platform::InlineVector<Entry, 16> entries_;
};

}  // namespace tavrin
