#include "Tavrin/gestures/TapRecognizer.h"

#include <algorithm>

#include "Platform/Platform.h"
#include "Tavrin/gestures/TapClick.h"

namespace tavrin {
namespace {

// Exactly the configured number of touches, none ended, at least one began in this frame.
platform::InlineVector<std::int64_t, 4> beginPhasesFor(bool fourFingers) {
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
}

TapRecognizer::~TapRecognizer() {
  notifications_.removeObserver(rightMouseDownToken_);
  notifications_.removeObserver(humanClickToken_);
}

bool TapRecognizer::isBeginPhase(std::int64_t phaseHex) const {
  return std::find(beginPhases_.begin(), beginPhases_.end(), phaseHex) != beginPhases_.end();
}

std::optional<TapBeginRecord> TapRecognizer::beginEvent() const {
  std::lock_guard lock(mutex_);
  return beginEvent_;
}

void TapRecognizer::cancel() {
  std::lock_guard lock(mutex_);
  beginEvent_.reset();
}

void TapRecognizer::processTouchEvent(const TouchEvent& e) {
  bool tapped;
  {
    std::lock_guard lock(mutex_);
    tapped = apply(e);
  }
  if (tapped) TapClick::post(e, events_);
}

bool TapRecognizer::apply(const TouchEvent& e) {
  if (beginEvent_) {
    if (e.gestureEnded) {
      const bool tapped = beginEvent_->isTapEndedBy(e);
      beginEvent_.reset();
      return tapped;
    }
    if (e.touchCount > matchingTouchCount_) {
      beginEvent_.reset();
      return false;
    }
  }
  if (isBeginPhase(e.phaseHex)) {
    if (beginEvent_) {
      beginEvent_->touches = e.touches;
    } else {
      beginEvent_ = TapBeginRecord{e.touches, e.timestamp};
    }
  }
  return false;
}

}  // namespace tavrin
