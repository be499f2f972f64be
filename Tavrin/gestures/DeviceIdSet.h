#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/InlineVector.h"

namespace tavrin {

// The devices whose current press became a middle press. Rarely more than one or two at a time,
// so a flat list kept inside the value: adding and removing on the event path allocates nothing.
class DeviceIdSet {
 public:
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

 private:
  platform::InlineVector<std::int64_t, 8> ids_;
};

}  // namespace tavrin
