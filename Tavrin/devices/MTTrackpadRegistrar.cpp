/*
 * Feeds the contact frames of registered trackpads to the click, tap and force gestures and then
 * to the viewer. A frame passes the handle check, the check for the front application and the
 * tracker before any recognizer sees it; only the tracker's work is done under `trackerMutex_`.
 * Removal, withheld frames and touches the tracker reports as lost all lead to `touchesLost`, on
 * the device queue in the first case and on the frame thread in the others.
 */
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

// `registrations_` gets `this` as the callback context, so the registrar must stay at its address
// while frames can arrive.
MTTrackpadRegistrar::MTTrackpadRegistrar(DevicesModel& devicesModel,
                                         const ApplicationToggle& applicationToggle,
                                         ClickRecognizer& clickRecognizer,
                                         ForceRecognizer& forceRecognizer,
                                         TouchViewer& viewerManager, const TouchPorts& ports)
    : dispatch_(ports.dispatch),
      settings_(ports.settings),
      forceRecognizer_(forceRecognizer),
      mtTouchTracker_(devicesModel, ports.framework, ports.systemLog, ports.settings),
      registrations_(ports.framework, ports.systemLog, clickRecognizer,
                     &MTTrackpadRegistrar::frameCallback, this,
                     {"com-brackwell-Tavrin Registered trackpad",
                      "com-brackwell-Tavrin Unable to register device",
                      "com-brackwell-Tavrin Unregistered trackpad"}),
      trackpadClickSupport_(clickRecognizer),
      forceSupport_(forceRecognizer),
      applicationToggle_(applicationToggle),
      viewerManager_(viewerManager) {}

void MTTrackpadRegistrar::registerDevice(platform::MTDeviceRef device, std::uint64_t deviceId) {
  // Both arguments are ignored: a known id has its entry replaced by `device`, and a null `device`
  // registers nothing.
  registrations_.registerDevice(deviceId, [device](bool, bool) { return device; });
}

bool MTTrackpadRegistrar::isRegistered(std::uint64_t deviceId) const {
  return registrations_.isRegistered(deviceId);
}

void MTTrackpadRegistrar::unregisterDevice(std::uint64_t deviceId) {
  // By the time the first lambda runs, the held presses of the device have been released. The
  // second has nothing to do, as no connected flag is kept for trackpads.
  registrations_.unregisterDevice(
      deviceId,
      [this, deviceId](std::int64_t id) {
        {
          std::lock_guard trackerLock(trackerMutex_);
          mtTouchTracker_.forgetDevice(deviceId);
        }
        touchesLost(id);
      },
      [](bool) {});
}

void MTTrackpadRegistrar::touchesLost(std::int64_t deviceId) {
  trackpadClickSupport_.touchesLost(deviceId);
  // Goes to the shared force recognizer directly, not through `forceSupport_`, and names the
  // device whose press is to end.
  forceRecognizer_.endPressOf(deviceId);
  threeTapRecognizer_.forgetDevice(deviceId);
  fourTapRecognizer_.forgetDevice(deviceId);
}

void MTTrackpadRegistrar::frameCallback(platform::MTDeviceRef device,
                                        const platform::MTTouch* contacts, std::int32_t count,
                                        double timestamp, std::int32_t, void* context) {
  // Without a context there is no registrar and so no log of its own to write to; the message goes
  // through the current platform instead.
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
  // Comes first, so that a frame arriving after its handle was forgotten does not give the tracker
  // new touches for it.
  if (!registrations_.admits(device)) return;
  if (applicationToggle_.disabledForApp()) {
    std::optional<std::int64_t> withheld;
    {
      std::lock_guard lock(trackerMutex_);
      // Gives an id only if there are touches to end; the frame itself goes to no recognizer and
      // not to the viewer.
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
    // The framework's records stay valid for the whole callback, so the tracker reads them in
    // place: a copy would cost an allocation per frame.
    framed = mtTouchTracker_.processFrame(device, contacts, count, timestamp, touchEvent);
    lost = mtTouchTracker_.takeLostTouches();
  }
  if (lost) touchesLost(*lost);
  if (!framed) return;

  // The tests are independent, not alternatives: with both tap settings on, a frame with four
  // fingers goes to both tap recognizers, and each judges it for itself.
  if (settings_.trackpadThreeClick.enabled()) trackpadClickSupport_.processTouchEvent(touchEvent);
  if (settings_.trackpadThreeTap.enabled()) threeTapRecognizer_.processTouchEvent(touchEvent);
  if (settings_.trackpadFourTap.enabled()) fourTapRecognizer_.processTouchEvent(touchEvent);
  if (settings_.trackpadOneForce.enabled()) forceSupport_.processTouchEvent(touchEvent);
  // Runs with `trackerMutex_` released, since the hop to the main thread can block this thread
  // while the viewer is on.
  showTouchesOnMain(viewerManager_, touchEvent, dispatch_);
}

}  // namespace tavrin
