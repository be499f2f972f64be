/*
 * Finds touch devices through libudev, either by scanning the existing event nodes or by listening
 * for arrivals and removals. Both routes pass a node to the same describe step, which opens it
 * briefly, reads its capabilities and keeps no descriptor. Each scan and each monitor owns a
 * separate udev context, while the process-wide mutex covers their libudev calls.
 */
#include "Platform/linux/input/UdevDiscovery.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <unistd.h>

#include <cstring>

#include "Platform/linux/input/EvdevDevice.h"
#include "Platform/linux/input/PointingDeviceAccess.h"

namespace tavrin::linux_os {

namespace {

// Also guarantees a non-null devnode, which the callers turn into a std::string without checking
// again.
bool isEventNode(udev_device* device) {
  const char* sysname = udev_device_get_sysname(device);
  return sysname != nullptr && std::strncmp(sysname, "event", 5) == 0 &&
         udev_device_get_devnode(device) != nullptr;
}

bool udevDaemonRuns() {
  return access("/run/udev/control", F_OK) == 0;
}

}  // namespace

// Takes no lock itself: both callers here hold udevMutex(), and any other caller must too, since
// it calls libudev.
std::optional<DiscoveredDevice> UdevDiscovery::describe(udev_device* device,
                                                        const EventNodeOpener& openNode) {
  if (!isEventNode(device)) return std::nullopt;
  const std::string devnode = udev_device_get_devnode(device);
  const int fd = openNode(devnode);
  if (fd < 0) return std::nullopt;
  libevdev* evdev = nullptr;
  std::optional<DiscoveredDevice> result;
  if (libevdev_new_from_fd(fd, &evdev) == 0) {
    DiscoveredDevice found;
    found.devnode = devnode;
    found.syspath = udev_device_get_syspath(device);
    found.info = linux_os::describe(evdev);
    const char* integration =
        udev_device_get_property_value(device, "ID_INPUT_TOUCHPAD_INTEGRATION");
    // The view points into memory owned by `device`, so it must be used before the device is
    // released. A null property becomes nullopt because a string_view cannot be built from null.
    found.traits = traitsOf(
        found.info, found.syspath,
        integration != nullptr ? std::optional<std::string_view>(integration) : std::nullopt);
    // A touch device with keys that type on its node is left alone: grabbed, its keys would be
    // swallowed.
    if (found.traits.kind != TouchDeviceKind::none &&
        PointingDeviceAccess::typingKeysOf(found.info).empty())
      result = std::move(found);
    // Frees only the handle; libevdev leaves the descriptor open, hence the separate close.
    libevdev_free(evdev);
  }
  ::close(fd);
  return result;
}

// An empty result means either no touch devices or that udev could not be set up.
std::vector<DiscoveredDevice> UdevDiscovery::enumerate() const {
  std::vector<DiscoveredDevice> found;
  // Held through the whole scan, including the calls to the node opener.
  std::lock_guard lock(udevMutex());
  udev* context = udev_new();
  if (context == nullptr) return found;
  udev_enumerate* enumeration = udev_enumerate_new(context);
  if (enumeration == nullptr) {
    udev_unref(context);
    return found;
  }
  udev_enumerate_add_match_subsystem(enumeration, "input");
  udev_enumerate_add_match_sysname(enumeration, "event*");
  udev_enumerate_scan_devices(enumeration);
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration)) {
    udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
    // A device can vanish between the scan and this lookup.
    if (device == nullptr) continue;
    if (std::optional<DiscoveredDevice> touch = describe(device, openNode_))
      found.push_back(std::move(*touch));
    udev_device_unref(device);
  }
  udev_enumerate_unref(enumeration);
  udev_unref(context);
  return found;
}

std::unique_ptr<UdevDiscovery::Monitor> UdevDiscovery::monitor() const {
  std::lock_guard lock(udevMutex());
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  udev_monitor* monitor =
      udev_monitor_new_from_netlink(context, udevDaemonRuns() ? "udev" : "kernel");
  if (monitor == nullptr) {
    udev_unref(context);
    return nullptr;
  }
  // The filter goes in before receiving is enabled, so that unrelated subsystems' events do not
  // queue up.
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr);
  if (udev_monitor_enable_receiving(monitor) != 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  // The monitor now owns both handles. Plain `new` because make_unique cannot reach the private
  // constructor.
  return std::unique_ptr<Monitor>(new Monitor(context, monitor, openNode_));
}

UdevDiscovery::Monitor::~Monitor() {
  std::lock_guard lock(udevMutex());
  udev_monitor_unref(monitor_);
  udev_unref(context_);
}

int UdevDiscovery::Monitor::fd() const {
  std::lock_guard lock(udevMutex());
  return udev_monitor_get_fd(monitor_);
}

// Handles one event per call. An ignored event also returns nullopt, so that result does not prove
// the queue is empty.
std::optional<DeviceChange> UdevDiscovery::Monitor::receive() {
  std::lock_guard lock(udevMutex());
  udev_device* device = udev_monitor_receive_device(monitor_);
  if (device == nullptr) return std::nullopt;
  std::optional<DeviceChange> change;
  const char* action = udev_device_get_action(device);
  if (action != nullptr && isEventNode(device)) {
    if (std::strcmp(action, "add") == 0) {
      // Reported even when describe finds no touch device; `device` is then empty.
      change = DeviceChange{true, udev_device_get_devnode(device), describe(device, openNode_)};
    } else if (std::strcmp(action, "remove") == 0) {
      // The node is gone and cannot be opened, so the devnode alone identifies it.
      change = DeviceChange{false, udev_device_get_devnode(device), std::nullopt};
    }
  }
  udev_device_unref(device);
  return change;
}

}  // namespace tavrin::linux_os
