#pragma once

#include "Logging/Logging.h"
#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {

// A simulated machine installed as the platform for one test; the logger's destinations are
// dropped again when it goes.
struct InstalledMachine {
  explicit InstalledMachine(SimMachineConfig config = {}) : machine(std::move(config)) {
    platform::installPlatform(&machine);
  }
  ~InstalledMachine() {
    Logging::detachAllForTesting();
    platform::installPlatform(nullptr);
  }
  SimMachine machine;
};

// 12:34:56.789 UTC on the simulated machine's first day.
constexpr double kTwelveThirtyFour = 45296.789;

}  // namespace tavrin::sim
