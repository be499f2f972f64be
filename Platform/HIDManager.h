#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/DeviceRegistry.h"
#include "Platform/Dispatch.h"

namespace tavrin::platform {

// A device of the HID system, valid for the duration of the callback that hands it over.
struct HIDDevice;
using HIDDeviceRef = HIDDevice*;

// 0 is success; anything else is a failure code of the HID system.
using HIDReturn = std::int32_t;

// Called on the thread whose run loop the manager is scheduled on: the context given at
// registration and the device that arrived or left.
using HIDDeviceCallback = void (*)(void* context, HIDDeviceRef device);

// Device matching: integer properties a device must have, by key ("DeviceUsagePage": 1).
using HIDMatching = std::vector<std::pair<std::string_view, std::int64_t>>;

// One HID manager: the devices matching its criteria, reported through its two callbacks once it
// is open and scheduled on a run loop.
class HIDManager {
 public:
  virtual ~HIDManager() = default;
  virtual void IOHIDManagerSetDeviceMatching(const HIDMatching& matching) = 0;
  virtual void IOHIDManagerRegisterDeviceMatchingCallback(HIDDeviceCallback callback,
                                                          void* context) = 0;
  virtual void IOHIDManagerRegisterDeviceRemovalCallback(HIDDeviceCallback callback,
                                                         void* context) = 0;
  virtual HIDReturn IOHIDManagerOpen() = 0;
  // Schedules the manager on the calling thread's run loop in the default mode. The devices
  // already present are then reported as arrivals, followed by every later arrival and removal.
  virtual void IOHIDManagerScheduleWithCurrentRunLoop() = 0;
};

// The HID system as far as device discovery uses it.
class HIDSystem {
 public:
  virtual ~HIDSystem() = default;
  virtual std::unique_ptr<HIDManager> IOHIDManagerCreate() = 0;
  // A property of the device ("VendorID", "ProductID", "LocationID", "Product"); none when the
  // device lacks it. Its kind is the device's, not necessarily the one the caller hopes for.
  virtual std::optional<RegistryValue> IOHIDDeviceGetProperty(HIDDeviceRef device,
                                                              std::string_view key) = 0;
  // The device's service in the device registry; none when it has none.
  virtual std::optional<RegistryEntryId> IOHIDDeviceGetService(HIDDeviceRef device) = 0;
  // Runs `task` on a worker of the default-priority concurrent pool, asynchronously, and then
  // runs that thread's run loop forever: the thread never comes back to the pool.
  virtual void runOnRunLoopWorker(Task task) = 0;
};

}  // namespace tavrin::platform
