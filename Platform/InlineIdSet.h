#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/InlineVector.h"

namespace tavrin::platform {

// A small set of 64-bit ids kept flat inside the value: up to `InlineCapacity` ids, adding and
// removing allocate nothing. For bookkeeping on the event and frame paths.
template <std::size_t InlineCapacity>
class InlineIdSet {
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
  bool isInline() const { return ids_.isInline(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

 private:
  InlineVector<std::int64_t, InlineCapacity> ids_;
};

}  // namespace tavrin::platform
