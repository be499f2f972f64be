#pragma once

#include <mutex>

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Dispatch.h"
#include "Platform/HIDManager.h"
#include "Tavrin/devices/MTMouseRegistrar.h"
#include "Tavrin/devices/MTTrackpadRegistrar.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/TouchPorts.h"

namespace tavrin {

// Finds the touch devices present at its start (the multitouch framework's list) and those that
// arrive or leave later (HID notifications), records them in its devices model and has the
// registrars start or forget them, each registration one second after the device was seen.
// Construction starts it; destruction stops it: HID notifications end, and what is still queued
// for the device queue or the main queue finds the listener gone and does nothing.
//
// Threads: constructed on the main thread, which also records the framework's devices
// (`addMultitouchDevice`). The device queue enumerates, sets up HID monitoring and runs every
// registration and unregistration, so that each registrar's changes are serialised. The HID
// run-loop thread receives arrivals and removals and records them in the model, which guards
// itself. The framework's frame threads read the model through the trackers.
class DeviceListener {
 public:
  static constexpr const char* kDeviceQueueLabel = "com.brackwell.Tavrin.device";
  // How long after a device is seen it is registered.
  static constexpr double kRegistrationDelaySeconds = 1.0;

  // The process-wide device queue: serial, user-interactive, made on first use from the
  // installed platform's dispatch.
  static platform::DispatchQueue& deviceQueue();
  // Drops the process-wide queue, for tests whose platform is gone.
  static void resetForTesting();

  // Told, on the device queue, the multitouch id of a trackpad that went while the framework is
  // off: its touches came in gesture events, whose state the listener does not keep.
  using TrackpadGone = std::function<void(std::uint64_t deviceId)>;

  // On the installed platform, the process's settings and the device queue.
  DeviceListener(ApplicationToggle& applicationToggle, ClickRecognizer& clickRecognizer,
                 ForceRecognizer& forceRecognizer, TouchViewer& viewerManager,
                 TrackpadGone trackpadGone = {});
  DeviceListener(ApplicationToggle& applicationToggle, ClickRecognizer& clickRecognizer,
                 ForceRecognizer& forceRecognizer, TouchViewer& viewerManager,
                 const TouchPorts& ports, platform::DispatchQueue& deviceQueue,
                 double registrationDelaySeconds = kRegistrationDelaySeconds,
                 TrackpadGone trackpadGone = {});
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  bool usePrivateFramework() const { return usePrivateFramework_; }
  DevicesModel& devicesModel() { return devicesModel_; }
  MTMouseRegistrar& mouseRegistrar() { return mouseRegistrar_; }
  MTTrackpadRegistrar& trackpadRegistrar() { return trackpadRegistrar_; }

  // The HID manager's callbacks; `context` is the listener.
  static void deviceArrived(void* context, platform::HIDDeviceRef device);
  static void deviceRemoved(void* context, platform::HIDDeviceRef device);

 private:
  void enumerateMultitouchDevices();
  void startHidMonitoring();
  void hidDeviceArrived(platform::HIDDeviceRef device);
  void hidDeviceRemoved(platform::HIDDeviceRef device);
  // One second later, on the device queue.
  void scheduleRegistration(DeviceType type, std::uint64_t deviceId);
  void scheduleHidRegistration(DeviceType type, std::uint64_t locationId);
  // On the device queue.
  void registerIfStillPresent(DeviceType type, std::uint64_t locationId);
  void registerDevice(DeviceType type, std::uint64_t deviceId);
  void unregisterDevice(DeviceType type, std::uint64_t deviceId);

  platform::MultitouchFramework& framework_;
  platform::HIDSystem& hid_;
  platform::DeviceRegistry& registry_;
  platform::Dispatch& dispatch_;
  platform::DispatchQueue& deviceQueue_;
  const double registrationDelaySeconds_;
  const bool usePrivateFramework_;
  DevicesModel devicesModel_;
  MTMouseRegistrar mouseRegistrar_;
  MTTrackpadRegistrar trackpadRegistrar_;
  const TrackpadGone trackpadGone_;
  // Whether the listener is still there, for the work it queues; the destructor waits for work
  // that is running.
  struct Lifetime {
    std::mutex mutex;  // held while queued work runs, and while the destructor ends the lifetime
    bool alive = true;
  };
  template <typename Work>
  static void unlessGone(Lifetime& lifetime, Work&& work) {
    std::lock_guard lock(lifetime.mutex);
    if (lifetime.alive) work();
  }
  const std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
  std::unique_ptr<platform::HIDManager> hidManager_;  // made on the device queue
};

}  // namespace tavrin
