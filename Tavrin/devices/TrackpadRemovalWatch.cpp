/*
 * Listens for HID removals and reports those with a numeric location to `trackpadGone`, as two
 * possible multitouch ids. A removal reaches `deviceRemoved` on the run-loop worker, has its ids
 * worked out there and crosses to the main queue for the callback. Each of these steps checks
 * `alive` under the mutex of `Shared` before its work, so clearing the flag in the destructor
 * stops whatever is still queued.
 */
#include "Tavrin/devices/TrackpadRemovalWatch.h"

#include <utility>
#include <variant>

#include "Tavrin/touch/Device.h"
#include "Tavrin/touch/DeviceType.h"

namespace tavrin {

TrackpadRemovalWatch::TrackpadRemovalWatch(platform::HIDSystem& hid, platform::Dispatch& dispatch,
                                           platform::DispatchQueue& deviceQueue,
                                           TrackpadGone trackpadGone)
    : deviceQueue_(deviceQueue),
      shared_(std::make_shared<Shared>(hid, dispatch, std::move(trackpadGone))) {
  deviceQueue_.sync([this] {
    hidManager_ = shared_->hid.IOHIDManagerCreate();
    hidManager_->IOHIDManagerSetDeviceMatching({{"DeviceUsagePage", 1}, {"DeviceUsage", 2}});
    hidManager_->IOHIDManagerRegisterDeviceRemovalCallback(&TrackpadRemovalWatch::deviceRemoved,
                                                           shared_.get());
    hidManager_->IOHIDManagerOpen();  // a manager that cannot open reports nothing
    platform::HIDManager* manager = hidManager_.get();
    // The worker may get to this after the watch is gone. The copied `shared` keeps the flag
    // readable, and the raw `manager` is touched only while `alive` holds.
    shared_->hid.runOnRunLoopWorker([manager, shared = shared_] {
      std::lock_guard lock(shared->mutex);
      if (shared->alive) manager->IOHIDManagerScheduleWithCurrentRunLoop();
    });
  });
}

TrackpadRemovalWatch::~TrackpadRemovalWatch() {
  {
    // The lock is let go before the manager is dropped: a removal waiting for this mutex could not
    // finish while the reset waits for it.
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
  }
  // Waits for a removal on its way; none comes after.
  deviceQueue_.sync([this] { hidManager_.reset(); });
}

void TrackpadRemovalWatch::deviceRemoved(void* context, platform::HIDDeviceRef device) {
  if (context == nullptr) return;
  Shared& shared = *static_cast<Shared*>(context);
  std::lock_guard lock(shared.mutex);
  if (!shared.alive) return;
  const auto value = shared.hid.IOHIDDeviceGetProperty(device, "LocationID");
  const auto* location = value ? std::get_if<std::int64_t>(&*value) : nullptr;
  if (location == nullptr) return;
  // The registry's numbers are signed; the location is the same 64 bits read unsigned.
  const auto locationId = static_cast<std::uint64_t>(*location);
  const std::uint64_t builtIn = multitouchIdForLocation(locationId, DeviceType::internalTrackpad2);
  const std::uint64_t external = multitouchIdForLocation(locationId, DeviceType::magicTrackpad2);
  shared.dispatch.mainQueue().async([keep = shared.shared_from_this(), builtIn, external] {
    std::lock_guard lock(keep->mutex);
    if (!keep->alive) return;
    // Called with the mutex held, so the callback must not destroy the watch: the destructor takes
    // the same mutex.
    keep->trackpadGone(builtIn);
    keep->trackpadGone(external);
  });
}

}  // namespace tavrin
