#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "Platform/MultitouchFramework.h"

namespace tavrin {

// The framework handles of one registrar: those whose frames it takes now, and those it ever
// gave its frame callback. The framework keeps a callback for a handle's whole life (nothing
// removes one), so a device registered again (a HID leave-and-return while the framework keeps
// the device) must not get a second one, and its frames while unregistered are not taken.
//
// Threads: `firstCallbackFor`, `admit` and `withdraw` run on the device queue, `admits` on the
// frame threads; `mutex_` guards both lists. `admits` allocates nothing.
class RegisteredHandles {
 public:
  // True the first time it is asked about `device`: the callback is to be registered then.
  bool firstCallbackFor(platform::MTDeviceRef device) {
    std::lock_guard lock(mutex_);
    if (contains(withCallback_, device)) return false;
    withCallback_.push_back(device);
    return true;
  }
  void admit(platform::MTDeviceRef device) {
    std::lock_guard lock(mutex_);
    if (!contains(admitted_, device)) admitted_.push_back(device);
  }
  void withdraw(platform::MTDeviceRef device) {
    std::lock_guard lock(mutex_);
    admitted_.erase(std::remove(admitted_.begin(), admitted_.end(), device), admitted_.end());
  }
  bool admits(platform::MTDeviceRef device) const {
    std::lock_guard lock(mutex_);
    return contains(admitted_, device);
  }

 private:
  static bool contains(const std::vector<platform::MTDeviceRef>& handles,
                       platform::MTDeviceRef device) {
    return std::find(handles.begin(), handles.end(), device) != handles.end();
  }

  mutable std::mutex mutex_;  // guards both lists
  std::vector<platform::MTDeviceRef> withCallback_;
  std::vector<platform::MTDeviceRef> admitted_;
};

}  // namespace tavrin
