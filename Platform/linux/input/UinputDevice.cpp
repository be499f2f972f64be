#include "Platform/linux/input/UinputDevice.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/linux/input/VirtualDeviceMarker.h"

namespace tavrin::linux_os {
namespace {

constexpr const char* kVirtualPointerName = "Tavrin virtual pointer";

// The event types a pointing device's clone carries: buttons, motion, axes and the scan codes and
// timestamps beside them. Never LEDs, sounds, force feedback or switches (a lid switch
// suspends the machine).
bool clonesType(unsigned type) {
  return type == EV_KEY || type == EV_REL || type == EV_ABS || type == EV_MSC;
}

// Every code of the source's pointer types, with the axis descriptions; of the keys, the buttons.
void copyCapabilities(const libevdev& source, libevdev& copy) {
  for (unsigned property = 0; property <= INPUT_PROP_MAX; ++property) {
    if (libevdev_has_property(&source, property)) libevdev_enable_property(&copy, property);
  }
  for (unsigned type = 1; type < EV_CNT; ++type) {
    if (!libevdev_has_event_type(&source, type) || !clonesType(type)) continue;
    const int max = libevdev_event_type_get_max(type);
    if (max < 0) continue;
    libevdev_enable_event_type(&copy, type);
    for (unsigned code = 0; code <= static_cast<unsigned>(max); ++code) {
      if (!libevdev_has_event_code(&source, type, code)) continue;
      if (type == EV_KEY && !UinputDevice::clonesKey(code)) continue;
      const void* data = nullptr;
      if (type == EV_ABS) data = libevdev_get_abs_info(&source, code);
      libevdev_enable_event_code(&copy, type, code, data);
    }
  }
}

}  // namespace

bool UinputDevice::clonesKey(unsigned code) {
  // The button block: mouse, joystick and pad buttons, the tools and touches of touchpads and
  // tablets. Everything below it and above it (KEY_OK on) types or controls the machine.
  return code >= BTN_MISC && code < KEY_OK;
}

UinputDevice::UinputDevice(libevdev* description, libevdev_uinput* device, int fd)
    : description_(description), device_(device), fd_(fd) {}

UinputDevice::~UinputDevice() {
  releaseAll();
  libevdev_uinput_destroy(device_);
  ::close(fd_);
  libevdev_free(description_);
}

std::unique_ptr<UinputDevice> UinputDevice::cloneOf(const libevdev& source, std::string& error) {
  libevdev* copy = libevdev_new();
  if (copy == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  const char* name = libevdev_get_name(&source);
  libevdev_set_name(copy, name != nullptr ? name : "");
  libevdev_set_id_bustype(copy, libevdev_get_id_bustype(&source));
  libevdev_set_id_vendor(copy, libevdev_get_id_vendor(&source));
  libevdev_set_id_product(copy, libevdev_get_id_product(&source));
  libevdev_set_id_version(copy, libevdev_get_id_version(&source));
  copyCapabilities(source, *copy);
  return create(copy, "clone", error);
}

std::unique_ptr<UinputDevice> UinputDevice::virtualPointer(std::string& error) {
  libevdev* description = libevdev_new();
  if (description == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  libevdev_set_name(description, kVirtualPointerName);
  libevdev_set_id_bustype(description, BUS_VIRTUAL);
  libevdev_enable_property(description, INPUT_PROP_POINTER);
  libevdev_enable_event_type(description, EV_KEY);
  // The modifiers too, held around a posted click that carries them (a control-click on a link).
  for (unsigned key : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, KEY_LEFTSHIFT, KEY_LEFTCTRL}) {
    libevdev_enable_event_code(description, EV_KEY, key, nullptr);
  }
  // A mouse with a middle button and no wheel gets libinput's on-button scrolling by default,
  // which holds every middle press back until it knows the button did not scroll: a middle drag
  // would arrive as a click at its end. The wheels (never turned) make it a plain mouse.
  libevdev_enable_event_type(description, EV_REL);
  for (unsigned axis : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}) {
    libevdev_enable_event_code(description, EV_REL, axis, nullptr);
  }
  return create(description, "pointer", error);
}

std::unique_ptr<UinputDevice> UinputDevice::create(libevdev* description, const char* role,
                                                   std::string& error) {
  const std::string phys = std::string(kVirtualDevicePhysPrefix) + role;
  libevdev_set_phys(description, phys.c_str());
  const int fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open /dev/uinput: ") + std::strerror(errno);
    libevdev_free(description);
    return nullptr;
  }
  // Set on the file as well: whether the library passes the physical path on is not documented.
  ::ioctl(fd, UI_SET_PHYS, phys.c_str());
  libevdev_uinput* device = nullptr;
  const int result = libevdev_uinput_create_from_device(description, fd, &device);
  if (result != 0) {
    error = std::string("cannot create a uinput device: ") + std::strerror(-result);
    ::close(fd);
    libevdev_free(description);
    return nullptr;
  }
  return std::unique_ptr<UinputDevice>(new UinputDevice(description, device, fd));
}

bool UinputDevice::hasKey(unsigned code) const {
  return libevdev_has_event_code(description_, EV_KEY, code) != 0;
}

std::string UinputDevice::devnode() const {
  const char* node = libevdev_uinput_get_devnode(device_);
  return node != nullptr ? node : "";
}

void UinputDevice::writeEvents(const input_event* events, std::size_t count) {
  // One write per frame: the kernel takes a whole array, and a reader never sees half a frame.
  const auto bytes = static_cast<ssize_t>(count * sizeof(input_event));
  ssize_t written = 0;
  do {
    written = ::write(fd_, events, static_cast<std::size_t>(bytes));
  } while (written < 0 && errno == EINTR);
}

}  // namespace tavrin::linux_os
