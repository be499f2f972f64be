#include "Tavrin/gestures/ClickRecognizer.h"

#include <algorithm>

#include "Platform/Platform.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using platform::EventType;
using platform::WindowEvent;

// A release this soon after its press is the mechanism bouncing, not a click.
constexpr double kBounceSeconds = 0.01;

enum class MouseInput { leftPress, leftRelease, rightPress, rightRelease, other };

MouseInput classify(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
      return MouseInput::leftPress;
    case EventType::leftMouseUp:
      return MouseInput::leftRelease;
    case EventType::rightMouseDown:
      return MouseInput::rightPress;
    case EventType::rightMouseUp:
      return MouseInput::rightRelease;
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
    case EventType::gesture:
    case EventType::pressure:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return MouseInput::other;
  }
  return MouseInput::other;  // a type number the enumeration does not name
}

}  // namespace

ClickRecognizer::ClickRecognizer()
    : ClickRecognizer(SettingsCatalogue::shared(), Clicker::shared(),
                      platform::currentPlatform().notificationCenter()) {}

ClickRecognizer::ClickRecognizer(SettingsCatalogue& settings, Clicker& clicker,
                                 platform::NotificationCenter& notifications)
    : settings_(settings), clicker_(clicker), notifications_(notifications) {}

ClickState ClickRecognizer::clickState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ClickRecognizer::isDownClicked(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return downClickedDevices_.contains(deviceId);
}

ClickRecognizer::Options ClickRecognizer::readOptions() const {
  return Options{
      .rightClickBlock = settings_.rightClickBlock.effective(),
      .mutate = settings_.mutateClickEvents.effective(),
      .noClickSync = settings_.noClickSync.enabled(),
      .strictModifierMiddle = settings_.strictModifierMiddle.effective(),
      .modifierMiddle = settings_.modifierMiddle.value(),
  };
}

bool ClickRecognizer::processMouseEvent(EventType type, WindowEvent& event) {
  const MouseInput input = classify(type);
  if (input == MouseInput::other) return false;
  if (const platform::EventRecord* record = event.eventRecord()) {
    clicker_.notePointer(record->location);
  }
  const Options options = readOptions();
  Plan plan;
  {
    std::lock_guard lock(mutex_);
    ClickState next = state_;
    switch (input) {
      case MouseInput::leftPress:
        plan = decidePress(true, event, options, next);
        break;
      case MouseInput::leftRelease:
        plan = decideRelease(event, options, next);
        break;
      case MouseInput::rightPress:
      case MouseInput::rightRelease:
        if (!options.rightClickBlock) {
          next = ClickState{};
          downClickedDevices_.erase(event.deviceID());
        } else if (input == MouseInput::rightPress) {
          plan = decidePress(false, event, options, next);
        } else {
          plan = decideRelease(event, options, next);
        }
        break;
      case MouseInput::other:
        break;
    }
    state_ = next;
  }
  carryOut(plan, event);
  return plan.drop;
}

namespace {

// The plain synthesis: the physical event's flags at its position; without an event record,
// the flags the source gives at the pointer.
template <class Plan>
Plan synthesize(ClickStage stage, const WindowEvent& event, bool drop) {
  Plan plan;
  plan.action = Plan::Action::synthesizeMiddle;
  plan.stage = stage;
  const platform::EventRecord* record = event.eventRecord();
  plan.flags = record != nullptr ? record->flags : EventFlags{};
  plan.keepFlags = record == nullptr;
  plan.drop = drop;
  return plan;
}

template <class Plan>
Plan changeInPlace(ClickStage stage, std::optional<EventFlags> newFlags = std::nullopt) {
  Plan plan;
  plan.action = Plan::Action::changeInPlace;
  plan.stage = stage;
  plan.newFlags = newFlags;
  return plan;
}

template <class Plan>
Plan dropOnly() {
  Plan plan;
  plan.drop = true;
  return plan;
}

}  // namespace

ClickRecognizer::Plan ClickRecognizer::decidePress(bool leftPress, const WindowEvent& event,
                                                   const Options& options, ClickState& next) {
  const ClickState s = next;
  const double t = event.timestamp();
  const std::int64_t device = event.deviceID();

  if (leftPress && options.modifierMiddle >= 1) {
    const EventFlags mask(static_cast<std::uint64_t>(options.modifierMiddle));
    const EventFlags held = event.modifierFlags() & EventFlags::deviceIndependentMask;
    const bool strict = options.strictModifierMiddle;
    const bool applies = strict ? held == mask : held.contains(mask);
    if (applies) {
      const EventFlags use = strict ? EventFlags{} : event.modifierFlags() & ~mask;
      downClickedDevices_.insert(device);
      Plan plan;
      if (options.mutate) {
        plan = changeInPlace<Plan>(ClickStage::down, use);
      } else {
        plan = synthesize<Plan>(ClickStage::down, event, true);
        plan.flags = use;
        plan.keepFlags = strict;
      }
      next.mouseDownTimeStamp = t;
      next.stopNextMouseUp = true;
      return plan;
    }
  }

  if (s.stopNextMouseDown) {
    Plan plan;
    if (options.noClickSync) {
      plan = dropOnly<Plan>();  // the whole middle click follows at the release
    } else if (s.disregardMiddle || !s.gestureEngaged) {
      plan = dropOnly<Plan>();
    } else {
      downClickedDevices_.insert(device);
      plan = options.mutate ? changeInPlace<Plan>(ClickStage::down)
                            : synthesize<Plan>(ClickStage::down, event, true);
    }
    next.mouseDownTimeStamp = t;
    next.stopNextMouseUp = true;
    return plan;
  }

  if (s.disregardMiddle) {
    // A press away from the gesture ends the held pan press first.
    next.disregardMiddle = false;
    next.mouseDownTimeStamp = t;
    return synthesize<Plan>(ClickStage::up, event, false);
  }

  next.mouseDownTimeStamp = t;
  return Plan{};
}

ClickRecognizer::Plan ClickRecognizer::decideRelease(const WindowEvent& event,
                                                     const Options& options, ClickState& next) {
  const ClickState s = next;
  const bool wasStopped = s.stopNextMouseUp;
  const std::int64_t device = event.deviceID();
  next.stopNextMouseUp = false;

  if (s.disregardMiddle) {
    // Pan mode: the middle press stays held until the fingers lift.
    downClickedDevices_.erase(device);
    const platform::EventRecord* record = event.eventRecord();
    next.upFlags = record != nullptr ? std::optional<EventFlags>(record->flags) : std::nullopt;
    Plan plan;
    plan.drop = wasStopped;
    return plan;
  }
  if (downClickedDevices_.erase(device)) {
    // The press became a middle press: its release is a middle release whatever the fingers do.
    return options.mutate ? changeInPlace<Plan>(ClickStage::up)
                          : synthesize<Plan>(ClickStage::up, event, wasStopped);
  }
  if (!wasStopped) return Plan{};
  if (!s.gestureEngaged) {
    // The press was swallowed and the fingers left before the release: give the click back.
    Plan plan;
    plan.action = Plan::Action::giveBackLeftClick;
    plan.drop = true;
    return plan;
  }
  if (s.mouseDownTimeStamp && event.timestamp() - *s.mouseDownTimeStamp < kBounceSeconds) {
    return dropOnly<Plan>();
  }
  if (options.mutate && !options.noClickSync) return changeInPlace<Plan>(ClickStage::up);
  return synthesize<Plan>(options.noClickSync ? ClickStage::downUp : ClickStage::up, event, true);
}

void ClickRecognizer::endGesture(std::int64_t deviceId, const platform::EventRecord* at) {
  std::optional<std::optional<EventFlags>> panRelease;  // the held pan press, with its flags
  {
    std::lock_guard lock(mutex_);
    if (state_.disregardMiddle) {
      downClickedDevices_.erase(deviceId);
      panRelease = state_.upFlags;
      state_.upFlags.reset();
    }
    state_.stopNextMouseDown = false;
    state_.gestureEngaged = false;
    state_.disregardMiddle = false;
  }
  if (!panRelease) return;
  const platform::EventLocation location = at != nullptr ? at->location : platform::EventLocation{};
  clicker_.postMiddleClick(ClickStage::up, panRelease->value_or(EventFlags{}),
                           !panRelease->has_value(), location.x, location.y, at == nullptr);
}

void ClickRecognizer::releaseHeldPresses() {
  std::optional<std::optional<EventFlags>> panRelease;
  std::size_t heldPresses = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_.disregardMiddle) panRelease = state_.upFlags;
    // Pan mode holds the press of a device still in the set until its physical release, and
    // holds it on its own after it: one press either way.
    heldPresses = std::max<std::size_t>(downClickedDevices_.size(), panRelease ? 1 : 0);
    downClickedDevices_.clear();
    const std::optional<double> lastPress = state_.mouseDownTimeStamp;
    state_ = ClickState{};
    state_.mouseDownTimeStamp = lastPress;
  }
  for (std::size_t i = 0; i < heldPresses; ++i) {
    if (i == 0 && panRelease) {
      clicker_.postMiddleClick(ClickStage::up, panRelease->value_or(EventFlags{}),
                               !panRelease->has_value(), 0, 0, true);
    } else {
      clicker_.postMiddleClick(ClickStage::up, EventFlags{}, true, 0, 0, true);
    }
  }
}

void ClickRecognizer::carryOut(const Plan& plan, WindowEvent& event) {
  switch (plan.action) {
    case Plan::Action::none:
      return;
    case Plan::Action::changeInPlace:
      notifications_.post("middleClick", platform::NotificationObject::of(plan.stage));
      event.setIntegerValueField(platform::EventField::mouseEventButtonNumber,
                                 static_cast<std::int64_t>(platform::MouseButton::center));
      event.setType(plan.stage == ClickStage::down ? EventType::otherMouseDown
                                                   : EventType::otherMouseUp);
      if (plan.newFlags) event.setFlags(*plan.newFlags);
      return;
    case Plan::Action::synthesizeMiddle: {
      const platform::EventRecord* record = event.eventRecord();
      const platform::EventLocation at =
          record != nullptr ? record->location : platform::EventLocation{};
      clicker_.postMiddleClick(plan.stage, plan.flags, plan.keepFlags, at.x, at.y,
                               record == nullptr);
      return;
    }
    case Plan::Action::giveBackLeftClick:
      clicker_.postLeftClick(EventFlags{}, true, ClickStage::downUp);
      return;
  }
}

}  // namespace tavrin
