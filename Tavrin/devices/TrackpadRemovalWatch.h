#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Platform/Dispatch.h"
#include "Platform/HIDManager.h"

namespace tavrin {

// While trackpads are read from gesture events and no device listener runs, nothing else sees a
// trackpad go: what its touches armed or hold would wait for a lift that never comes. The watch
// follows HID removals only and names the gone device's multitouch ids (the built-in and the
// external form: a removal tells no kind), the ids its gesture events carry.
//
// Threads: made and destroyed on the main thread. The HID manager is made and dropped on the
// device queue, as the device listener's is; removals come on the HID run-loop worker and are
// handed to `trackpadGone` on the main queue.
class TrackpadRemovalWatch {
 public:
  using TrackpadGone = std::function<void(std::uint64_t deviceId)>;

  TrackpadRemovalWatch(platform::HIDSystem& hid, platform::Dispatch& dispatch,
                       platform::DispatchQueue& deviceQueue, TrackpadGone trackpadGone);
  ~TrackpadRemovalWatch();
  TrackpadRemovalWatch(const TrackpadRemovalWatch&) = delete;
  TrackpadRemovalWatch& operator=(const TrackpadRemovalWatch&) = delete;

 private:
  static void deviceRemoved(void* context, platform::HIDDeviceRef device);

  // What removals reach; it outlives the watch while work it queued is on its way.
  struct Shared : std::enable_shared_from_this<Shared> {
    Shared(platform::HIDSystem& hid, platform::Dispatch& dispatch, TrackpadGone trackpadGone)
        : hid(hid), dispatch(dispatch), trackpadGone(std::move(trackpadGone)) {}
    platform::HIDSystem& hid;
    platform::Dispatch& dispatch;
    TrackpadGone trackpadGone;
    std::mutex mutex;  // guards `alive`, held while a removal is handed on
    bool alive = true;
  };

  platform::DispatchQueue& deviceQueue_;
  const std::shared_ptr<Shared> shared_;
  std::unique_ptr<platform::HIDManager> hidManager_;  // made on the device queue
};

}  // namespace tavrin
