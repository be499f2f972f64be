/*
 * Follows one begin record per device from the landing of three or four fingers to their lift, and
 * posts a middle click when the record passes `isTapEndedBy`. `processTouchEvent` first consults
 * the atomic `recordsHeld_` to skip frames that cannot matter, then lets `apply` change the record
 * under the lock. The counter mirrors the slots, so code that fills or empties a record must call
 * `countRecords` before it releases the lock.
 */
#include "Tavrin/gestures/TapRecognizer.h"

#include <algorithm>

#include "Platform/Platform.h"
#include "Tavrin/gestures/TapClick.h"

namespace tavrin {
namespace {

// Exactly the configured number of touches, none ended, at least one began in this frame.
platform::InlineVector<std::int64_t, 4> beginPhasesFor(bool fourFingers) {
  // Nibbles from the right count new, in-contact and ended touches: 0x013 is three landing beside
  // one in contact, four in all.
  if (fourFingers) return {0x004, 0x013, 0x022, 0x031};
  return {0x003, 0x012, 0x021};
}

}  // namespace

TapRecognizer::TapRecognizer(bool fourFingers)
    : matchingTouchCount_(fourFingers ? 4 : 3),
      beginPhases_(beginPhasesFor(fourFingers)),
      notifications_(platform::currentPlatform().notificationCenter()),
      events_(platform::currentPlatform().eventServices()) {
  rightMouseDownToken_ = notifications_.addObserver(
      "rightMouseDown", [this](const platform::Notification&) { cancel(); });
  humanClickToken_ = notifications_.addObserver(
      "humanClickDownUp", [this](const platform::Notification&) { cancel(); });
  // The gesture settings changed: a tap in progress may have gone unfed since it began.
  configToken_ = notifications_.addObserver("gestureConfigUpdated",
                                            [this](const platform::Notification&) { forgetAll(); });
}

TapRecognizer::~TapRecognizer() {
  notifications_.removeObserver(rightMouseDownToken_);
  notifications_.removeObserver(humanClickToken_);
  notifications_.removeObserver(configToken_);
}

bool TapRecognizer::isBeginPhase(std::int64_t phaseHex) const {
  return std::find(beginPhases_.begin(), beginPhases_.end(), phaseHex) != beginPhases_.end();
}

std::optional<TapBeginRecord> TapRecognizer::beginEvent() const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    // The first record in slot order, not necessarily the one begun first.
    if (slot.record) return slot.record;
  }
  return std::nullopt;
}

std::optional<TapBeginRecord> TapRecognizer::beginEvent(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.record && slot.deviceId == deviceId) return slot.record;
  }
  return std::nullopt;
}

void TapRecognizer::cancel() {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) slot.record.reset();
  countRecords();
}

void TapRecognizer::forgetAll() {
  // The record is the only state a device has here, so cancelling and forgetting come to the same.
  cancel();
}

void TapRecognizer::forgetDevice(std::int64_t deviceId) {
  std::lock_guard lock(mutex_);
  if (Slot* slot = slotOf(deviceId, false)) slot->record.reset();
  countRecords();
}

// Recounts the slots instead of adjusting a number, so it stays right when a record is replaced or
// was already empty.
void TapRecognizer::countRecords() {
  int held = 0;
  for (const Slot& slot : slots_) held += slot.record ? 1 : 0;
  recordsHeld_.store(held, std::memory_order_release);
}

// Reads only members that are const after construction, which lets the frame path call it before
// taking the lock.
bool TapRecognizer::startsTap(const TouchEvent& e) const {
  // The digest's nibbles carry past 15 touches, so the count itself decides.
  return e.touchCount == matchingTouchCount_ && isBeginPhase(e.phaseHex);
}

TapRecognizer::Slot* TapRecognizer::slotOf(std::int64_t deviceId, bool make) {
  Slot* free = nullptr;
  Slot* oldest = nullptr;
  for (Slot& slot : slots_) {
    if (slot.record && slot.deviceId == deviceId) return &slot;
    if (!slot.record) {
      if (free == nullptr) free = &slot;
    } else if (oldest == nullptr || slot.record->timestamp < oldest->record->timestamp) {
      oldest = &slot;
    }
  }
  if (!make) return nullptr;
  // With four records held, the one with the smallest timestamp is dropped without a click; on
  // equal times the earlier slot goes.
  Slot* taken = free != nullptr ? free : oldest;
  taken->deviceId = deviceId;
  taken->record.reset();
  return taken;
}

[[gnu::hot]] void TapRecognizer::processTouchEvent(const TouchEvent& e) {
  // Most frames find no tap under way on any device and cannot start one: nothing to read or
  // change, so no lock either.
  if (recordsHeld_.load(std::memory_order_acquire) == 0 && !startsTap(e)) return;
  bool tapped;
  {
    std::lock_guard lock(mutex_);
    Slot* slot = slotOf(e.deviceId, false);
    if (slot != nullptr) {
      tapped = apply(e, slot->record);
      // A record that was kept or had its touches replaced leaves the count as it was.
      if (!slot->record) countRecords();
    } else {
      std::optional<TapBeginRecord> started;
      tapped = apply(e, started);
      if (started) {
        // Only a record that really started takes a slot, so an idle device's frame cannot push
        // out another device's tap.
        slotOf(e.deviceId, true)->record = started;
        countRecords();
      }
    }
  }
  if (tapped) TapClick::post(e, events_);
}

bool TapRecognizer::apply(const TouchEvent& e, std::optional<TapBeginRecord>& beginEvent) {
  if (beginEvent) {
    if (e.gestureEnded) {
      // Judged before the reset, which destroys the touches and time it compares.
      const bool tapped = beginEvent->isTapEndedBy(e);
      beginEvent.reset();
      return tapped;
    }
    // Only a surplus cancels. A count below the configured one passes through, so fingers may lift
    // over several frames before `gestureEnded`.
    if (e.touchCount > matchingTouchCount_) {
      beginEvent.reset();
      return false;
    }
  }
  if (startsTap(e)) {
    if (beginEvent) {
      // The time stays that of the first landing: begun at 2.00 s and refreshed at 2.20 s, a lift
      // at 2.40 s is 0.40 s long and no tap.
      beginEvent->touches = e.touches;
    } else {
      beginEvent = TapBeginRecord{e.touches, e.timestamp};
    }
  }
  return false;
}

}  // namespace tavrin
