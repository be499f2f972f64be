/*
 * Turns contact frames of registered mice into touch events and hands them to the mouse gestures
 * and the viewer. The framework calls `frameCallback`, which finds the registrar through its
 * context pointer; `processFrame` then checks the handle, runs the tracker under `trackerMutex_`
 * and calls the recognizers after releasing it. Registration and removal go through
 * `registrations_`, which holds its own lock while the lambdas passed here run, so they must not
 * register or unregister a device themselves. Touches that vanish without lifting end in
 * `touchesLost`.
 */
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
      dispatch_(ports.dispatch),
      settings_(ports.settings),
      applicationToggle_(applicationToggle),
      viewerManager_(viewerManager),
      mtTouchTracker_(devicesModel, ports.framework, ports.systemLog, ports.settings),
      registrations_(ports.framework, ports.systemLog, clickRecognizer,
                     &MTMouseRegistrar::frameCallback, this,
                     {"com-brackwell-Tavrin Registered Magic Mouse",
                      "com-brackwell-Tavrin Unable to register Magic Mouse",
                      "com-brackwell-Tavrin Unregistered Magic Mouse"}),
      mouseClickSupport_(clickRecognizer) {}

void MTMouseRegistrar::registerDevice(std::uint64_t deviceId) {
  registrations_.registerDevice(deviceId, [this, deviceId](bool known, bool noneRegistered) {
    // A null handle makes `registrations_` leave its map alone, so a known mouse keeps its handle
    // and is not started twice.
    if (known) return platform::MTDeviceRef{};
    const platform::MTDeviceRef device = framework_.MTDeviceCreateFromDeviceID(deviceId);
    // `noneRegistered` was read before this id is added: the first mouse sets the flag, a second
    // finds one entry and leaves it.
    if (device != nullptr && noneRegistered) devicesModel_.magicMouseConnected().set(true);
    return device;
  });
}

bool MTMouseRegistrar::isRegistered(std::uint64_t deviceId) const {
  return registrations_.isRegistered(deviceId);
}

void MTMouseRegistrar::unregisterDevice(std::uint64_t deviceId) {
  registrations_.unregisterDevice(
      deviceId,
      [this, deviceId](std::int64_t id) {
        {
          // The tracker lock ends before `touchesLost`, so frames wait only for the tracker's
          // cleanup, not for the recognizers.
          std::lock_guard trackerLock(trackerMutex_);
          mtTouchTracker_.forgetDevice(deviceId);
        }
        touchesLost(id);
      },
      [this](bool noneRegistered) {
        // Read after the id was withdrawn: of two mice, removing one gives false and the flag
        // stays true.
        if (noneRegistered) devicesModel_.magicMouseConnected().set(false);
      });
}

// Does not ask the settings, so state armed before a gesture was switched off is ended too.
void MTMouseRegistrar::touchesLost(std::int64_t deviceId) {
  mouseClickSupport_.touchesLost(deviceId);
  tapRecognizer_.forgetDevice(deviceId);
}

[[gnu::hot]] void MTMouseRegistrar::frameCallback(platform::MTDeviceRef device,
                                                  const platform::MTTouch* contacts,
                                                  std::int32_t count, double timestamp,
                                                  std::int32_t, void* context) {
  if (context == nullptr) {
    platform::currentPlatform().systemLog().write(
        SystemLogLevel::info, "com-brackwell-Tavrin MT callback with nil values");
    return;
  }
  static_cast<MTMouseRegistrar*>(context)->processFrame(device, contacts, count, timestamp);
}

[[gnu::hot]] void MTMouseRegistrar::processFrame(platform::MTDeviceRef device,
                                                 const platform::MTTouch* contacts,
                                                 std::int32_t count, double timestamp) {
  if (!registrations_.admits(device)) return;
  if (applicationToggle_.disabledForApp()) {
    std::optional<std::int64_t> withheld;
    {
      std::lock_guard lock(trackerMutex_);
      withheld = mtTouchTracker_.withholdTouches(device);
    }
    if (withheld) touchesLost(*withheld);
    return;
  }
  std::optional<std::int64_t> lost;
  // Made here and filled under the lock, never copied: a touch event is a few kilobytes.
  TouchEvent touchEvent;
  bool framed = false;
  {
    std::lock_guard lock(trackerMutex_);
    framed = mtTouchTracker_.processFrame(device, contacts, count, timestamp, touchEvent);
    // Taken under the same lock as the frame, so no other frame or removal can come between the
    // two calls.
    lost = mtTouchTracker_.takeLostTouches();
  }
  // Comes before the `framed` check because a frame can lose touches and still give no event.
  if (lost) touchesLost(*lost);
  if (!framed) return;

  // One object serves three settings, so a frame reaches it once even when all three are on.
  if (settings_.mouseThreeClick.enabled() || settings_.mouseOneCenter.enabled() ||
      settings_.mouseTwoClick.enabled()) {
    mouseClickSupport_.processTouchEvent(touchEvent);
  }
  if (settings_.mouseThreeTap.enabled()) tapRecognizer_.processTouchEvent(touchEvent);
  showTouchesOnMain(viewerManager_, touchEvent, dispatch_);
}

}  // namespace tavrin
