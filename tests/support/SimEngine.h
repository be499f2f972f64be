#pragma once

#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"

namespace tavrin::test {

// A fresh simulated machine installed as the process's platform, with the process-wide objects
// (settings catalogue, click synthesiser) made afresh on it at first use. Seed settings with
// `seed` before the first use of the catalogue: settings are read once, when it is made.
class SimEngine {
 public:
  explicit SimEngine(sim::SimMachineConfig config = {}) : machine(std::move(config)) {
    platform::installPlatform(&machine);
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
  }
  ~SimEngine() {
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
  SimEngine(const SimEngine&) = delete;
  SimEngine& operator=(const SimEngine&) = delete;

  void seed(const std::string& key, platform::SettingsValue value) {
    machine.simSettings().seed(key, std::move(value));
  }
  SettingsCatalogue& settings() { return SettingsCatalogue::shared(); }

  sim::SimMachine machine;
};

}  // namespace tavrin::test
