#pragma once

#include <cstdint>
#include <mutex>

struct libevdev;

namespace tavrin::linux_os {

// A pointing device as the tap sees it, handed over by the input thread that reads it: its
// description and current state (a libevdev handle that the reader keeps up to date before each
// frame reaches the tap), the grab of its event node, and the id its events carry. The grab has to
// be taken on the reader's own file: a grabbed device's events reach only the grabbing file.
class TappedDevice {
 public:
  virtual ~TappedDevice() = default;
  virtual libevdev& evdev() = 0;
  // Guards the handle's state: the reader holds it while it writes the handle, never while it
  // hands a frame on; whoever reads the state off the reader thread holds it for as long as what
  // it reads must be one frame. The reader's own reads take none.
  virtual std::mutex& stateMutex() = 0;
  // EVIOCGRAB on the reader's file; false when the kernel refuses (another program holds it).
  virtual bool setGrabbed(bool grabbed) = 0;
  virtual std::int64_t deviceId() const = 0;
};

}  // namespace tavrin::linux_os
