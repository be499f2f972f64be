/*
 * Keeps callback and context pairs in registration order and calls them, on the caller's stack,
 * whenever a reconfiguration is simulated.
 */
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "Platform/Displays.h"

namespace tavrin::sim {

// The trace's `display` input fires every registered callback with its flags.
class SimDisplays : public platform::Displays {
 public:
  void CGDisplayRegisterReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                                void* context) override {
    callbacks_.emplace_back(callback, context);
  }
  void CGDisplayRemoveReconfigurationCallback(platform::DisplayReconfigurationCallback callback,
                                              void* context) override {
    const auto found =
        std::find(callbacks_.begin(), callbacks_.end(), std::make_pair(callback, context));
    // Takes out one matching pair at most: a pair registered twice needs two removals, and an
    // unknown pair is ignored.
    if (found != callbacks_.end()) callbacks_.erase(found);
  }
  void reconfigure(std::uint32_t flags) {
    // Iterates over a copy because a callback may register or remove entries. Such changes take
    // effect from the next reconfigure call.
    const auto callbacks = callbacks_;
    for (const auto& [callback, context] : callbacks) callback(1, flags, context);
  }
  std::size_t registeredCount() const { return callbacks_.size(); }

 private:
  std::vector<std::pair<platform::DisplayReconfigurationCallback, void*>> callbacks_;
};

}  // namespace tavrin::sim
