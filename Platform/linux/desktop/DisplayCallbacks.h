#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Displays.h"

namespace tavrin::linux_os {

// The registered reconfiguration callbacks of a display source, and their calls on the main
// queue. A call reaches the callbacks registered when it runs, so a callback removed before then
// is not called. Any thread.
class DisplayCallbacks {
 public:
  void add(platform::DisplayReconfigurationCallback callback, void* context);
  void remove(platform::DisplayReconfigurationCallback callback, void* context);
  void post(platform::DispatchQueue& mainQueue, std::uint32_t display, std::uint32_t flags);

 private:
  using Registration = std::pair<platform::DisplayReconfigurationCallback, void*>;
  struct State {
    std::mutex mutex;  // guards registrations
    std::vector<Registration> registrations;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tavrin::linux_os
