#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Tavrin/touch/Touch.h"

namespace tavrin {

// The string ids of the touches a tracker follows, made once per contact instead of once per
// frame: a touch keeps its id and begin time for its whole life, and the decimal conversion of
// the begin time is the dearest step of a frame. Fixed size, so it never allocates; the oldest
// entry gives way when a new contact needs room. Not thread-safe (one per tracker).
class TouchStringIdCache {
 public:
  // The same text as makeTouchStringId(id, beginTimestamp).
  const TouchStringId& stringId(std::int64_t id, std::optional<double> beginTimestamp) {
    Entry* slot = nullptr;
    for (Entry& entry : entries_) {
      if (!entry.used || entry.id != id) continue;
      if (sameBegin(entry.beginTimestamp, beginTimestamp)) return entry.text;
      slot = &entry;  // the same id began anew: its old text is stale
      break;
    }
    if (slot == nullptr) {
      slot = &entries_[next_];
      next_ = (next_ + 1) % entries_.size();
    }
    *slot = Entry{true, id, beginTimestamp, makeTouchStringId(id, beginTimestamp)};
    return slot->text;
  }

 private:
  struct Entry {
    bool used = false;
    std::int64_t id = 0;
    std::optional<double> beginTimestamp{};
    TouchStringId text{};
  };

  // Bit for bit, so that 0.0 and -0.0 (which print differently) stay apart.
  static bool sameBegin(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
  }

  std::array<Entry, 16> entries_{};
  std::size_t next_ = 0;
};

}  // namespace tavrin
