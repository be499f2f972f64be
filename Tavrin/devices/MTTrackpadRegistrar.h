#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "Platform/MultitouchFramework.h"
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
// Threads: `registerDevice`, `isRegistered` and `unregisterDevice` come from the device queue;
// `registrationMutex_` guards `registeredDevices_` and serialises them besides. The frame
// callback runs on the framework's frame thread and takes no lock of its own; it reaches the
// viewer, only while the viewer is on, by a synchronous hop to the main thread.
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

  platform::MultitouchFramework& framework_;
  platform::SystemLog& systemLog_;
  platform::Dispatch& dispatch_;
  SettingsCatalogue& settings_;
  MTTouchTracker mtTouchTracker_;
  mutable std::mutex registrationMutex_;  // guards registeredDevices_
  std::map<std::uint64_t, platform::MTDeviceRef> registeredDevices_;
  TrackpadClickSupport trackpadClickSupport_;
  TapRecognizer threeTapRecognizer_{false};
  TapRecognizer fourTapRecognizer_{true};
  ForceSupport forceSupport_;
  const ApplicationToggle& applicationToggle_;
  TouchViewer& viewerManager_;
};

}  // namespace tavrin
