/*
 * Turns a three-finger tap seen in gesture-event touches into a middle click, by keeping a small
 * state per device and judging it when the fingers lift. A frame enters through
 * `processTouchEvent`, which finds the device's slot by `slotOf`, lets `apply` move the state on,
 * and posts the click through `TapClick`. `apply` hands a finished record to `finish`, where
 * `TapBeginRecord` decides between tap and no tap. Slots are not released explicitly: one whose
 * `Tap` is back to idle counts as free, whatever device id it still carries.
 */
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"

#include "Platform/Platform.h"
#include "Tavrin/gestures/TapClick.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {
namespace {

bool someBegan(std::int64_t digest) {
  // The digest's lowest nibble counts the touches new in this frame, the next those in contact,
  // the third those that ended: 0x103 gives 3 here, 0x130 gives 0.
  return (digest & 0xF) != 0;
}

// The touches of the landing tap: those of the frame that did not just end.
TouchSet touchesNotEnded(const TouchSet& touches) {
  TouchSet kept;
  for (const Touch& touch : touches) {
    if (touch.phase != TouchPhase::ended) kept.insert(touch);
  }
  return kept;
}

}  // namespace

NSTrackpadThreeTapRecognizer::NSTrackpadThreeTapRecognizer()
    : notifications_(platform::currentPlatform().notificationCenter()),
      events_(platform::currentPlatform().eventServices()) {
  rightMouseDownToken_ = notifications_.addObserver(
      "rightMouseDown", [this](const platform::Notification&) { cancel(); });
  humanClickToken_ = notifications_.addObserver(
      "humanClickDownUp", [this](const platform::Notification&) { cancel(); });
  // The gesture settings changed: a tap in progress may have gone unfed since it began.
  configToken_ = notifications_.addObserver("gestureConfigUpdated",
                                            [this](const platform::Notification&) { forgetAll(); });
}

NSTrackpadThreeTapRecognizer::~NSTrackpadThreeTapRecognizer() {
  // The callbacks captured `this`, so they must be unregistered before the members they use are
  // destroyed.
  notifications_.removeObserver(rightMouseDownToken_);
  notifications_.removeObserver(humanClickToken_);
  notifications_.removeObserver(configToken_);
}

bool NSTrackpadThreeTapRecognizer::isBeginPhase(std::int64_t phaseHex) {
  // Three touches, none ended, at least one new: 0x012 is two landing beside one already in
  // contact.
  return phaseHex == 0x003 || phaseHex == 0x012 || phaseHex == 0x021;
}

double NSTrackpadThreeTapRecognizer::Tap::began() const {
  if (beginEvent) return beginEvent->timestamp;
  if (beginEventWithRestingTouch) return beginEventWithRestingTouch->timestamp;
  // A slot holding only the flag has no time and counts as begun at 0, so `slotOf` gives it up
  // before one with a positive timestamp.
  return 0;
}

const NSTrackpadThreeTapRecognizer::Slot* NSTrackpadThreeTapRecognizer::firstBusy() const {
  for (const Slot& slot : slots_) {
    if (!slot.tap.idle()) return &slot;
  }
  return nullptr;
}

bool NSTrackpadThreeTapRecognizer::touchWithPhase10x() const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.tap.touchWithPhase10x) return true;
  }
  return false;
}

std::optional<TapBeginRecord> NSTrackpadThreeTapRecognizer::beginEventWithRestingTouch() const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.tap.beginEventWithRestingTouch) return slot.tap.beginEventWithRestingTouch;
  }
  return std::nullopt;
}

std::optional<TapBeginRecord> NSTrackpadThreeTapRecognizer::beginEvent() const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.tap.beginEvent) return slot.tap.beginEvent;
  }
  return std::nullopt;
}

std::optional<TapBeginRecord> NSTrackpadThreeTapRecognizer::beginEvent(
    std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (!slot.tap.idle() && slot.deviceId == deviceId) return slot.tap.beginEvent;
  }
  return std::nullopt;
}

// Unlike `forgetAll`, this keeps `touchWithPhase10x`, so a slot with the flag set stays busy and
// its gesture can still record a later landing.
void NSTrackpadThreeTapRecognizer::cancel() {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) {
    slot.tap.beginEventWithRestingTouch.reset();
    slot.tap.beginEvent.reset();
  }
}

void NSTrackpadThreeTapRecognizer::forgetAll() {
  std::lock_guard lock(mutex_);
  for (Slot& slot : slots_) slot.tap = Tap{};
}

void NSTrackpadThreeTapRecognizer::forgetDevice(std::int64_t deviceId) {
  std::lock_guard lock(mutex_);
  if (Slot* slot = slotOf(deviceId, false)) slot->tap = Tap{};
}

[[gnu::hot]] NSTrackpadThreeTapRecognizer::Slot* NSTrackpadThreeTapRecognizer::slotOf(
    std::int64_t deviceId, bool make) {
  Slot* idle = nullptr;
  Slot* oldest = nullptr;
  for (Slot& slot : slots_) {
    if (!slot.tap.idle() && slot.deviceId == deviceId) return &slot;
    if (slot.tap.idle()) {
      if (idle == nullptr) idle = &slot;
    } else if (oldest == nullptr || slot.tap.began() < oldest->tap.began()) {
      oldest = &slot;
    }
  }
  if (!make) return nullptr;
  // Never null: a slot is either idle or a candidate for `oldest`. When all four are busy, the
  // oldest tap is lost without a click.
  Slot* taken = idle != nullptr ? idle : oldest;
  taken->deviceId = deviceId;
  taken->tap = Tap{};
  return taken;
}

[[gnu::hot]] void NSTrackpadThreeTapRecognizer::processTouchEvent(const TouchEvent& e) {
  bool tapped;
  {
    std::lock_guard lock(mutex_);
    if (Slot* slot = slotOf(e.deviceId, false)) {
      tapped = apply(e, slot->tap);
    } else {
      // Idle on entry and left idle: constructing a fresh one for every frame of a device
      // without a slot costs more than the transition.
      tapped = apply(e, idleTap_);
      if (!idleTap_.idle()) {
        slotOf(e.deviceId, true)->tap = idleTap_;
        // Must be idle again before the next frame, or another device without a slot would inherit
        // this tap.
        idleTap_ = Tap{};
      }
    }
  }
  if (tapped) TapClick::post(e, events_);
}

[[gnu::hot]] bool NSTrackpadThreeTapRecognizer::apply(const TouchEvent& e, Tap& tap) {
  const std::int64_t d = e.phaseHex;

  if (!tap.touchWithPhase10x) {
    tap.touchWithPhase10x = (d & 0xFF0) == 0x100 && someBegan(d);
  } else if (e.gestureEnded) {
    tap.touchWithPhase10x = false;
  }

  if (tap.beginEventWithRestingTouch) {
    // Besides the gesture's end, a frame such as 0x301 finishes the tap: three touches ended while
    // one new touch landed and none stayed in contact.
    if (e.gestureEnded || ((d & 0xFF) == 0x01 && (d & 0xF00) != 0)) {
      // The step above clears the flag only on `gestureEnded`, which a finish by 0x301 need not
      // have.
      tap.touchWithPhase10x = false;
      return finish(*tap.beginEventWithRestingTouch, e, tap);
    }
    // Another landing makes the recorded touches out of date. The flag survives, so a 0x021 or
    // 0x012 frame can record the new set below.
    if (someBegan(d)) tap.beginEventWithRestingTouch.reset();
  }

  if (tap.beginEvent) {
    if (e.gestureEnded) return finish(*tap.beginEvent, e, tap);
    if (e.touchCount >= 4) {
      tap.beginEvent.reset();
      return false;
    }
  }

  // The digest's nibbles carry past 15 touches, so the counts themselves decide.
  if ((d == 0x103 && e.touchCount == 4) ||
      (tap.touchWithPhase10x && e.touchCount == 3 && (d == 0x021 || d == 0x012))) {
    const double began =
        tap.beginEventWithRestingTouch ? tap.beginEventWithRestingTouch->timestamp : e.timestamp;
    // Of the four touches in a 0x103 frame, the lifted resting finger is left out and the three
    // new ones are kept for the travel check.
    tap.beginEventWithRestingTouch = TapBeginRecord{touchesNotEnded(e.touches), began};
    return false;
  }

  if (e.touchCount == 3 && isBeginPhase(d)) {
    // A re-landing does not restart the clock: begun at 1.00 s and refreshed by 0x021 at 1.10 s,
    // the tap must still end before 1.35 s.
    const double began = tap.beginEvent ? tap.beginEvent->timestamp : e.timestamp;
    tap.beginEvent = TapBeginRecord{e.touches, began};
  }
  return false;
}

bool NSTrackpadThreeTapRecognizer::finish(const TapBeginRecord& record, const TouchEvent& end,
                                          Tap& tap) {
  // Judged before the resets, because `record` refers into one of the two optionals emptied next.
  const bool tapped = record.isTapEndedBy(end);
  tap.beginEventWithRestingTouch.reset();
  tap.beginEvent.reset();
  return tapped;
}

}  // namespace tavrin
