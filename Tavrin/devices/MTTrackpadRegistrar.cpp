#include "Tavrin/devices/MTTrackpadRegistrar.h"

namespace tavrin {

using platform::SystemLogLevel;

MTTrackpadRegistrar::MTTrackpadRegistrar(DevicesModel& devicesModel,
                                         const ApplicationToggle& applicationToggle,
                                         ClickRecognizer& clickRecognizer,
                                         ForceRecognizer& forceRecognizer,
                                         TouchViewer& viewerManager)
    : MTTrackpadRegistrar(devicesModel, applicationToggle, clickRecognizer, forceRecognizer,
                          viewerManager, TouchPorts::installed()) {}

MTTrackpadRegistrar::MTTrackpadRegistrar(DevicesModel& devicesModel,
                                         const ApplicationToggle& applicationToggle,
                                         ClickRecognizer& clickRecognizer,
                                         ForceRecognizer& forceRecognizer,
                                         TouchViewer& viewerManager, const TouchPorts& ports)
    : framework_(ports.framework),
      systemLog_(ports.systemLog),
      dispatch_(ports.dispatch),
      settings_(ports.settings),
      mtTouchTracker_(devicesModel, ports.framework, ports.systemLog, ports.settings),
      trackpadClickSupport_(clickRecognizer),
      forceSupport_(forceRecognizer),
      applicationToggle_(applicationToggle),
      viewerManager_(viewerManager) {}

void MTTrackpadRegistrar::registerDevice(platform::MTDeviceRef device, std::uint64_t deviceId) {
  std::lock_guard lock(registrationMutex_);
  registeredDevices_[deviceId] = device;
  framework_.MTRegisterContactFrameCallbackWithRefcon(device, &MTTrackpadRegistrar::frameCallback,
                                                      this);
  if (framework_.MTDeviceStart(device, platform::kMTRunModeDefault) == platform::kMTSuccess) {
    systemLog_.write(SystemLogLevel::info, "com-brackwell-Tavrin Registered trackpad");
  } else {
    systemLog_.write(SystemLogLevel::error, "com-brackwell-Tavrin Unable to register device");
  }
}

bool MTTrackpadRegistrar::isRegistered(std::uint64_t deviceId) const {
  std::lock_guard lock(registrationMutex_);
  return registeredDevices_.count(deviceId) != 0;
}

void MTTrackpadRegistrar::unregisterDevice(std::uint64_t deviceId) {
  std::lock_guard lock(registrationMutex_);
  registeredDevices_.erase(deviceId);
  systemLog_.write(SystemLogLevel::info, "com-brackwell-Tavrin Unregistered trackpad");
}

void MTTrackpadRegistrar::frameCallback(platform::MTDeviceRef device,
                                        const platform::MTTouch* contacts, std::int32_t count,
                                        double timestamp, std::int32_t, void* context) {
  if (context == nullptr) {
    platform::currentPlatform().systemLog().write(
        SystemLogLevel::info, "com-brackwell-Tavrin MT callback with nil values");
    return;
  }
  static_cast<MTTrackpadRegistrar*>(context)->processFrame(device, contacts, count, timestamp);
}

void MTTrackpadRegistrar::processFrame(platform::MTDeviceRef device,
                                       const platform::MTTouch* contacts, std::int32_t count,
                                       double timestamp) {
  if (applicationToggle_.disabledForApp()) return;
  // The framework's records stay valid for the whole callback, so the tracker reads them in
  // place: a copy would cost an allocation per frame.
  const std::optional<TouchEvent> event =
      mtTouchTracker_.processFrame(device, contacts, count, timestamp);
  if (!event) return;

  if (settings_.trackpadThreeClick.enabled()) trackpadClickSupport_.processTouchEvent(*event);
  if (settings_.trackpadThreeTap.enabled()) threeTapRecognizer_.processTouchEvent(*event);
  if (settings_.trackpadFourTap.enabled()) fourTapRecognizer_.processTouchEvent(*event);
  if (settings_.trackpadOneForce.enabled()) forceSupport_.processTouchEvent(*event);
  showTouchesOnMain(viewerManager_, *event, dispatch_);
}

}  // namespace tavrin
