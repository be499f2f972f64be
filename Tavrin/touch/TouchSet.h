#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Platform/InlineVector.h"
#include "Tavrin/touch/Touch.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {

// A set of touches under `Touch` equality: inserting a touch equal to one already held keeps the
// held one. Stored flat in insertion order (no consumer relies on an order); up to 16 touches
// live inside the value, so making and copying a frame's set allocates nothing.
class TouchSet {
 public:
  using const_iterator = const Touch*;

  // Provided, not defaulted, so that a value-initialized set does not zero its whole storage.
  TouchSet() {}
  TouchSet(std::initializer_list<Touch> touches) {
    for (const Touch& touch : touches) insert(touch);
  }

  // False when an equal touch is already held (the set is unchanged).
  bool insert(const Touch& touch) {
    if (contains(touch)) return false;
    touches_.push_back(touch);
    return true;
  }
  // The same for the touch `make()` returns, which is made in place in the set.
  template <class Make>
  bool insertMade(Make&& make) {
    const Touch& made = touches_.push_back_made(make);
    for (const Touch* held = touches_.begin(); held != &made; ++held) {
      if (*held == made) {
        touches_.pop_back();
        return false;
      }
    }
    return true;
  }
  bool erase(const Touch& touch) {
    for (const Touch* it = touches_.begin(); it != touches_.end(); ++it) {
      if (*it == touch) {
        touches_.eraseUnordered(it);
        return true;
      }
    }
    return false;
  }
  bool contains(const Touch& touch) const { return find(touch) != nullptr; }
  // The held touch equal to `touch`, or nullptr.
  const Touch* find(const Touch& touch) const {
    for (const Touch& held : touches_) {
      if (held == touch) return &held;
    }
    return nullptr;
  }
  // The first held touch with this id, or nullptr (several may share an id).
  const Touch* findFirstWithId(std::int64_t id) const {
    for (const Touch& held : touches_) {
      if (held.id == id) return &held;
    }
    return nullptr;
  }

  std::size_t size() const { return touches_.size(); }
  bool empty() const { return touches_.empty(); }
  void clear() { touches_.clear(); }
  void reserve(std::size_t count) { touches_.reserve(count); }
  const_iterator begin() const { return touches_.begin(); }
  const_iterator end() const { return touches_.end(); }
  // True while no allocation backs the set.
  bool isInline() const { return touches_.isInline(); }

  // Set equality: the same touches, in any order.
  friend bool operator==(const TouchSet& a, const TouchSet& b) {
    if (a.size() != b.size()) return false;
    for (const Touch& touch : a) {
      if (!b.contains(touch)) return false;
    }
    return true;
  }

 private:
  platform::InlineVector<Touch, 16> touches_;
};

// The phase digest of the touches' `phase`, and of their `rawPhase`.
inline std::int64_t phaseDigestOfPhases(const TouchSet& touches) {
  return phaseDigest(touches, [](const Touch& touch) { return touch.phase; });
}
inline std::int64_t phaseDigestOfRawPhases(const TouchSet& touches) {
  return phaseDigest(touches, [](const Touch& touch) { return touch.rawPhase; });
}

}  // namespace tavrin
