#pragma once

#include "Platform/LoginItems.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Every call prints `loginItem` {bundleId, enabled, ok}. Calls succeed unless a test made the
// next few fail.
class SimLoginItems : public platform::LoginItems {
 public:
  explicit SimLoginItems(SimRecorder& recorder) : recorder_(recorder) {}

  bool SMLoginItemSetEnabled(const std::string& bundleId, bool enabled) override {
    const bool ok = failuresLeft_ == 0;
    if (!ok) --failuresLeft_;
    recorder_.emit("loginItem", Json{{"bundleId", bundleId}, {"enabled", enabled}, {"ok", ok}});
    return ok;
  }
  void failNextCalls(int count) { failuresLeft_ = count > 0 ? count : 0; }

 private:
  SimRecorder& recorder_;
  int failuresLeft_ = 0;
};

}  // namespace tavrin::sim
