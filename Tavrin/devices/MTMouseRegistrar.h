#pragma once

#include <cstdint>
#include <mutex>

#include "Platform/MultitouchFramework.h"
#include "Tavrin/devices/RegisteredDevices.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/MTTouchTracker.h"
#include "Tavrin/touch/TouchPorts.h"
#include "Tavrin/touch/TouchViewer.h"

namespace tavrin {

// Connects multi-touch mice to the multitouch framework and routes each of their contact frames
// through its own tracker to the mouse gestures: the click support (three fingers, centre, two
// fingers), the three-finger tap, then the touch viewer. Keeps the devices model's
// `magicMouseConnected` true exactly while a mouse is registered.
//
// Threads: as the trackpad registrar. The registration lock is held across each whole
// registration and unregistration, the flag's assignment included, so that the flag follows the
// registered devices even for callers outside the device queue. The flag's observers must not
// call back into the registrar.
class MTMouseRegistrar {
 public:
  MTMouseRegistrar(DevicesModel& devicesModel, const ApplicationToggle& applicationToggle,
                   ClickRecognizer& clickRecognizer, TouchViewer& viewerManager);
  MTMouseRegistrar(DevicesModel& devicesModel, const ApplicationToggle& applicationToggle,
                   ClickRecognizer& clickRecognizer, TouchViewer& viewerManager,
                   const TouchPorts& ports);
  MTMouseRegistrar(const MTMouseRegistrar&) = delete;
  MTMouseRegistrar& operator=(const MTMouseRegistrar&) = delete;

  // Makes the handle itself; a known id or an id the framework cannot make a handle for is
  // left alone without a word.
  void registerDevice(std::uint64_t deviceId);
  bool isRegistered(std::uint64_t deviceId) const;
  void unregisterDevice(std::uint64_t deviceId);

  static void frameCallback(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                            std::int32_t count, double timestamp, std::int32_t frameNumber,
                            void* context);

  const MTTouchTracker& tracker() const { return mtTouchTracker_; }
  const TapRecognizer& tapRecognizer() const { return tapRecognizer_; }

 private:
  void processFrame(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                    std::int32_t count, double timestamp);
  // The mouse's touches ended without an end of their own.
  void touchesLost(std::int64_t deviceId);

  DevicesModel& devicesModel_;
  platform::MultitouchFramework& framework_;
  platform::Dispatch& dispatch_;
  SettingsCatalogue& settings_;
  // Before the large members: every frame reads them.
  const ApplicationToggle& applicationToggle_;
  TouchViewer& viewerManager_;
  std::mutex trackerMutex_;  // serialises mtTouchTracker_
  MTTouchTracker mtTouchTracker_;
  RegisteredDevices registrations_;
  MouseClickSupport mouseClickSupport_;
  TapRecognizer tapRecognizer_{false};
};

}  // namespace tavrin
