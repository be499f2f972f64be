#pragma once

#include <linux/input.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Platform/MTTouch.h"
#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevDeviceInfo.h"
#include "Platform/linux/input/EvdevStateKeeper.h"
#include "Platform/linux/input/TouchDeviceTraits.h"

struct libevdev;

namespace tavrin::linux_os {

class EvdevDevice;

// Receives a device's contact frames on the reader thread.
class EvdevFrameObserver {
 public:
  virtual ~EvdevFrameObserver() = default;
  // The contacts of one frame (ends included), its time on the monotonic clock in seconds and
  // its number. The records are valid for the call only.
  virtual void onFrame(EvdevDevice& device, std::span<const platform::MTTouch> contacts,
                       double timestamp, std::int32_t frameNumber) = 0;
  // False while the observer would drop every frame: the reader then makes none for it.
  virtual bool takesFrames() const { return true; }
};

// The description of an open evdev node (libevdev's view of EVIOCGNAME, EVIOCGID, EVIOCGBIT,
// EVIOCGABS, EVIOCGPROP and the slots' current values).
EvdevDeviceInfo describe(const libevdev* device);

// One open evdev node: its file descriptor, its libevdev handle, its description and the frame
// assembler the reader feeds. Made by `EvdevReader::open`; the reader thread alone reads it and
// writes its handle, holding `stateMutex()` while it writes; a thread that reads the handle's
// state holds it.
// `fd()` and `handle()` are for what must act on the same open file, such as a grab
// (`grab()`, EVIOCGRAB: a grabbed device's events then reach this descriptor only) or a uinput
// clone (`libevdev_uinput_create_from_device(handle(), …)`); reading from them elsewhere would
// steal the reader's events.
class EvdevDevice {
 public:
  ~EvdevDevice();
  EvdevDevice(const EvdevDevice&) = delete;
  EvdevDevice& operator=(const EvdevDevice&) = delete;

  const std::string& devnode() const { return devnode_; }
  const EvdevDeviceInfo& info() const { return info_; }
  // Its sysfs path and what discovery makes of it (kind, location id, built in, force).
  const std::string& syspath() const { return syspath_; }
  const TouchDeviceTraits& traits() const { return traits_; }
  std::uint64_t multitouchId() const { return multitouchIdFor(traits_); }
  int fd() const { return fd_; }
  libevdev* handle() const { return evdev_; }
  std::mutex& stateMutex() { return stateMutex_; }
  // The base of its contacts' path indexes (unique per device in one reader).
  std::int32_t pathIndexBase() const { return pathIndexBase_; }
  float surfaceWidth() const { return assembler_.surfaceWidth(); }
  float surfaceHeight() const { return assembler_.surfaceHeight(); }
  // False once the device is gone (unplugged or closed); its last frame ended its contacts.
  bool present() const { return present_.load(std::memory_order_acquire); }

  // EVIOCGRAB on the reader's descriptor; any thread. False when the kernel refuses (another
  // grab holds it: EBUSY) or the device is gone.
  bool grab(bool on);

  // The one handler of this device's frames besides the reader's observers (the multitouch
  // framework's device handle); nullptr for none. Any thread.
  void setFrameHandler(EvdevFrameObserver* handler) {
    frameHandler_.store(handler, std::memory_order_release);
  }

 private:
  friend class EvdevReader;
  EvdevDevice(std::string devnode, int fd, libevdev* evdev, std::int32_t pathIndexBase);
  // Finds the sysfs entry of the open node and decides its traits.
  void identify();

  std::string devnode_;
  int fd_;
  libevdev* evdev_;
  std::mutex stateMutex_;   // held while the handle is written, and by its readers elsewhere
  EvdevStateKeeper state_;  // the reader thread's
  EvdevDeviceInfo info_;
  std::string syspath_;
  TouchDeviceTraits traits_;
  std::int32_t pathIndexBase_;
  EvdevContactAssembler assembler_;
  std::atomic<bool> present_{true};
  std::atomic<EvdevFrameObserver*> frameHandler_{nullptr};
  std::vector<input_event> batch_;  // the reader thread's: events since the last SYN_REPORT
};

}  // namespace tavrin::linux_os
