#include "Tavrin/gestures/ForceRecognizer.h"

#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {
namespace {

bool holdsOneTouch(const std::optional<TouchEvent>& touchEvent) {
  return touchEvent && touchEvent->touchCount == 1;
}

// At the pressure event's position with its flags; without an event record, at the pointer with
// the flags the source gives.
void postBrowserAware(ClickStage stage, const platform::WindowEvent& event) {
  Clicker& clicker = Clicker::shared();
  if (const platform::EventRecord* record = event.eventRecord()) {
    clicker.postMiddleClickBrowserAware(stage, record->flags, false, record->location.x,
                                        record->location.y, false);
  } else {
    clicker.postMiddleClickBrowserAware(stage, platform::EventFlags{}, true, 0, 0, true);
  }
}

}  // namespace

void ForceRecognizer::setMostRecentTouchEvent(const TouchEvent& touchEvent) {
  std::lock_guard lock(mutex_);
  mostRecentTouchEvent_ = touchEvent;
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
  {
    std::lock_guard lock(mutex_);
    const PressureInput input = !holdsOneTouch(mostRecentTouchEvent_) ? PressureInput::notOneFinger
                                : event.stage() == 2                  ? PressureInput::deepPress
                                                                      : PressureInput::lighterPress;
    outcome = apply(input);
  }
  switch (outcome.post) {
    case Post::nothing:
      break;
    case Post::middleDown:
      postBrowserAware(ClickStage::down, event);
      break;
    case Post::middleUp:
      postBrowserAware(ClickStage::up, event);
      break;
  }
  return outcome.drop;
}

ForceRecognizer::Outcome ForceRecognizer::apply(PressureInput input) {
  switch (input) {
    case PressureInput::notOneFinger: {
      const Post post = hitStage2_ ? Post::middleUp : Post::nothing;
      hitStage2_ = false;
      beginTouchEvent_.reset();
      return {post, false};
    }
    case PressureInput::deepPress:
      if (hitStage2_) return {Post::nothing, true};
      beginTouchEvent_ = mostRecentTouchEvent_;
      hitStage2_ = true;
      return {Post::middleDown, true};
    case PressureInput::lighterPress: {
      const bool drop = holdsOneTouch(beginTouchEvent_);
      const Post post = drop && hitStage2_ ? Post::middleUp : Post::nothing;
      hitStage2_ = false;
      beginTouchEvent_.reset();
      return {post, drop};
    }
  }
  return {Post::nothing, false};
}

}  // namespace tavrin
