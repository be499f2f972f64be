#include "Programs/InputDevices.h"

#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevTapBridge.h"
#include "Platform/linux/input/LinuxDeviceRegistry.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/input/LinuxHIDSystem.h"
#include "Platform/linux/input/LinuxMultitouchFramework.h"
#include "Platform/linux/input/UdevDiscovery.h"

namespace tavrin::programs {

namespace {

// Hands every touch device to the tap: the bridge takes over what the reader has open, so the
// feed opens each touchpad and multi-touch mouse in the reader, those present now and those
// plugged in later (a udev monitor on a thread of its own, asleep in poll). The multitouch
// framework opening the same node later gets the same device.
class TapFeed {
 public:
  TapFeed(linux_os::EvdevReader& reader, linux_os::UdevDiscovery& discovery,
          linux_os::LinuxEventServices& services)
      : reader_(reader),
        discovery_(discovery),
        bridge_(reader, services),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    monitor_ = discovery.monitor();  // before the enumeration: nothing plugged in between is missed
    openPresent();
    if (monitor_) thread_ = std::thread([this] { watch(); });
  }

  void openPresent() {
    for (const linux_os::DiscoveredDevice& device : discovery_.enumerate()) open(device.devnode);
  }

  ~TapFeed() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
      thread_.join();
    }
    ::close(stop_);
  }

 private:
  void open(const std::string& devnode) { bridge_.handOver(reader_.open(devnode)); }

  void watch() {
    for (;;) {
      pollfd fds[2] = {{stop_, POLLIN, 0}, {monitor_->fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents == 0) continue;
      const auto change = monitor_->receive();
      if (change && change->added && change->device) open(change->devnode);
    }
  }

  linux_os::EvdevReader& reader_;
  linux_os::UdevDiscovery& discovery_;
  linux_os::EvdevTapBridge bridge_;
  int stop_;
  std::unique_ptr<linux_os::UdevDiscovery::Monitor> monitor_;
  std::thread thread_;
};

// Discovery looks at every node again on each enumeration (each MTDeviceCreateList): a node the
// reader holds is looked at through its descriptor, not opened again (through the input service,
// a round trip each). A revoked or gone descriptor says nothing: the node is opened anew.
linux_os::EventNodeOpener heldFirst(linux_os::EvdevReader& reader,
                                    linux_os::EventNodeOpener openNode) {
  return [&reader, openNode = std::move(openNode)](const std::string& devnode) {
    const int held = reader.duplicateOf(devnode);
    int version = 0;
    if (held >= 0 && ::ioctl(held, EVIOCGVERSION, &version) == 0) return held;
    if (held >= 0) ::close(held);
    return openNode(devnode);
  };
}

}  // namespace

struct InputDevices::Parts {
  explicit Parts(const linux_os::EventNodeOpener& openNode)
      : reader(openNode), discovery(heldFirst(reader, openNode)) {}
  linux_os::EvdevReader reader;
  linux_os::UdevDiscovery discovery;
  linux_os::LinuxDeviceRegistry registry;
  linux_os::LinuxMultitouchFramework multitouch{reader, discovery};
  linux_os::LinuxHIDSystem hid{discovery, registry};
  std::unique_ptr<TapFeed> tapFeed;  // last: it stops before what it uses
};

InputDevices::InputDevices(linux_os::EventNodeOpener openNode)
    : parts_(std::make_unique<Parts>(openNode)) {}

InputDevices::~InputDevices() {
  std::lock_guard lock(feedMutex_);
  parts_->tapFeed.reset();
}

platform::MultitouchFramework& InputDevices::multitouch() {
  return parts_->multitouch;
}

std::optional<std::string> InputDevices::touchDeviceName(std::uint64_t multitouchId) {
  const platform::MTDeviceRef device = parts_->multitouch.MTDeviceCreateFromDeviceID(multitouchId);
  const std::shared_ptr<linux_os::EvdevDevice> evdev = parts_->multitouch.evdevDevice(device);
  if (!evdev || evdev->info().name.empty()) return std::nullopt;
  return evdev->info().name;
}

platform::DeviceRegistry& InputDevices::registry() {
  return parts_->registry;
}

platform::HIDSystem& InputDevices::hid() {
  return parts_->hid;
}

void InputDevices::stopContactFrames() {
  parts_->multitouch.stopDelivering();
}

void InputDevices::devicesTakenBack() {
  parts_->hid.recount();
}

void InputDevices::reopenDevices() {
  {
    std::lock_guard lock(feedMutex_);
    if (parts_->tapFeed) parts_->tapFeed->openPresent();
  }
  parts_->hid.recount();
}

void InputDevices::feedTap(linux_os::LinuxEventServices& services) {
  std::lock_guard lock(feedMutex_);
  if (!parts_->tapFeed)
    parts_->tapFeed = std::make_unique<TapFeed>(parts_->reader, parts_->discovery, services);
}

}  // namespace tavrin::programs
