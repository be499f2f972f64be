#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/MultitouchFramework.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/UdevDiscovery.h"

namespace tavrin::linux_os {

// The multitouch framework on Linux: its devices are the touchpads and multi-touch mice that
// discovery finds, read by the evdev reader, whose assembled contact frames go to the callbacks
// registered on a started device, on the reader thread.
//
// - Device ids are `multitouchIdFor` the device: its location id below a kind code, as the
//   engine derives ids from HID locations. `MTDeviceCreateFromDeviceID` matches the location
//   bits alone, so an id made from the HID side with another kind code finds the same device,
//   and one device has one handle at a time. A device that is unplugged and comes back gets a
//   new handle; the old one stays valid and silent (handles are never released), and holds no
//   descriptor: a device's node is closed once it has left.
// - Family 112 for multi-touch mice, `kFamilyTrackpad` otherwise; built in and force sensing as
//   `TouchDeviceTraits` say; the sensor surface in whole millimetres.
// - Registering the same callback and context on a device twice keeps one registration, so
//   that two ids of one device never double its frames; at most `kMaxRegistrations` per device.
// - Status codes: 0, or kNoDeviceStatus for a handle this framework did not make, a device that
//   is gone (start) or a full registration table (start after a lost registration).
// Any thread; the frame path takes no lock.
class LinuxMultitouchFramework : public platform::MultitouchFramework {
 public:
  static constexpr platform::MTStatus kNoDeviceStatus = static_cast<platform::MTStatus>(0xE00002C0);
  static constexpr std::size_t kMaxRegistrations = 8;

  LinuxMultitouchFramework(EvdevReader& reader, UdevDiscovery& discovery);
  ~LinuxMultitouchFramework() override;

  std::vector<platform::MTDeviceRef> MTDeviceCreateList() override;
  platform::MTStatus MTDeviceGetDeviceID(platform::MTDeviceRef device,
                                         std::uint64_t& deviceId) override;
  platform::MTStatus MTDeviceGetFamilyID(platform::MTDeviceRef device,
                                         std::int32_t& familyId) override;
  bool MTDeviceIsBuiltIn(platform::MTDeviceRef device) override;
  bool MTDeviceSupportsForce(platform::MTDeviceRef device) override;
  platform::MTDeviceRef MTDeviceCreateFromDeviceID(std::uint64_t deviceId) override;
  void MTRegisterContactFrameCallbackWithRefcon(platform::MTDeviceRef device,
                                                platform::MTContactFrameCallback callback,
                                                void* context) override;
  platform::MTStatus MTDeviceStart(platform::MTDeviceRef device, std::int32_t runMode) override;
  platform::MTStatus MTDeviceGetSensorSurfaceDimensions(platform::MTDeviceRef device,
                                                        std::int32_t& width,
                                                        std::int32_t& height) override;

  // For good: from now on no frame reaches a callback, and none is still in one when this
  // returns. A program that is going calls it before what its callbacks use goes.
  void stopDelivering();

  // The open evdev device behind a handle (for tests and the tools); nullptr for none.
  std::shared_ptr<EvdevDevice> evdevDevice(platform::MTDeviceRef device);

  class Handle;

 private:
  // The handle of a discovered device: the live one, or a new one. Takes the lock itself.
  Handle* handleFor(const DiscoveredDevice& device);
  // Under the lock: the handle of the device while it is present; nullptr for none.
  Handle* liveHandle(const DiscoveredDevice& device);
  Handle* find(platform::MTDeviceRef device);
  // A handle this framework made, or nullptr; for its constant facts. Handles live as long as the
  // framework, so the one found last is answered without the lock: a frame's tracker asks for
  // its device's id and surface every frame.
  Handle* known(platform::MTDeviceRef device);
  // Past the one found last: under the lock, and remembered.
  Handle* findAndRemember(platform::MTDeviceRef device);

  EvdevReader& reader_;
  UdevDiscovery& discovery_;
  std::mutex mutex_;  // guards handles_
  std::deque<std::unique_ptr<Handle>> handles_;
  std::atomic<Handle*> lastKnown_{nullptr};
  std::atomic<bool> delivering_{true};
};

}  // namespace tavrin::linux_os
