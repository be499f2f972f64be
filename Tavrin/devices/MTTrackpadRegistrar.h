#pragma once

#include <cstdint>
#include <mutex>

#include "Platform/MultitouchFramework.h"
#include "Tavrin/devices/RegisteredDevices.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/gestures/ForceSupport.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "Tavrin/gestures/TrackpadClickSupport.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/MTTouchTracker.h"
#include "Tavrin/touch/TouchPorts.h"
#include "Tavrin/touch/TouchViewer.h"

namespace tavrin {

// Connects trackpads to the multitouch framework and routes each of their contact frames through
// its own tracker to the trackpad gestures: three-finger click, three- and four-finger taps,
// force click, then the touch viewer.
//
// A device's touches that will report no end of their own (the device is unregistered, its
// contacts are all filtered away, its frames are withheld while gestures are off for the front
// application) end the state they armed as their lift would; an unregistered device also gets
// its held middle presses released. Frames of a handle that is not registered are not taken.
//
// Threads: `registerDevice`, `isRegistered` and `unregisterDevice` come from the device queue;
// the registration lock (`RegisteredDevices`) serialises them. The frame
// callback runs on the framework's frame thread; `trackerMutex_` serialises the tracker between
// it and an unregistration, held for the tracker's own work only. It reaches the viewer, only
// while the viewer is on, by a synchronous hop to the main thread.
class MTTrackpadRegistrar {
 public:
  MTTrackpadRegistrar(DevicesModel& devicesModel, const ApplicationToggle& applicationToggle,
                      ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                      TouchViewer& viewerManager);
  MTTrackpadRegistrar(DevicesModel& devicesModel, const ApplicationToggle& applicationToggle,
                      ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                      TouchViewer& viewerManager, const TouchPorts& ports);
  MTTrackpadRegistrar(const MTTrackpadRegistrar&) = delete;
  MTTrackpadRegistrar& operator=(const MTTrackpadRegistrar&) = delete;

  // The caller made `device` from `deviceId` and found the id unregistered. A device whose start
  // fails stays in the map.
  void registerDevice(platform::MTDeviceRef device, std::uint64_t deviceId);
  bool isRegistered(std::uint64_t deviceId) const;
  // Forgets the handle; the device is not stopped.
  void unregisterDevice(std::uint64_t deviceId);

  // The function registered with the framework; `context` is the registrar.
  static void frameCallback(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                            std::int32_t count, double timestamp, std::int32_t frameNumber,
                            void* context);

  const MTTouchTracker& tracker() const { return mtTouchTracker_; }
  const TapRecognizer& threeTapRecognizer() const { return threeTapRecognizer_; }
  const TapRecognizer& fourTapRecognizer() const { return fourTapRecognizer_; }

 private:
  void processFrame(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                    std::int32_t count, double timestamp);
  // The device's touches ended without an end of their own.
  void touchesLost(std::int64_t deviceId);

  platform::Dispatch& dispatch_;
  SettingsCatalogue& settings_;
  ForceRecognizer& forceRecognizer_;
  std::mutex trackerMutex_;  // serialises mtTouchTracker_
  MTTouchTracker mtTouchTracker_;
  RegisteredDevices registrations_;
  TrackpadClickSupport trackpadClickSupport_;
  TapRecognizer threeTapRecognizer_{false};
  TapRecognizer fourTapRecognizer_{true};
  ForceSupport forceSupport_;
  const ApplicationToggle& applicationToggle_;
  TouchViewer& viewerManager_;
};

}  // namespace tavrin
