#pragma once

#include "Platform/SoftwareUpdate.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Checks nothing: prints `update` {op: checkNow} for a check and {op: automaticChecks, enabled}
// for every set of the switch.
class SimSoftwareUpdate : public platform::SoftwareUpdate {
 public:
  explicit SimSoftwareUpdate(SimRecorder& recorder) : recorder_(recorder) {}

  bool offersAutomaticChecks() const override { return true; }
  bool automaticallyChecksForUpdates() const override { return automatic_; }
  void setAutomaticallyChecksForUpdates(bool enabled) override {
    automatic_ = enabled;
    recorder_.emit("update", Json{{"op", "automaticChecks"}, {"enabled", enabled}});
  }
  void checkForUpdates() override {
    ++checks_;
    recorder_.emit("update", Json{{"op", "checkNow"}});
  }

  // The switch as the machine starts with it.
  void setInitialAutomaticChecks(bool enabled) { automatic_ = enabled; }
  int checkCount() const { return checks_; }

 private:
  SimRecorder& recorder_;
  bool automatic_ = false;
  int checks_ = 0;
};

}  // namespace tavrin::sim
