#pragma once

#include <optional>

#include "Platform/StatusBarItem.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Attaching a menu prints `menu` {attached}.
class SimStatusBarItem : public platform::StatusBarItem {
 public:
  explicit SimStatusBarItem(SimRecorder& recorder) : recorder_(recorder) {}

  void attachMenu(platform::StatusMenu menu) override {
    attached_ = menu;
    recorder_.emit("menu", Json{{"attached", toString(menu)}});
  }
  std::optional<platform::StatusMenu> attached() const { return attached_; }

 private:
  SimRecorder& recorder_;
  std::optional<platform::StatusMenu> attached_;
};

}  // namespace tavrin::sim
