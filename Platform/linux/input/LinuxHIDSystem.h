#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/HIDDeviceTable.h"
#include "Platform/HIDManager.h"
#include "Platform/linux/input/LinuxDeviceRegistry.h"
#include "Platform/linux/input/UdevDiscovery.h"

namespace tavrin::linux_os {

// The HID system on Linux: a manager reports the touchpads and multi-touch mice that discovery
// finds (all of them generic-desktop mice: "DeviceUsagePage" 1, "DeviceUsage" 2), first those
// present when it is scheduled, then arrivals and removals from the udev monitor. Its properties:
// "VendorID", "ProductID" (the evdev ids), "Product" (the evdev name), "LocationID"
// (`locationIdFor`); its service is an entry of the registry that carries "ForceSupported".
//
// Run loops: `runOnRunLoopWorker` starts a thread that runs the task and then sleeps in epoll
// on the monitors of the managers scheduled from it (an eventfd stops it when the system is
// destroyed); a manager scheduled from any other thread reports nothing. Device handles stay
// valid for the system's lifetime, so a removal callback can still read the gone device.
class LinuxHIDSystem : public platform::HIDSystem {
 public:
  LinuxHIDSystem(UdevDiscovery& discovery, LinuxDeviceRegistry& registry);
  ~LinuxHIDSystem() override;

  std::unique_ptr<platform::HIDManager> IOHIDManagerCreate() override;
  std::optional<platform::RegistryValue> IOHIDDeviceGetProperty(platform::HIDDeviceRef device,
                                                                std::string_view key) override;
  std::optional<platform::RegistryEntryId> IOHIDDeviceGetService(
      platform::HIDDeviceRef device) override;
  void runOnRunLoopWorker(platform::Task task) override;
  // The devices were taken from this process or given back (the input service revoked them, the
  // session is active again), which udev does not tell: every manager reports removals and
  // arrivals against what discovery finds now, on its run loop. Any thread.
  void recount();

  class Manager;
  class RunLoop;

 private:
  platform::HIDDeviceRef makeRecord(const DiscoveredDevice& device);

  UdevDiscovery& discovery_;
  LinuxDeviceRegistry& registry_;
  platform::HIDDeviceTable records_;  // presence is each manager's own
  std::mutex mutex_;                  // guards loops_
  std::vector<std::shared_ptr<RunLoop>> loops_;
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::linux_os
