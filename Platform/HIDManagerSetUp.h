#pragma once

#include <algorithm>

#include "Platform/HIDManager.h"

namespace tavrin::platform {

// What a HID manager keeps of its caller's set-up until it reports: the matching, the two
// callbacks and whether it was opened. Every device of these HID systems is a generic-desktop
// mouse, so a matching either asks for that (or nothing) and matches every device, or matches
// none. A callback not registered is not called.
class HIDManagerSetUp : public HIDManager {
 public:
  void IOHIDManagerSetDeviceMatching(const HIDMatching& matching) override {
    matchesMice_ = std::all_of(matching.begin(), matching.end(), [](const auto& pair) {
      return (pair.first == "DeviceUsagePage" && pair.second == 1) ||
             (pair.first == "DeviceUsage" && pair.second == 2);
    });
  }
  void IOHIDManagerRegisterDeviceMatchingCallback(HIDDeviceCallback callback,
                                                  void* context) override {
    arrival_ = {callback, context};
  }
  void IOHIDManagerRegisterDeviceRemovalCallback(HIDDeviceCallback callback,
                                                 void* context) override {
    removal_ = {callback, context};
  }
  HIDReturn IOHIDManagerOpen() override {
    open_ = true;
    return 0;
  }

  struct Callback {
    HIDDeviceCallback function = nullptr;
    void* context = nullptr;
    void operator()(HIDDeviceRef device) const {
      if (function != nullptr) function(context, device);
    }
  };

 protected:
  // Open and matching: the manager reports devices once it is scheduled.
  bool reports() const { return open_ && matchesMice_; }
  const Callback& arrival() const { return arrival_; }
  const Callback& removal() const { return removal_; }

 private:
  bool matchesMice_ = true;
  bool open_ = false;
  Callback arrival_;
  Callback removal_;
};

}  // namespace tavrin::platform
