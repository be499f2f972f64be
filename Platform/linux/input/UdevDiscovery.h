#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/input/EvdevDeviceInfo.h"
#include "Platform/linux/input/EventNodeOpener.h"
#include "Platform/linux/input/TouchDeviceTraits.h"
#include "Platform/linux/input/UdevMutex.h"

struct udev;
struct udev_device;
struct udev_monitor;

namespace tavrin::linux_os {

// A touch device found on the `input` subsystem.
struct DiscoveredDevice {
  std::string devnode;  // /dev/input/eventN
  std::string syspath;
  EvdevDeviceInfo info;
  TouchDeviceTraits traits;
};

// An arrival or removal on the `input` subsystem.
struct DeviceChange {
  bool added = false;
  std::string devnode;
  std::optional<DiscoveredDevice> device;  // arrivals of touch devices only
};

// Finds touchpads and multi-touch mice with libudev: every event node of the `input` subsystem
// is opened once and classified by its capabilities (`traitsOf`); the project's own virtual
// devices, touch devices with keys that type on the same node and whatever cannot be opened are
// left out. Any thread: every enumeration and every
// monitor has a udev context of its own, and calls into libudev take `udevMutex()` (libudev keeps
// process-wide state of its own that is not thread-safe); a monitor belongs to the thread that
// reads it.

class UdevDiscovery {
 public:
  // `openNode` opens the nodes to classify; by default the kernel's own open.
  explicit UdevDiscovery(EventNodeOpener openNode = openEventNodeDirectly)
      : openNode_(std::move(openNode)) {}
  UdevDiscovery(const UdevDiscovery&) = delete;
  UdevDiscovery& operator=(const UdevDiscovery&) = delete;

  std::vector<DiscoveredDevice> enumerate() const;

  // Arrivals and removals from now on. It listens to udev's own events when the udev daemon runs
  // (nodes are then ready and their permissions set), else to the kernel's uevents (an
  // initramfs, a container), where devtmpfs makes the nodes.
  class Monitor {
   public:
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    int fd() const;
    // The next change, once `fd()` is readable; none when the event is of no interest.
    std::optional<DeviceChange> receive();

   private:
    friend class UdevDiscovery;
    Monitor(udev* context, udev_monitor* monitor, EventNodeOpener openNode)
        : context_(context), monitor_(monitor), openNode_(std::move(openNode)) {}
    udev* context_;
    udev_monitor* monitor_;
    EventNodeOpener openNode_;
  };
  // None when no monitor can be made.
  std::unique_ptr<Monitor> monitor() const;

  // The device at an event node, when it is a touch device.
  static std::optional<DiscoveredDevice> describe(udev_device* device,
                                                  const EventNodeOpener& openNode);

 private:
  EventNodeOpener openNode_;
};

}  // namespace tavrin::linux_os
