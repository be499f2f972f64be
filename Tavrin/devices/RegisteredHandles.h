#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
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
// frame threads; `mutex_` guards both lists. `admits` allocates nothing and, while no more than
// `kLockFreeHandles` handles were ever admitted at once, takes no lock: it asks on every frame.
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
    if (contains(admitted_, device)) return;
    admitted_.push_back(device);
    if (device == nullptr) return;  // an empty slot reads as none: `admits` asks the list for it
    for (std::size_t i = 0; i < admittedSlots_.size(); ++i) {
      if (admittedSlots_[i].load(std::memory_order_relaxed) != nullptr) continue;
      admittedSlots_[i].store(device, std::memory_order_release);
      if (i >= slotsUsed_.load(std::memory_order_relaxed)) {
        slotsUsed_.store(i + 1, std::memory_order_release);
      }
      return;
    }
    overflowed_.store(true, std::memory_order_release);  // from now on `admits` reads the list
  }
  void withdraw(platform::MTDeviceRef device) {
    std::lock_guard lock(mutex_);
    admitted_.erase(std::remove(admitted_.begin(), admitted_.end(), device), admitted_.end());
    for (std::atomic<platform::MTDeviceRef>& slot : admittedSlots_) {
      if (slot.load(std::memory_order_relaxed) == device) slot.store(nullptr);
    }
  }
  bool admits(platform::MTDeviceRef device) const {
    if (device != nullptr && !overflowed_.load(std::memory_order_acquire)) {
      // A handle keeps its one slot from admission to withdrawal: one load decides.
      const std::size_t used = slotsUsed_.load(std::memory_order_acquire);
      for (std::size_t i = 0; i < used; ++i) {
        if (admittedSlots_[i].load(std::memory_order_acquire) == device) return true;
      }
      return false;
    }
    std::lock_guard lock(mutex_);
    return contains(admitted_, device);
  }

 private:
  static bool contains(const std::vector<platform::MTDeviceRef>& handles,
                       platform::MTDeviceRef device) {
    return std::find(handles.begin(), handles.end(), device) != handles.end();
  }

  static constexpr std::size_t kLockFreeHandles = 8;

  mutable std::mutex mutex_;  // guards both lists
  std::vector<platform::MTDeviceRef> withCallback_;
  std::vector<platform::MTDeviceRef> admitted_;
  // The admitted handles again, each in one slot, written under mutex_ and read without it.
  std::array<std::atomic<platform::MTDeviceRef>, kLockFreeHandles> admittedSlots_{};
  std::atomic<std::size_t> slotsUsed_{0};  // slots ever written: the rest were always empty
  std::atomic<bool> overflowed_{false};    // set once more handles were admitted than slots hold
};

}  // namespace tavrin
