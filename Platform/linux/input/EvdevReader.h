#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/linux/input/EvdevBatchObserver.h"
#include "Platform/linux/input/EvdevDevice.h"
#include "Platform/linux/input/EventNodeOpener.h"

struct libevdev;

namespace tavrin::linux_os {

// The one thread that reads every open evdev device. It sleeps in epoll until a device has data
// or a command arrives (an eventfd wakes it; there is no timer), reads the kernel's events in
// blocks, keeping the device's libevdev handle in step with them as libevdev's own reading would
// (and through libevdev recovers from SYN_DROPPED by asking the kernel for its state), hands each
// SYN_REPORT batch of raw events to the batch observers, feeds the device's contact assembler and
// hands each frame to the device's frame handler and the frame observers. A device whose read fails
// with ENODEV (or that hangs up) is gone: its contacts end in one last frame, the observers hear
// `onDeviceGone` and it is closed.
//
// Devices and observers are changed through commands that run on the reader thread, so the
// thread's lists need no lock; the calls wait until their command ran (or run it directly when
// made on the reader thread itself). A steady frame allocates nothing.
class EvdevReader {
 public:
  // `openNode` opens the nodes asked for; by default the kernel's own open.
  explicit EvdevReader(EventNodeOpener openNode = openEventNodeDirectly);
  ~EvdevReader();  // stops the thread; devices still open are closed without a last frame
  EvdevReader(const EvdevReader&) = delete;
  EvdevReader& operator=(const EvdevReader&) = delete;

  // Opens the node (non-blocking, monotonic timestamps) and starts reading it; an already open
  // node gives the same device. Nullptr when it cannot be opened or is not an evdev node.
  std::shared_ptr<EvdevDevice> open(const std::string& devnode);
  // Stops reading the device: its contacts end in a last frame, `onDeviceGone`, closed.
  void close(const std::shared_ptr<EvdevDevice>& device);
  // The open, present devices.
  std::vector<std::shared_ptr<EvdevDevice>> devices();
  // A duplicate (close-on-exec) of the descriptor the reader holds open on the node, for looking
  // at the device without opening it again; -1 when it holds none. Any thread, without waiting
  // for the reader thread.
  int duplicateOf(const std::string& devnode);

  void addBatchObserver(EvdevBatchObserver* observer);
  void removeBatchObserver(EvdevBatchObserver* observer);
  void addFrameObserver(EvdevFrameObserver* observer);
  void removeFrameObserver(EvdevFrameObserver* observer);

  // Runs the task on the reader thread and waits for it.
  void runOnReaderThread(const std::function<void()>& task);
  bool onReaderThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();
  void wake();
  // Runs the queued commands; false when the reader is stopping.
  bool runCommands();
  void readDevice(EvdevDevice& device);
  // After a SYN_DROPPED: libevdev asks the kernel for the device's state and gives the events
  // that bring the reader's view there.
  void resync(EvdevDevice& device, const input_event& dropped);
  void handleEvent(EvdevDevice& device, const input_event& event);
  void retire(EvdevDevice& device);
  void deliverFrame(EvdevDevice& device);

  const EventNodeOpener openNode_;
  int epoll_ = -1;
  int wakeFd_ = -1;
  std::mutex commandMutex_;  // guards commands_ and stopping_
  std::vector<std::function<void()>> commands_;
  bool stopping_ = false;

  std::mutex heldMutex_;  // guards heldNodes_
  // The nodes of `devices_` and their descriptors, for `duplicateOf`.
  std::vector<std::pair<std::string, int>> heldNodes_;

  // The reader thread's own.
  std::vector<std::shared_ptr<EvdevDevice>> devices_;
  // Retired in this round of events and kept until it ends: its pointer may still be in use,
  // and no device made meanwhile can take its address.
  std::vector<std::shared_ptr<EvdevDevice>> retiredThisRound_;
  std::vector<EvdevBatchObserver*> batchObservers_;
  std::vector<EvdevFrameObserver*> frameObservers_;
  std::int32_t nextPathIndexBase_ = 1 << 17;
  std::array<input_event, 256> readBuffer_{};  // as much as libevdev would read at once

  std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace tavrin::linux_os
