#include "Tavrin/gestures/ForceRecognizer.h"

#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {
namespace {

// The lift of the last finger still lists that finger, ended: it rests no more.
bool holdsOneTouch(const std::optional<TouchEvent>& touchEvent) {
  return touchEvent && touchEvent->touchCount == 1 && !touchEvent->gestureEnded;
}

struct At {
  platform::EventFlags flags;
  bool keepFlags;
  double x;
  double y;
  bool useCurrentLocation;
};

// At the pressure event's position with its flags; without an event record, at the pointer with
// the flags the source gives.
At positionOf(const platform::WindowEvent& event) {
  if (const platform::EventRecord* record = event.eventRecord()) {
    return {record->flags, false, record->location.x, record->location.y, false};
  }
  return {platform::EventFlags{}, true, 0, 0, true};
}

}  // namespace

void ForceRecognizer::setMostRecentTouchEvent(const TouchEvent& touchEvent) {
  bool fingerLifted = false;
  {
    std::lock_guard lock(mutex_);
    mostRecentTouchEvent_ = touchEvent;
    fingerLifted = touchEvent.gestureEnded && hitStage2_ && beginTouchEvent_ &&
                   beginTouchEvent_->deviceId == touchEvent.deviceId;
  }
  // The pressure event that would release the press may never come once the finger is off.
  if (fingerLifted) endPress();
}

std::optional<TouchEvent> ForceRecognizer::mostRecentTouchEvent() const {
  std::lock_guard lock(mutex_);
  return mostRecentTouchEvent_;
}

std::optional<TouchEvent> ForceRecognizer::beginTouchEvent() const {
  std::lock_guard lock(mutex_);
  return beginTouchEvent_;
}

bool ForceRecognizer::hitStage2() const {
  std::lock_guard lock(mutex_);
  return hitStage2_;
}

bool ForceRecognizer::processPressureEvent(const platform::WindowEvent& event) {
  Outcome outcome;
  Release release;
  {
    std::lock_guard lock(mutex_);
    const std::int64_t stage = event.stage();
    const PressureInput input = !holdsOneTouch(mostRecentTouchEvent_) ? PressureInput::notOneFinger
                                : stage == 2                          ? PressureInput::deepPress
                                : stage == 0 || stage == 1            ? PressureInput::lighterPress
                                                                      : PressureInput::noStage;
    release = release_;
    outcome = apply(input);
  }
  Clicker& clicker = Clicker::shared();
  const At at = positionOf(event);
  switch (outcome.post) {
    case Post::nothing:
      break;
    case Post::press: {
      // The press was recorded as owing a middle release; an `endPress` from another thread
      // meanwhile posts at worst a release too many, never leaves a press without one.
      Release owed = Release::none;
      if (clicker.pointsAtBrowserLink()) {
        owed = Release::commandLeft;
      } else if (clicker.postMiddleClick(ClickStage::down, at.flags, at.keepFlags, at.x, at.y,
                                         at.useCurrentLocation)) {
        owed = Release::middle;
      }
      std::lock_guard lock(mutex_);
      if (hitStage2_ && owed != Release::middle) release_ = owed;
      break;
    }
    case Post::release:
      if (release == Release::middle) {
        clicker.postMiddleClick(ClickStage::up, at.flags, at.keepFlags, at.x, at.y,
                                at.useCurrentLocation);
      } else if (release == Release::commandLeft) {
        std::lock_guard lock(mutex_);
        linkRelease_ =
            LinkRelease{event.deviceID(), at.keepFlags ? platform::EventFlags{} : at.flags};
        linkReleaseOwed_.store(true);
      }
      break;
  }
  return outcome.drop;
}

std::optional<platform::EventFlags> ForceRecognizer::takeLinkRelease(std::int64_t deviceId,
                                                                     platform::EventFlags flags) {
  if (!linkReleaseOwed_.load()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!linkRelease_ || linkRelease_->device != deviceId) return std::nullopt;
  const platform::EventFlags owed = linkRelease_->flags | flags | platform::EventFlags::command;
  linkRelease_.reset();
  linkReleaseOwed_.store(false);
  return owed;
}

void ForceRecognizer::forgetLinkRelease(std::int64_t deviceId) {
  if (!linkReleaseOwed_.load()) return;
  std::lock_guard lock(mutex_);
  if (!linkRelease_ || linkRelease_->device != deviceId) return;
  linkRelease_.reset();
  linkReleaseOwed_.store(false);
}

void ForceRecognizer::endPress() {
  bool owesMiddle = false;
  {
    std::lock_guard lock(mutex_);
    owesMiddle = hitStage2_ && release_ == Release::middle;
    hitStage2_ = false;
    release_ = Release::none;
    beginTouchEvent_.reset();
    // The touches stop reaching here too (the device went, the tap or the gestures are off): the
    // latest touch event would count fingers long lifted.
    mostRecentTouchEvent_.reset();
  }
  // Only a middle press is owed its release here: a command-release belongs to the tap's
  // thread, and nothing was pressed for it.
  if (owesMiddle) Clicker::shared().postMiddleClick(ClickStage::up, {}, true, 0, 0, true);
}

void ForceRecognizer::endPressOf(std::int64_t deviceId) {
  bool owesMiddle = false;
  {
    std::lock_guard lock(mutex_);
    if (mostRecentTouchEvent_ && mostRecentTouchEvent_->deviceId == deviceId) {
      mostRecentTouchEvent_.reset();
    }
    if (hitStage2_ && beginTouchEvent_ && beginTouchEvent_->deviceId == deviceId) {
      owesMiddle = release_ == Release::middle;
      hitStage2_ = false;
      release_ = Release::none;
      beginTouchEvent_.reset();
    }
  }
  if (owesMiddle) Clicker::shared().postMiddleClick(ClickStage::up, {}, true, 0, 0, true);
}

ForceRecognizer::Outcome ForceRecognizer::apply(PressureInput input) {
  switch (input) {
    case PressureInput::notOneFinger: {
      const Post post = hitStage2_ ? Post::release : Post::nothing;
      hitStage2_ = false;
      beginTouchEvent_.reset();
      return {post, false};
    }
    case PressureInput::deepPress:
      if (hitStage2_) return {Post::nothing, true};
      beginTouchEvent_ = mostRecentTouchEvent_;
      hitStage2_ = true;
      release_ = Release::middle;
      return {Post::press, true};
    case PressureInput::lighterPress: {
      const bool drop = holdsOneTouch(beginTouchEvent_);
      const Post post = drop && hitStage2_ ? Post::release : Post::nothing;
      hitStage2_ = false;
      beginTouchEvent_.reset();
      return {post, drop};
    }
    case PressureInput::noStage:
      return {Post::nothing, hitStage2_};
  }
  return {Post::nothing, false};
}

}  // namespace tavrin
