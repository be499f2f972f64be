#pragma once

#include <linux/input.h>

#include <memory>
#include <span>
#include <vector>

#include "Platform/linux/input/EvdevBatchObserver.h"
#include "Platform/linux/input/EvdevDevice.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/input/TappedDevice.h"

namespace tavrin::linux_os {

// Hands the reader's touch devices (touchpads and multi-touch mice, never the program's own
// virtual devices) to the event services, and each of their SYN_REPORT batches after them: the
// tap lives on the reader's thread because a grabbed device's events reach only the reader's
// file. The events of a device carry its multitouch id, so that its clicks meet its contact
// frames in the recognizers. A device opened later is handed over with its first batch (or at
// once through `handOver`); one that goes is taken back before the reader closes it.
//
// Everything but the constructor and destructor runs on the reader thread; those two run their
// work there and wait.
class EvdevTapBridge : public EvdevBatchObserver {
 public:
  EvdevTapBridge(EvdevReader& reader, LinuxEventServices& services);
  ~EvdevTapBridge() override;  // every device taken back
  EvdevTapBridge(const EvdevTapBridge&) = delete;
  EvdevTapBridge& operator=(const EvdevTapBridge&) = delete;

  // Hands a device over now (it is grabbed as soon as it is idle), without waiting for a batch.
  void handOver(const std::shared_ptr<EvdevDevice>& device);

  void onBatch(EvdevDevice& device, std::span<const input_event> events) override;
  void onDeviceGone(EvdevDevice& device) override;

 private:
  class Handle : public TappedDevice {
   public:
    explicit Handle(EvdevDevice& device) : device_(device) {}
    libevdev& evdev() override { return *device_.handle(); }
    std::mutex& stateMutex() override { return device_.stateMutex(); }
    bool setGrabbed(bool grabbed) override { return device_.grab(grabbed); }
    [[gnu::hot]] std::int64_t deviceId() const override {
      return static_cast<std::int64_t>(device_.multitouchId());
    }
    EvdevDevice& device() { return device_; }

   private:
    EvdevDevice& device_;
  };

  Handle* handleOf(EvdevDevice& device, bool handOverIfNew);

  EvdevReader& reader_;
  LinuxEventServices& services_;
  std::vector<std::unique_ptr<Handle>> handles_;  // the reader thread's
};

}  // namespace tavrin::linux_os
