#pragma once

#include <atomic>
#include <cstdint>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A 64-bit integer setting; a missing key reads 0.
class IntDefault : public Defaults {
 public:
  IntDefault(std::string key, platform::SettingsStore& store);

  std::int64_t value() const { return value_.load(); }
  // Keeps and stores the value, changed or not.
  void setValue(std::int64_t value);

 private:
  std::atomic<std::int64_t> value_;
};

}  // namespace tavrin
