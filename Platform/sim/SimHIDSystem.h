#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/HIDDeviceTable.h"
#include "Platform/HIDManager.h"
#include "Platform/sim/SimDeviceRegistry.h"
#include "Platform/sim/SimDispatch.h"
#include "Platform/sim/SimScheduler.h"

namespace tavrin::sim {

// A HID device as the trace's `hidArrive` input describes it; a missing value models a missing
// property (or, for `forceSupported`, a registry without "ForceSupported").
struct SimHIDDeviceInfo {
  std::optional<std::int64_t> locationId{};
  std::optional<std::int64_t> vendorId{};
  std::optional<std::int64_t> productId{};
  std::optional<std::string> product{};
  std::optional<bool> forceSupported{};
};

// The HID system of the simulated machine. Every device is a generic-desktop mouse
// ("DeviceUsagePage" 1, "DeviceUsage" 2). A manager reports devices once it is open and scheduled
// on a run loop: first every device present at that moment, then each `arrive` and `remove`, each
// on the logical thread it was scheduled from. A device's service is an entry of the device
// registry; its "ForceSupported" sits on an entry below the service, as on real machines, where
// the HID service's child carries it. Device handles stay valid after removal, so a callback may
// read a gone device's properties.
class SimHIDSystem : public platform::HIDSystem {
 public:
  SimHIDSystem(SimScheduler& scheduler, SimDispatch& dispatch, SimDeviceRegistry& registry);
  ~SimHIDSystem() override;

  std::unique_ptr<platform::HIDManager> IOHIDManagerCreate() override;
  std::optional<platform::RegistryValue> IOHIDDeviceGetProperty(platform::HIDDeviceRef device,
                                                                std::string_view key) override;
  std::optional<platform::RegistryEntryId> IOHIDDeviceGetService(
      platform::HIDDeviceRef device) override;
  // The task runs on a new logical thread, "HID run loop", as soon as the scheduler gets to it;
  // the thread then waits in its run loop, which is where the managers scheduled by the task
  // report their devices.
  void runOnRunLoopWorker(platform::Task task) override;

  // Trace input `hidArrive`.
  void arrive(const SimHIDDeviceInfo& info);
  // Trace input `hidRemove`: the present device with that location leaves; false when none.
  bool remove(std::int64_t locationId);

  // The "Product" of the present device at this location; none when there is none or it has no
  // product.
  std::optional<std::string> productAt(std::int64_t locationId) const;

  // For tests: the managers that report devices now.
  int activeManagerCount() const;

  class Manager;

 private:
  void scheduled(Manager& manager);
  void forget(Manager& manager);
  // Runs the callback of every active manager for the device, on the manager's thread.
  void report(platform::HIDDeviceRef device, bool arrival);

  SimScheduler& scheduler_;
  SimDispatch& dispatch_;
  SimDeviceRegistry& registry_;
  platform::HIDDeviceTable devices_;
  mutable std::mutex mutex_;  // guards managers_; callbacks run outside it
  std::vector<Manager*> managers_;
};

}  // namespace tavrin::sim
