#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A Boolean setting with a real third state, empty. Stored as an integer: 1 true, 2 false,
// anything else (a missing key reads 0) empty. Each reader decides what empty means; the one the
// catalogue gives is `emptyMeans`, applied by `effective()`.
class OptionalBoolDefault : public Defaults {
 public:
  OptionalBoolDefault(std::string key, platform::SettingsStore& store, bool emptyMeans);

  std::optional<bool> enabled() const { return decode(state_.load()); }
  bool effective() const { return enabled().value_or(emptyMeans_); }
  bool emptyMeans() const { return emptyMeans_; }

  // Keeps the value and stores 1, 2 or 0.
  void setEnabled(std::optional<bool> enabled);

 private:
  static std::optional<bool> decode(std::int64_t stored);
  static std::int64_t encode(std::optional<bool> value);

  const bool emptyMeans_;
  std::atomic<std::int8_t> state_;  // the stored encoding: 0 empty, 1 true, 2 false
};

}  // namespace tavrin
