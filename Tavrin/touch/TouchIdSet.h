#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/InlineVector.h"

namespace tavrin {

// A set of touch ids (path indexes or identity hashes), flat, up to 16 inside the value. For the
// trackers' per-contact bookkeeping, which runs on every frame.
class TouchIdSet {
 public:
  using const_iterator = const std::int64_t*;

  // False when the id was already held.
  bool insert(std::int64_t id) {
    if (contains(id)) return false;
    ids_.push_back(id);
    return true;
  }
  // False when the id was not held.
  bool erase(std::int64_t id) {
    for (const std::int64_t* it = ids_.begin(); it != ids_.end(); ++it) {
      if (*it == id) {
        ids_.eraseUnordered(it);
        return true;
      }
    }
    return false;
  }
  bool contains(std::int64_t id) const {
    for (std::int64_t held : ids_) {
      if (held == id) return true;
    }
    return false;
  }
  void clear() { ids_.clear(); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

 private:
  platform::InlineVector<std::int64_t, 16> ids_;
};

}  // namespace tavrin
