/*
 * Builds synthetic middle and left mouse events and posts them at the HID tap. Both kinds of click
 * settle on a location and then go through post(), which makes the event from one private source.
 * A middle release can fall back on the last remembered position, which pointerMutex_ guards. Left
 * clicks read the pointer and derive a click count from the last press and release; those two
 * records have no lock, so the calls that touch them must stay on one thread.
 */
#include "Tavrin/synthesis/Clicker.h"

#include "Tavrin/synthesis/CursorUtil.h"

#include <atomic>
#include <mutex>

namespace tavrin {
namespace {

using platform::EventFlags;
using platform::EventType;
using platform::MouseButton;

// The release store in shared() pairs with its acquire load, so a thread that sees the pointer
// without taking the lock also sees a fully built object.
std::atomic<Clicker*> sharedInstance{nullptr};
std::mutex sharedMutex;  // guards making and dropping the shared instance

bool isListedBrowser(const std::optional<platform::RunningApplication>& front) {
  if (!front || !front->bundleIdentifier) return false;
  const std::string& id = *front->bundleIdentifier;
  return id == "org.mozilla.firefox" || id == "org.mozilla.firefoxdeveloperedition";
}

bool wantsPress(ClickStage stage) {
  return stage == ClickStage::down || stage == ClickStage::downUp;
}
bool wantsRelease(ClickStage stage) {
  return stage == ClickStage::up || stage == ClickStage::downUp;
}

}  // namespace

Clicker::Clicker(platform::Platform& platform)
    : events_(platform.eventServices()),
      notifications_(platform.notificationCenter()),
      workspace_(platform.workspace()),
      cursors_(platform.cursors()),
      clock_(platform.clock()),
      eventSource_(events_.CGEventSourceCreate(platform::kEventSourceStatePrivate)) {}

Clicker& Clicker::shared() {
  if (Clicker* instance = sharedInstance.load(std::memory_order_acquire)) return *instance;
  std::lock_guard lock(sharedMutex);
  // Another thread may have built the instance while this one waited; relaxed is enough because
  // the mutex already orders the two.
  if (Clicker* instance = sharedInstance.load(std::memory_order_relaxed)) return *instance;
  auto* instance = new Clicker(platform::currentPlatform());
  sharedInstance.store(instance, std::memory_order_release);
  return *instance;
}

void Clicker::resetForTesting() {
  std::lock_guard lock(sharedMutex);
  // References handed out by shared() dangle from here on. Deleting a null pointer is harmless, so
  // no instance needs to exist.
  delete sharedInstance.exchange(nullptr);
}

std::optional<platform::EventLocation> Clicker::readPointer() {
  const auto pointer = events_.currentPointerLocation(eventSource_);
  // A failed read leaves the remembered position alone, so it stays usable as the fallback for a
  // release.
  if (pointer) rememberPointer(*pointer);
  return pointer;
}

void Clicker::rememberPointer(platform::EventLocation location) {
  std::lock_guard lock(pointerMutex_);
  lastKnownPointer_ = location;
}

std::optional<platform::EventLocation> Clicker::lastKnownPointer() const {
  std::lock_guard lock(pointerMutex_);
  return lastKnownPointer_;
}

bool Clicker::postMiddleClick(ClickStage stage, EventFlags flags, bool keepFlags, double x,
                              double y, bool useCurrentLocation, std::int64_t device) {
  platform::EventLocation location{x, y};
  if (useCurrentLocation) {
    std::optional<platform::EventLocation> pointer = readPointer();
    if (!pointer && stage == ClickStage::up) pointer = lastKnownPointer();
    if (!pointer) return false;
    location = *pointer;
  } else {
    // Remembered so that a later release at the current location has somewhere to go if the
    // pointer is unreadable then.
    rememberPointer(location);
  }
  notifications_.post("middleClick", platform::NotificationObject::of(stage));
  if (wantsPress(stage)) {
    post(EventType::otherMouseDown, MouseButton::center, location, flags, keepFlags, std::nullopt,
         device);
  }
  if (wantsRelease(stage)) {
    post(EventType::otherMouseUp, MouseButton::center, location, flags, keepFlags, std::nullopt,
         device);
  }
  return true;
}

bool Clicker::pointsAtBrowserLink() const {
  return isListedBrowser(workspace_.frontmostApplication()) && CursorUtil::isPointingHand(cursors_);
}

void Clicker::postMiddleClickBrowserAware(ClickStage stage, EventFlags flags, bool keepFlags,
                                          double x, double y, bool useCurrentLocation) {
  if (!pointsAtBrowserLink()) {
    postMiddleClick(stage, flags, keepFlags, x, y, useCurrentLocation);
    return;
  }
  if (stage == ClickStage::up) {
    // x, y and useCurrentLocation play no part here, as postLeftClick reads the pointer itself.
    // keepFlags goes in as false because post() would otherwise skip the flags and lose the
    // command bit.
    postLeftClick(keepFlags ? EventFlags::command : flags | EventFlags::command, false,
                  ClickStage::up);
  }
}

void Clicker::restartLeftPress(EventFlags flags, std::int64_t device) {
  postLeftClick(flags, false, ClickStage::up, device);
  const auto pointer = readPointer();
  if (!pointer) return;
  // Recorded directly with count 1 rather than through postLeftClick, which could count on from
  // lastLeftUp_.
  lastLeftDown_ = LeftClickEvent{clock_.wallSeconds(), 1, *pointer};
  post(EventType::leftMouseDown, MouseButton::left, *pointer, flags, false, 1, device);
}

void Clicker::postLeftClick(EventFlags flags, bool keepFlags, ClickStage stage,
                            std::int64_t device) {
  const auto pointer = readPointer();
  if (!pointer) return;
  const platform::EventLocation p = *pointer;
  const double now = clock_.wallSeconds();
  if (wantsPress(stage)) {
    std::int64_t n = 1;
    // Whole clicks at one spot at 10.0 s and 11.0 s: the first release is stored with count 1, so
    // the second press gets 2. A different spot or a gap of 2 s or more starts at 1 again.
    if (lastLeftUp_ && isRecent(*lastLeftUp_, now) && lastLeftUp_->loc == p) {
      n = lastLeftUp_->clickNumber + 1;
    }
    lastLeftDown_ = LeftClickEvent{now, n, p};
    post(EventType::leftMouseDown, MouseButton::left, p, flags, keepFlags, n, device);
  }
  if (wantsRelease(stage)) {
    std::int64_t n = lastLeftDown_ ? lastLeftDown_->clickNumber : 1;
    // A release away from its press ends a drag, so it carries count 0 instead of the press's
    // count.
    if (lastLeftDown_ && !(lastLeftDown_->loc == p)) n = 0;
    if (stage == ClickStage::up && lastLeftDown_ && isRecent(*lastLeftDown_, now)) {
      lastLeftUp_.reset();
    } else {
      lastLeftUp_ = LeftClickEvent{now, n, p};
    }
    post(EventType::leftMouseUp, MouseButton::left, p, flags, keepFlags, n, device);
  }
}

void Clicker::post(EventType type, MouseButton button, platform::EventLocation location,
                   EventFlags flags, bool keepFlags, std::optional<std::int64_t> clickNumber,
                   std::int64_t device) {
  auto event = events_.CGEventCreateMouseEvent(eventSource_, type, location, button);
  if (!event) return;
  event->deviceId = device;
  if (!keepFlags) event->flags = flags;
  if (clickNumber)
    event->setIntegerValueField(platform::EventField::mouseEventClickState, *clickNumber);
  events_.CGEventPost(platform::EventTapLocation::hid, *event);
}

bool Clicker::isRecent(const LeftClickEvent& event, double now) const {
  return now - event.timestamp < kDoubleClickIntervalSeconds;
}

}  // namespace tavrin
