#pragma once

#include <atomic>

#include "Tavrin/settings/Defaults.h"

namespace tavrin {

// A Boolean setting; a missing key reads false.
class BoolDefault : public Defaults {
 public:
  BoolDefault(std::string key, platform::SettingsStore& store);

  bool enabled() const { return enabled_.load(); }
  // Keeps and stores the value, changed or not.
  void setEnabled(bool enabled);

 private:
  std::atomic<bool> enabled_;
};

}  // namespace tavrin
