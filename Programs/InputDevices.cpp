#include "Programs/InputDevices.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/linux/EvdevBatchObserver.h"
#include "Platform/linux/EvdevDevice.h"
#include "Platform/linux/EvdevReader.h"
#include "Platform/linux/InputPermission.h"
#include "Platform/linux/LinuxDeviceRegistry.h"
#include "Platform/linux/LinuxEventServices.h"
#include "Platform/linux/LinuxHIDSystem.h"
#include "Platform/linux/LinuxMultitouchFramework.h"
#include "Platform/linux/TappedDevice.h"
#include "Platform/linux/UdevDiscovery.h"

namespace tavrin::programs {

namespace {

// A device the reader reads, as the tap sees it: the grab is taken on the reader's own file.
class ReaderTappedDevice : public linux_os::TappedDevice {
 public:
  ReaderTappedDevice(std::shared_ptr<linux_os::EvdevDevice> device, std::int64_t id)
      : device_(std::move(device)), id_(id) {}
  libevdev& evdev() override { return *device_->handle(); }
  bool setGrabbed(bool grabbed) override { return device_->grab(grabbed); }
  std::int64_t deviceId() const override { return id_; }

 private:
  std::shared_ptr<linux_os::EvdevDevice> device_;
  std::int64_t id_;
};

// Hands the reader's pointing devices and their batches to the tap. Devices are added, fed and
// removed on the reader thread alone, so the map needs no lock; the udev monitor's thread only
// asks the reader to open what was plugged in.
class TapFeed : public linux_os::EvdevBatchObserver {
 public:
  TapFeed(linux_os::EvdevReader& reader, linux_os::UdevDiscovery& discovery,
          linux_os::LinuxEventServices& services)
      : reader_(reader), services_(services), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    reader_.addBatchObserver(this);
    openPresent();
    if (auto monitor = discovery.monitor()) {
      monitor_ = std::move(monitor);
      thread_ = std::thread([this] { watch(); });
    }
  }

  ~TapFeed() override {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stop_, &one, sizeof one);
      thread_.join();
    }
    reader_.runOnReaderThread([this] {
      for (auto& [device, tapped] : tapped_) services_.deviceRemoved(*tapped);
      tapped_.clear();
    });
    reader_.removeBatchObserver(this);
    ::close(stop_);
  }

  void onBatch(linux_os::EvdevDevice& device, std::span<const input_event> events) override {
    const auto found = tapped_.find(&device);
    if (found != tapped_.end()) services_.frame(*found->second, events.data(), events.size());
  }

  void onDeviceGone(linux_os::EvdevDevice& device) override {
    const auto found = tapped_.find(&device);
    if (found == tapped_.end()) return;
    services_.deviceRemoved(*found->second);
    tapped_.erase(found);
  }

 private:
  // Opens every pointing device not yet handed over. Any thread but the reader's.
  void openPresent() {
    for (const std::string& node : linux_os::InputPermission::findPointingNodes()) {
      std::shared_ptr<linux_os::EvdevDevice> device = reader_.open(node);
      if (!device) continue;  // no permission, or gone again
      reader_.runOnReaderThread([&] {
        if (!device->present() || tapped_.count(device.get()) != 0) return;
        auto tapped = std::make_unique<ReaderTappedDevice>(device, nextId_++);
        services_.deviceAdded(*tapped);
        tapped_.emplace(device.get(), std::move(tapped));
      });
    }
  }

  // Sleeps in poll on the udev monitor until a device arrives or the feed stops.
  void watch() {
    for (;;) {
      pollfd fds[2] = {{stop_, POLLIN, 0}, {monitor_->fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents == 0) continue;
      const auto change = monitor_->receive();
      if (change && change->added) openPresent();
    }
  }

  linux_os::EvdevReader& reader_;
  linux_os::LinuxEventServices& services_;
  std::map<linux_os::EvdevDevice*, std::unique_ptr<ReaderTappedDevice>> tapped_;  // reader thread
  std::int64_t nextId_ = 1;                                                       // reader thread
  int stop_;
  std::unique_ptr<linux_os::UdevDiscovery::Monitor> monitor_;
  std::thread thread_;
};

}  // namespace

struct InputDevices::Parts {
  linux_os::EvdevReader reader;
  linux_os::UdevDiscovery discovery;
  linux_os::LinuxDeviceRegistry registry;
  linux_os::LinuxMultitouchFramework multitouch{reader, discovery};
  linux_os::LinuxHIDSystem hid{discovery, registry};
  std::unique_ptr<TapFeed> tapFeed;  // last: it stops before what it uses
};

InputDevices::InputDevices() : parts_(std::make_unique<Parts>()) {}

InputDevices::~InputDevices() {
  parts_->tapFeed.reset();
}

platform::MultitouchFramework& InputDevices::multitouch() {
  return parts_->multitouch;
}

platform::DeviceRegistry& InputDevices::registry() {
  return parts_->registry;
}

platform::HIDSystem& InputDevices::hid() {
  return parts_->hid;
}

void InputDevices::feedTap(linux_os::LinuxEventServices& services) {
  if (!parts_->tapFeed)
    parts_->tapFeed = std::make_unique<TapFeed>(parts_->reader, parts_->discovery, services);
}

}  // namespace tavrin::programs
