#pragma once

#include <atomic>
#include <cstdint>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A read-only setting holding one case of an enumeration whose cases are listed by
// `allCases(Enum)` (found by argument-dependent lookup). A stored integer N from 1 to the number of
// cases gives the N-th case, which for an enumeration numbered from 1 is the case whose raw value
// is N, so the raw value round-trips; anything else, a missing key included, gives `defaultCase`.
template <class Enum>
class IntEnumDefault : public Defaults {
 public:
  IntEnumDefault(std::string key, platform::SettingsStore& store, Enum defaultCase)
      : Defaults(std::move(key), store),
        defaultCase_(defaultCase),
        value_(loaded(store.integerForKey(this->key()), defaultCase)) {}

  Enum value() const { return value_.load(); }
  Enum defaultCase() const { return defaultCase_; }

 private:
  static Enum loaded(std::int64_t stored, Enum defaultCase) {
    constexpr auto cases = allCases(Enum{});
    if (stored < 1 || stored > static_cast<std::int64_t>(cases.size())) return defaultCase;
    return cases[static_cast<std::size_t>(stored - 1)];
  }

  const Enum defaultCase_;
  std::atomic<Enum> value_;
};

}  // namespace tavrin
