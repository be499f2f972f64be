#include "Tavrin/devices/MTMouseRegistrar.h"

namespace tavrin {

using platform::SystemLogLevel;

MTMouseRegistrar::MTMouseRegistrar(DevicesModel& devicesModel,
                                   const ApplicationToggle& applicationToggle,
                                   ClickRecognizer& clickRecognizer, TouchViewer& viewerManager)
    : MTMouseRegistrar(devicesModel, applicationToggle, clickRecognizer, viewerManager,
                       TouchPorts::installed()) {}

MTMouseRegistrar::MTMouseRegistrar(DevicesModel& devicesModel,
                                   const ApplicationToggle& applicationToggle,
                                   ClickRecognizer& clickRecognizer, TouchViewer& viewerManager,
                                   const TouchPorts& ports)
    : devicesModel_(devicesModel),
      framework_(ports.framework),
      systemLog_(ports.systemLog),
      dispatch_(ports.dispatch),
      settings_(ports.settings),
      mtTouchTracker_(devicesModel, ports.framework, ports.systemLog, ports.settings),
      mouseClickSupport_(clickRecognizer),
      applicationToggle_(applicationToggle),
      viewerManager_(viewerManager) {}

void MTMouseRegistrar::registerDevice(std::uint64_t deviceId) {
  std::lock_guard lock(registrationMutex_);
  if (registeredDevices_.count(deviceId) != 0) return;
  const platform::MTDeviceRef device = framework_.MTDeviceCreateFromDeviceID(deviceId);
  if (device == nullptr) return;
  if (registeredDevices_.empty()) devicesModel_.magicMouseConnected().set(true);
  registeredDevices_[deviceId] = device;
  framework_.MTRegisterContactFrameCallbackWithRefcon(device, &MTMouseRegistrar::frameCallback,
                                                      this);
  if (framework_.MTDeviceStart(device, platform::kMTRunModeDefault) == platform::kMTSuccess) {
    systemLog_.write(SystemLogLevel::info, "com-brackwell-Tavrin Registered Magic Mouse");
  } else {
    systemLog_.write(SystemLogLevel::error, "com-brackwell-Tavrin Unable to register Magic Mouse");
  }
}

bool MTMouseRegistrar::isRegistered(std::uint64_t deviceId) const {
  std::lock_guard lock(registrationMutex_);
  return registeredDevices_.count(deviceId) != 0;
}

void MTMouseRegistrar::unregisterDevice(std::uint64_t deviceId) {
  std::lock_guard lock(registrationMutex_);
  registeredDevices_.erase(deviceId);
  if (registeredDevices_.empty()) devicesModel_.magicMouseConnected().set(false);
  systemLog_.write(SystemLogLevel::info, "com-brackwell-Tavrin Unregistered Magic Mouse");
}

void MTMouseRegistrar::frameCallback(platform::MTDeviceRef device,
                                     const platform::MTTouch* contacts, std::int32_t count,
                                     double timestamp, std::int32_t, void* context) {
  if (context == nullptr) {
    platform::currentPlatform().systemLog().write(
        SystemLogLevel::info, "com-brackwell-Tavrin MT callback with nil values");
    return;
  }
  static_cast<MTMouseRegistrar*>(context)->processFrame(device, contacts, count, timestamp);
}

void MTMouseRegistrar::processFrame(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                                    std::int32_t count, double timestamp) {
  if (applicationToggle_.disabledForApp()) return;
  const std::optional<TouchEvent> event =
      mtTouchTracker_.processFrame(device, contacts, count, timestamp);
  if (!event) return;

  if (settings_.mouseThreeClick.enabled() || settings_.mouseOneCenter.enabled() ||
      settings_.mouseTwoClick.enabled()) {
    mouseClickSupport_.processTouchEvent(*event);
  }
  if (settings_.mouseThreeTap.enabled()) tapRecognizer_.processTouchEvent(*event);
  showTouchesOnMain(viewerManager_, *event, dispatch_);
}

}  // namespace tavrin
