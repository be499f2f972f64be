#pragma once

#include <linux/input.h>

#include <span>

namespace tavrin::linux_os {

class EvdevDevice;

// Sees every device's raw events on the reader thread, one batch per SYN_REPORT, before the
// contacts of that frame are delivered. A grabbed device's events reach only the grabbing file
// descriptor, which is the reader's: whoever re-emits them (a uinput clone) does it from here.
// Calls come on the reader thread only, so an observer needs no lock for its own per-device
// state; it must not block.
class EvdevBatchObserver {
 public:
  virtual ~EvdevBatchObserver() = default;
  // The events of one batch in kernel order, the closing SYN_REPORT included; never a
  // SYN_DROPPED. After `onDropped`, the next batches bring the device to the kernel's state
  // (libevdev's sync events) and look like ordinary ones.
  virtual void onBatch(EvdevDevice& device, std::span<const input_event> events) = 0;
  // The kernel dropped events of this device: the partial batch read so far is gone.
  virtual void onDropped(EvdevDevice& /*device*/) {}
  // The device is gone (unplugged, or removed from the reader); the last call for it.
  virtual void onDeviceGone(EvdevDevice& /*device*/) {}
};

}  // namespace tavrin::linux_os
