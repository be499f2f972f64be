/*
 * Takes an open evdev node from raw descriptor to a device the reader can feed. The constructor
 * copies libevdev's view into a plain description, builds the assembler from it, seeds the slots
 * with the kernel's current values and then looks the node up in udev to decide its traits. Later
 * stages read what earlier ones stored, so the order matters. The object owns both the descriptor
 * and the libevdev handle until it is destroyed.
 */
#include "Platform/linux/input/EvdevDevice.h"

#include "Platform/linux/input/UdevDiscovery.h"

#include <libevdev/libevdev.h>
#include <libudev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <mutex>
#include <optional>

namespace tavrin::linux_os {

namespace {

// A device may lack a physical path or unique id, for which libevdev returns null; constructing a
// string from null is undefined, so it becomes empty.
std::string text(const char* value) {
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

EvdevDeviceInfo describe(const libevdev* device) {
  EvdevDeviceInfo info;
  info.name = text(libevdev_get_name(device));
  info.phys = text(libevdev_get_phys(device));
  info.uniq = text(libevdev_get_uniq(device));
  info.bustype = static_cast<std::uint16_t>(libevdev_get_id_bustype(device));
  info.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(device));
  info.product = static_cast<std::uint16_t>(libevdev_get_id_product(device));
  info.version = static_cast<std::uint16_t>(libevdev_get_id_version(device));
  for (unsigned property = 0; property < INPUT_PROP_CNT; ++property) {
    if (libevdev_has_property(device, property) == 1) info.properties.set(property);
  }
  for (unsigned type = 0; type < EV_CNT; ++type) {
    if (libevdev_has_event_type(device, type) == 1) info.types.set(type);
  }
  for (unsigned code = 0; code < KEY_CNT; ++code) {
    if (libevdev_has_event_code(device, EV_KEY, code) == 1) info.keys.set(code);
  }
  for (unsigned code = 0; code < REL_CNT; ++code) {
    if (libevdev_has_event_code(device, EV_REL, code) == 1) info.relative.set(code);
  }
  for (unsigned code = 0; code < ABS_CNT; ++code) {
    const input_absinfo* abs = libevdev_get_abs_info(device, code);
    if (abs == nullptr || libevdev_has_event_code(device, EV_ABS, code) != 1) continue;
    EvdevAxis& axis = info.axes[code];
    axis.present = true;
    axis.value = abs->value;
    axis.minimum = abs->minimum;
    axis.maximum = abs->maximum;
    axis.resolution = abs->resolution;
  }
  // The kernel sends ABS_MT_SLOT only when the slot changes, so the first values may come without
  // one and must land in this slot.
  if (info.hasAxis(ABS_MT_SLOT)) info.axes[ABS_MT_SLOT].value = libevdev_get_current_slot(device);
  return info;
}

EvdevDevice::EvdevDevice(std::string devnode, int fd, libevdev* evdev, std::int32_t pathIndexBase)
    : devnode_(std::move(devnode)),
      fd_(fd),
      evdev_(evdev),
      state_(*evdev, stateMutex_),
      info_(describe(evdev)),
      pathIndexBase_(pathIndexBase),
      assembler_(info_, pathIndexBase, ContactScaleTable::ofUser().scaleFor(info_)) {
  // Contacts already on the surface when the device is opened begin in its first frame.
  const int slots = libevdev_get_num_slots(evdev);
  // Without slots libevdev gives -1 and nothing is seeded. libevdev counts slots from 0 while
  // `seedSlot` takes the kernel's number: with a minimum of 1, slot 0 is seeded as 1.
  for (int slot = 0; slot < slots; ++slot) {
    for (unsigned code = ABS_MT_TOUCH_MAJOR; code <= ABS_MT_TOOL_Y; ++code) {
      if (code == ABS_MT_SLOT || !info_.hasAxis(code)) continue;
      assembler_.seedSlot(slot + info_.axis(ABS_MT_SLOT).minimum, code,
                          libevdev_get_slot_value(evdev, static_cast<unsigned>(slot), code));
    }
  }
  batch_.reserve(512);
  identify();
}

// `libevdev_free` leaves the descriptor open, so it is closed separately, after the handle that
// uses it.
EvdevDevice::~EvdevDevice() {
  if (evdev_ != nullptr) libevdev_free(evdev_);
  if (fd_ >= 0) ::close(fd_);
}

void EvdevDevice::identify() {
  std::optional<std::string> integration;
  struct stat node {};
  // The lookup goes by the open node's device number, not its path, which could since name another
  // device. If it fails, `syspath_` stays empty and the traits rest on the description.
  if (fstat(fd_, &node) == 0) {
    std::lock_guard lock(udevMutex());
    if (udev* context = udev_new()) {
      if (udev_device* device = udev_device_new_from_devnum(context, 'c', node.st_rdev)) {
        syspath_ = text(udev_device_get_syspath(device));
        if (const char* value =
                udev_device_get_property_value(device, "ID_INPUT_TOUCHPAD_INTEGRATION")) {
          // Copied because udev's string dies with the device reference released below.
          integration = value;
        }
        udev_device_unref(device);
      }
      udev_unref(context);
    }
  }
  traits_ = traitsOf(info_, syspath_,
                     integration ? std::optional<std::string_view>(*integration) : std::nullopt);
}

bool EvdevDevice::grab(bool on) {
  if (!present()) return false;
  return ::ioctl(fd_, EVIOCGRAB, on ? 1 : 0) == 0;
}

}  // namespace tavrin::linux_os
