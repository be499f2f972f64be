#pragma once

#include "Platform/SoftwareUpdate.h"

namespace tavrin::sim {

// Keeps the automatic-check switch; checks nothing.
class SimSoftwareUpdate : public platform::SoftwareUpdate {
 public:
  bool automaticallyChecksForUpdates() const override { return automatic_; }
  void setAutomaticallyChecksForUpdates(bool enabled) override { automatic_ = enabled; }

 private:
  bool automatic_ = false;
};

}  // namespace tavrin::sim
