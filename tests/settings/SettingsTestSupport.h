#pragma once

#include <string>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin::test {

// A fresh simulated machine with helpers to seed its store and read its `store` records.
struct SimStore {
  sim::SimMachine machine;
  platform::SettingsStore& store = machine.settingsStore();

  void seed(const std::string& key, platform::SettingsValue value) {
    machine.simSettings().seed(key, std::move(value));
  }
  // Each `store` record as compact JSON, in write order.
  std::vector<std::string> storeRecords() {
    std::vector<std::string> lines;
    for (const auto& value : machine.recorder().valuesOf("store")) lines.push_back(value.dump());
    return lines;
  }
};

// Installs a fresh machine and starts the process's catalogue afresh on it; drops the catalogue
// again when the scope ends, so no test sees another's settings.
class ScopedSettingsCatalogue {
 public:
  ScopedSettingsCatalogue() {
    platform::installPlatform(&sim_.machine);
    SettingsCatalogue::resetForTesting();
  }
  ~ScopedSettingsCatalogue() {
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
  ScopedSettingsCatalogue(const ScopedSettingsCatalogue&) = delete;
  ScopedSettingsCatalogue& operator=(const ScopedSettingsCatalogue&) = delete;

  SimStore& sim() { return sim_; }
  SettingsCatalogue& catalogue() { return SettingsCatalogue::shared(); }

 private:
  SimStore sim_;
};

inline platform::SettingsValue integer(std::int64_t value) {
  return platform::SettingsValue(value);
}
inline platform::SettingsValue text(std::string value) {
  return platform::SettingsValue(std::move(value));
}

}  // namespace tavrin::test
