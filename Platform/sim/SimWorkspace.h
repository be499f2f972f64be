#pragma once

#include "Platform/Workspace.h"

namespace tavrin::sim {

class SimWorkspace : public platform::Workspace {
 public:
  std::optional<platform::RunningApplication> frontmostApplication() const override {
    return front_;
  }
  void setFront(std::optional<platform::RunningApplication> front) { front_ = std::move(front); }

 private:
  std::optional<platform::RunningApplication> front_;
};

}  // namespace tavrin::sim
