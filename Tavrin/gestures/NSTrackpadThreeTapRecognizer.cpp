#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"

#include "Platform/Platform.h"
#include "Tavrin/gestures/TapClick.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {
namespace {

bool someBegan(std::int64_t digest) {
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
}

NSTrackpadThreeTapRecognizer::~NSTrackpadThreeTapRecognizer() {
  notifications_.removeObserver(rightMouseDownToken_);
  notifications_.removeObserver(humanClickToken_);
}

bool NSTrackpadThreeTapRecognizer::isBeginPhase(std::int64_t phaseHex) {
  return phaseHex == 0x003 || phaseHex == 0x012 || phaseHex == 0x021;
}

bool NSTrackpadThreeTapRecognizer::touchWithPhase10x() const {
  std::lock_guard lock(mutex_);
  return touchWithPhase10x_;
}

std::optional<TapBeginRecord> NSTrackpadThreeTapRecognizer::beginEventWithRestingTouch() const {
  std::lock_guard lock(mutex_);
  return beginEventWithRestingTouch_;
}

std::optional<TapBeginRecord> NSTrackpadThreeTapRecognizer::beginEvent() const {
  std::lock_guard lock(mutex_);
  return beginEvent_;
}

void NSTrackpadThreeTapRecognizer::cancel() {
  std::lock_guard lock(mutex_);
  beginEventWithRestingTouch_.reset();
  beginEvent_.reset();
}

void NSTrackpadThreeTapRecognizer::processTouchEvent(const TouchEvent& e) {
  bool tapped;
  {
    std::lock_guard lock(mutex_);
    tapped = apply(e);
  }
  if (tapped) TapClick::post(e, events_);
}

bool NSTrackpadThreeTapRecognizer::apply(const TouchEvent& e) {
  const std::int64_t d = e.phaseHex;

  if (!touchWithPhase10x_) {
    touchWithPhase10x_ = (d & 0xFF0) == 0x100 && someBegan(d);
  } else if (e.gestureEnded) {
    touchWithPhase10x_ = false;
  }

  if (beginEventWithRestingTouch_) {
    if (e.gestureEnded || ((d & 0xFF) == 0x01 && (d & 0xF00) != 0)) {
      touchWithPhase10x_ = false;
      return finish(*beginEventWithRestingTouch_, e);
    }
    if (someBegan(d)) beginEventWithRestingTouch_.reset();
  }

  if (beginEvent_) {
    if (e.gestureEnded) return finish(*beginEvent_, e);
    if (e.touchCount >= 4) {
      beginEvent_.reset();
      return false;
    }
  }

  // The digest's nibbles carry past 15 touches, so the counts themselves decide.
  if ((d == 0x103 && e.touchCount == 4) ||
      (touchWithPhase10x_ && e.touchCount == 3 && (d == 0x021 || d == 0x012))) {
    const double began =
        beginEventWithRestingTouch_ ? beginEventWithRestingTouch_->timestamp : e.timestamp;
    beginEventWithRestingTouch_ = TapBeginRecord{touchesNotEnded(e.touches), began};
    return false;
  }

  if (e.touchCount == 3 && isBeginPhase(d)) {
    const double began = beginEvent_ ? beginEvent_->timestamp : e.timestamp;
    beginEvent_ = TapBeginRecord{e.touches, began};
  }
  return false;
}

bool NSTrackpadThreeTapRecognizer::finish(const TapBeginRecord& record, const TouchEvent& end) {
  const bool tapped = record.isTapEndedBy(end);
  beginEventWithRestingTouch_.reset();
  beginEvent_.reset();
  return tapped;
}

}  // namespace tavrin
