#pragma once

#include <functional>

#include "Platform/linux/input/EvdevSink.h"
#include "Platform/linux/input/TappedDevice.h"
#include "Platform/linux/input/WatchdogProtocol.h"

namespace tavrin::linux_os {

// What keeps the grabbed devices from staying frozen when the tap cannot serve them (a crash, a
// stopped or stalled input thread): the event services tell it of every grab and release, and of
// the virtual pointer; it may let the devices go behind their back, and then says so.
class GrabWatch {
 public:
  virtual ~GrabWatch() = default;

  // Its page: the input thread advances the heartbeat with every frame it takes, and reads
  // `lettingsGo` to learn that the devices were given back meanwhile. As long as the watch.
  virtual WatchdogPage& page() = 0;

  // With the delivery lock held. The device's evdev file is grabbed and its clone made; or the
  // device is about to be ungrabbed and its clone destroyed (no file of either is used after).
  virtual void deviceGrabbed(TappedDevice& device, EvdevSink& clone) = 0;
  virtual void deviceReleasing(TappedDevice& device) = 0;
  // Once the virtual pointer is made, and before it goes; any thread.
  virtual void virtualPointerMade(EvdevSink& pointer) = 0;
  virtual void virtualPointerGoing(EvdevSink& pointer) = 0;

  // Called, on a thread of the watch's, after it let the devices go; an empty one for none. Once
  // this returns, no call of the handler it replaced is in progress.
  virtual void setLetGoHandler(std::function<void()> handler) = 0;
};

}  // namespace tavrin::linux_os
