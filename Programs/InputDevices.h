#pragma once

#include <optional>
#include <string>

#include <memory>
#include <mutex>

#include "Platform/DeviceRegistry.h"
#include "Platform/HIDManager.h"
#include "Platform/MultitouchFramework.h"
#include "Platform/linux/input/EventNodeOpener.h"

namespace tavrin::linux_os {
class LinuxEventServices;
}

namespace tavrin::programs {

// The kernel's input devices for one program: one evdev reader thread for every device, libudev
// discovery, the multitouch framework and the HID system over them, and the feed that hands every
// pointing device to the event tap. Made on first use; any thread.
class InputDevices {
 public:
  // `openNode` opens the event nodes (the input service's or the kernel's own open).
  explicit InputDevices(linux_os::EventNodeOpener openNode = linux_os::openEventNodeDirectly);
  ~InputDevices();  // the tap's feed stops first, then the reader
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  platform::MultitouchFramework& multitouch();
  platform::DeviceRegistry& registry();
  platform::HIDSystem& hid();
  // The kernel's name of the touch device with that multitouch id; none when it is not known.
  std::optional<std::string> touchDeviceName(std::uint64_t multitouchId);

  // From now on every touch device (touchpads and multi-touch mice, not this program's own
  // virtual devices), present or plugged in later, is read by the reader and handed to the tap;
  // a device that goes is taken back. Once per program.
  void feedTap(linux_os::LinuxEventServices& services);
  // The devices were taken back: the HID system reports them gone. Any thread.
  void devicesTakenBack();
  // They may be opened again (the session is active again): the tap's feed opens those present
  // and the HID system reports them back. Any thread.
  void reopenDevices();

  // The program is going: from now on no contact frame reaches the engine, whose registrars go
  // before these devices do; when it returns none is still on its way. For good.
  void stopContactFrames();

 private:
  struct Parts;
  std::mutex feedMutex_;  // guards the tap's feed being made, used and stopped
  std::unique_ptr<Parts> parts_;
};

}  // namespace tavrin::programs
