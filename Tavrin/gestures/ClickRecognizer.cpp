/*
 * Turns each physical left or right button event into a plan under the lock and carries that plan
 * out once the lock is gone. A press that is taken over leaves a record under its device and
 * button, and the matching release is judged from that record, so the two halves stay paired when
 * fingers or settings change in between. The paths that end a gesture or turn gestures off walk
 * the same records, count the middle releases still owed and post them after unlocking. Code that
 * changes the records or the arming calls `settle` before it unlocks.
 */
#include "Tavrin/gestures/ClickRecognizer.h"

#include "Platform/Platform.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using platform::EventType;
using platform::WindowEvent;

// A release this soon after its press is the mechanism bouncing, not a click.
constexpr double kBounceSeconds = 0.01;

// With the device id, these form the key of a pending press. A press and its release must use the
// same value, or the release finds no record and passes.
constexpr int kLeft = 0;
constexpr int kRight = 1;

using Owes = PendingPresses::Owes;

enum class MouseInput { leftPress, leftRelease, rightPress, rightRelease, other };

// There is no default label, so a compiler that checks enum switches can report an enumerator
// missing here.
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

PendingPresses ClickRecognizer::pendingPresses() const {
  std::lock_guard lock(mutex_);
  return presses_;
}

bool ClickRecognizer::isDownClicked(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return presses_.holdsMiddleOf(deviceId);
}

bool ClickRecognizer::isReleasedEarly(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return presses_.swallowsReleaseOf(deviceId);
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
  // Done for each left or right press and release, even one that then passes untouched, and
  // skipped when the event carries no record.
  if (const platform::EventRecord* record = event.eventRecord()) {
    clicker_.notePointer(record->location);
  }
  const Options options = readOptions();
  Plan plan;
  {
    std::lock_guard lock(mutex_);
    // The decisions change this copy, while they change `presses_` directly. `state_` is written
    // once, after `settle` has brought the copy into line with the records.
    ClickState next = state_;
    switch (input) {
      case MouseInput::leftPress:
        plan = decidePress(kLeft, event, options, next);
        break;
      case MouseInput::leftRelease:
        plan = decideRelease(kLeft, event, options, next);
        break;
      case MouseInput::rightPress:
      case MouseInput::rightRelease:
        // The plan keeps `drop` false and no action, so the right event itself passes. Only the
        // middle releases counted by the reset are posted ahead of it.
        if (!options.rightClickBlock) {
          plan.releasesFirst = resetFor(event.deviceID(), next);
        } else if (input == MouseInput::rightPress) {
          plan = decidePress(kRight, event, options, next);
        } else {
          plan = decideRelease(kRight, event, options, next);
        }
        break;
      case MouseInput::other:
        break;
    }
    settle(next);
    state_ = next;
  }
  carryOut(plan, event);
  return plan.drop;
}

bool ClickRecognizer::processWhileGesturesOff(EventType type, const WindowEvent& event) {
  const MouseInput input = classify(type);
  if (input == MouseInput::other) return false;
  const int button =
      input == MouseInput::leftPress || input == MouseInput::leftRelease ? kLeft : kRight;
  std::lock_guard lock(mutex_);
  PendingPresses::Press* press = presses_.find(event.deviceID(), button);
  if (press == nullptr) return false;
  const bool swallow = press->owes == PendingPresses::Owes::swallowRelease;
  // A press here means the earlier one's release was lost: it is over. Gestures going off
  // released every press, so nothing else can be owed.
  if (input == MouseInput::leftPress || input == MouseInput::rightPress || swallow) {
    presses_.erase(press);
  }
  settle(state_);
  // A press that finds a `swallowRelease` record clears it but still passes. After an early
  // release, the sequence release, press, release therefore gives drop, pass, pass.
  return swallow && (input == MouseInput::leftRelease || input == MouseInput::rightRelease);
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

// `Plan` is a template parameter in these helpers because `ClickRecognizer::Plan` is private: a
// free function cannot name it, but the members can pass it in. `drop` stays false here, since the
// changed event itself has to travel on.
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

// Looks in turn at a leftover record of the same button, the modifier click and the arming. When
// none of them takes the press, it passes and leaves no record, which is what later lets
// `decideRelease` pass its release.
ClickRecognizer::Plan ClickRecognizer::decidePress(int button, const WindowEvent& event,
                                                   const Options& options, ClickState& next) {
  const double t = event.timestamp();
  const std::int64_t device = event.deviceID();
  std::size_t releasesFirst = 0;

  // The button was pressed again, so its earlier press ended with a release this tap never saw
  // (it was stopped meanwhile): a middle press it made is released now.
  if (PendingPresses::Press* stale = presses_.find(device, button)) {
    // Only these two kinds still have a middle button down. The others either never posted a
    // middle press or had it released already, so another release would be unmatched.
    if (stale->owes == Owes::middleRelease || stale->owes == Owes::heldByPan) ++releasesFirst;
    presses_.erase(stale);
    // Pan mode cannot outlast the last press it holds. It is ended before `s` is copied, so the
    // new press is judged outside pan mode.
    if (next.disregardMiddle && presses_.heldByPan() == 0) next.disregardMiddle = false;
  }
  const ClickState s = next;
  // `armed` tells a press with no touch device from one whose touch device has id 0.
  // `releaseMatching` later uses the pair to find presses armed by a device's touches.
  const PendingPresses::Press taken{.device = device,
                                    .button = button,
                                    .armed = s.touchDevice.has_value(),
                                    .touchDevice = s.touchDevice.value_or(0),
                                    .pressedAt = t};

  Plan plan;
  if (button == kLeft && options.modifierMiddle >= 1) {
    // The setting is a raw set of flag bits; a value below 1 turns this path off.
    const EventFlags mask(static_cast<std::uint64_t>(options.modifierMiddle));
    const EventFlags held = event.modifierFlags() & EventFlags::deviceIndependentMask;
    const bool strict = options.strictModifierMiddle;
    // With mask 0x100000 and held flags 0x120000, strict mode refuses because the values differ,
    // while the loose mode accepts because the mask is contained. Loose mode then passes on
    // 0x020000, the flags without the mask.
    const bool applies = strict ? held == mask : held.contains(mask);
    if (applies) {
      const EventFlags use = strict ? EventFlags{} : event.modifierFlags() & ~mask;
      PendingPresses::Press press = taken;
      // The modifier keys claimed this press, not the touches. Unarmed, it is not matched when the
      // touch device goes, only when the device that made it does.
      press.armed = false;
      presses_.add(press);
      if (options.mutate) {
        plan = changeInPlace<Plan>(ClickStage::down, use);
      } else {
        plan = synthesize<Plan>(ClickStage::down, event, true);
        plan.flags = use;
        plan.keepFlags = strict;
      }
      next.mouseDownTimeStamp = t;
      plan.releasesFirst = releasesFirst;
      return plan;
    }
  }

  // The order of the cases matters. With `noClickSync` the press waits for its release even in pan
  // mode. Otherwise pan mode comes next, as it already holds a middle press and a second one must
  // not start. Only then does finger contact decide between a middle press now and a decision at
  // the release.
  if (s.stopNextMouseDown) {
    PendingPresses::Press press = taken;
    if (options.noClickSync) {
      press.owes = Owes::judgedAtRelease;  // the whole middle click follows at the release
      plan = dropOnly<Plan>();
    } else if (s.disregardMiddle) {
      press.owes = Owes::nothingInPan;
      plan = dropOnly<Plan>();
    } else if (!s.gestureEngaged) {
      press.owes = Owes::judgedAtRelease;
      plan = dropOnly<Plan>();
    } else {
      press.owes = Owes::middleRelease;
      plan = options.mutate ? changeInPlace<Plan>(ClickStage::down)
                            : synthesize<Plan>(ClickStage::down, event, true);
    }
    presses_.add(press);
    next.mouseDownTimeStamp = t;
    plan.releasesFirst = releasesFirst;
    return plan;
  }

  if (s.disregardMiddle) {
    // A press away from the gesture ends the held pan press first.
    releasesFirst += endPan(next);
  }
  next.mouseDownTimeStamp = t;
  plan.releasesFirst = releasesFirst;
  return plan;
}

// Most records settle the release at once; only `judgedAtRelease` goes on to pan mode, fingers and
// timing. Each path erases the record except `heldByPan`, which just marks the button as up
// because the middle release is still owed.
ClickRecognizer::Plan ClickRecognizer::decideRelease(int button, const WindowEvent& event,
                                                     const Options& options, ClickState& next) {
  const ClickState s = next;
  PendingPresses::Press* press = presses_.find(event.deviceID(), button);
  // A press that passed untouched: so does its release.
  if (press == nullptr) return Plan{};

  const platform::EventRecord* record = event.eventRecord();
  // Empty when the event has no record. The pan release posted later then goes out with
  // `keepFlags` set instead of with zero flags.
  const std::optional<EventFlags> flags =
      record != nullptr ? std::optional<EventFlags>(record->flags) : std::nullopt;
  switch (press->owes) {
    case Owes::swallowRelease:
      presses_.erase(press);
      return dropOnly<Plan>();
    case Owes::heldByPan:
      // Pan mode: the middle press stays held until the fingers lift.
      press->physicalDown = false;
      next.upFlags = flags;
      return dropOnly<Plan>();
    case Owes::nothingInPan:
      presses_.erase(press);
      // Once pan mode is over no held release waits for these flags, so storing them would leave a
      // stale value in the state.
      if (s.disregardMiddle) next.upFlags = flags;
      return dropOnly<Plan>();
    case Owes::middleRelease:
      // The press became a middle press: its release is a middle release whatever the fingers
      // do.
      presses_.erase(press);
      // `mutate` is read anew for the release and may differ from its value at the press. Both
      // forms end the middle press: either this event becomes the release, or it is dropped and
      // replaced by one.
      return options.mutate ? changeInPlace<Plan>(ClickStage::up)
                            : synthesize<Plan>(ClickStage::up, event, true);
    case Owes::judgedAtRelease:
      break;
  }

  // Read before the erase, after which `press` no longer refers to this record.
  const double pressedAt = press->pressedAt;
  presses_.erase(press);
  if (s.disregardMiddle) {
    next.upFlags = flags;
    return dropOnly<Plan>();
  }
  if (!s.gestureEngaged) {
    // The press was swallowed and the fingers left before the release: give the click back.
    Plan plan;
    plan.action = Plan::Action::giveBackLeftClick;
    plan.drop = true;
    return plan;
  }
  // A press at 5.000 s released at 5.004 s lasts 0.004 s and is dropped with no click of either
  // button; one released at 5.020 s goes on to a middle click.
  if (event.timestamp() - pressedAt < kBounceSeconds) return dropOnly<Plan>();
  // One physical event can be changed into a press or a release but not both, so `noClickSync`,
  // which owes the whole click here, has to synthesize it.
  if (options.mutate && !options.noClickSync) return changeInPlace<Plan>(ClickStage::up);
  return synthesize<Plan>(options.noClickSync ? ClickStage::downUp : ClickStage::up, event, true);
}

std::size_t ClickRecognizer::resetFor(std::int64_t device, ClickState& next) {
  // The state returns to its initial value, but a middle press it held (the device's own, or
  // the one pan mode holds) is not left down: it is released now and its physical release is
  // swallowed when it comes.
  std::size_t released = endPan(next);
  // Must follow `endPan`, which has turned held presses that are still down into `swallowRelease`.
  // Run earlier, the last branch would erase this device's held press without counting its
  // release.
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    if (press->device != device) {
      ++press;
      continue;
    }
    if (press->owes == Owes::middleRelease) {
      ++released;
      press->owes = Owes::swallowRelease;
      ++press;
    } else if (press->owes == Owes::swallowRelease) {
      ++press;
    } else {
      presses_.erase(press);
    }
  }
  // Clears the arming whichever device's touches set it. The caller's `settle` then derives
  // `stopNextMouseUp` again from the records that remain.
  next = ClickState{};
  return released;
}

// With two held presses, one still down and one already up, the result is 2: the first record
// stays to swallow its release and the second is erased.
std::size_t ClickRecognizer::endPan(ClickState& next) {
  std::size_t released = 0;
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    if (press->owes != Owes::heldByPan) {
      ++press;
      continue;
    }
    ++released;
    if (press->physicalDown) {
      press->owes = Owes::swallowRelease;
      ++press;
    } else {
      // The pointer is not advanced after an erase, because another record may now stand in this
      // place and would be skipped.
      presses_.erase(press);
    }
  }
  next.disregardMiddle = false;
  next.upFlags.reset();
  return released;
}

// A `touchDevice` left behind after the arming ended would mark later presses as armed and make
// `endGesture` ignore the lift of other devices.
void ClickRecognizer::settle(ClickState& state) const {
  state.stopNextMouseUp = presses_.anyDue();
  if (!state.stopNextMouseDown && !state.gestureEngaged && !state.disregardMiddle) {
    state.touchDevice.reset();
  }
}

void ClickRecognizer::endGesture(std::int64_t deviceId, const platform::EventRecord* at) {
  std::size_t panReleases = 0;
  std::optional<EventFlags> panFlags;
  {
    std::lock_guard lock(mutex_);
    if (state_.touchDevice && *state_.touchDevice != deviceId) return;
    if (state_.disregardMiddle) {
      // Copied first, since `endPan` clears `upFlags`.
      panFlags = state_.upFlags;
      panReleases = endPan(state_);
    }
    // Other records stay for their own releases. A `middleRelease` press still ends as a middle
    // release, while a `judgedAtRelease` one that finds the fingers gone gets its left click back.
    state_.stopNextMouseDown = false;
    state_.gestureEngaged = false;
    settle(state_);
  }
  const platform::EventLocation location = at != nullptr ? at->location : platform::EventLocation{};
  for (std::size_t i = 0; i < panReleases; ++i) {
    // Only one set of flags is remembered, so it goes with the first release and any further one
    // is posted with `keepFlags` set.
    const std::optional<EventFlags> flags = i == 0 ? panFlags : std::nullopt;
    clicker_.postMiddleClick(ClickStage::up, flags.value_or(EventFlags{}), !flags.has_value(),
                             location.x, location.y, at == nullptr);
  }
}

ClickRecognizer::EarlyReleases ClickRecognizer::releaseMatching(
    const std::optional<std::int64_t>& deviceId) {
  EarlyReleases releases;
  std::lock_guard lock(mutex_);
  // With no device given, or no touch device recorded, the arming counts as matched; otherwise the
  // ids must be equal.
  const bool ownsArming = !deviceId || !state_.touchDevice || *state_.touchDevice == *deviceId;
  const bool panEnds = state_.disregardMiddle && ownsArming;
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    const bool pan = press->owes == Owes::heldByPan;
    // A press made on device 7 while touches of device 9 had armed it matches a call for 7, a call
    // for 9 and a call without a device.
    const bool matches = !deviceId || press->device == *deviceId ||
                         (press->armed && press->touchDevice == *deviceId) || (pan && panEnds);
    if (!matches) {
      ++press;
      continue;
    }
    if (press->owes == Owes::middleRelease || pan) {
      ++releases.count;
      if (pan && !releases.pan) {
        releases.pan = true;
        releases.panFlags = state_.upFlags;
      }
    }
    // A button still down will send a release later, so its record stays to swallow it, whether or
    // not a middle release was counted. A button already up has nothing more to come.
    if (press->physicalDown) {
      press->owes = Owes::swallowRelease;
      ++press;
    } else {
      presses_.erase(press);
    }
  }
  // Pan mode can also end through the presses alone: if device 7 made the only held press and
  // device 9 armed it, a call for 7 leaves nothing held, yet the arming of 9 stays.
  if (state_.disregardMiddle && (panEnds || presses_.heldByPan() == 0)) {
    state_.disregardMiddle = false;
    state_.upFlags.reset();
  }
  if (ownsArming) {
    state_.stopNextMouseDown = false;
    state_.gestureEngaged = false;
  }
  settle(state_);
  return releases;
}

void ClickRecognizer::releaseHeldPresses() {
  postEarlyReleases(releaseMatching(std::nullopt));
}

void ClickRecognizer::releaseHeldPresses(std::int64_t deviceId) {
  postEarlyReleases(releaseMatching(deviceId));
}

void ClickRecognizer::postEarlyReleases(const EarlyReleases& releases) {
  for (std::size_t i = 0; i < releases.count; ++i) {
    // The pan flags go with the first release posted, even when the pan record was not the first
    // one found.
    const std::optional<EventFlags> flags =
        i == 0 && releases.pan ? releases.panFlags : std::nullopt;
    clicker_.postMiddleClick(ClickStage::up, flags.value_or(EventFlags{}), !flags.has_value(), 0, 0,
                             true);
  }
}

void ClickRecognizer::carryOut(const Plan& plan, WindowEvent& event) {
  // Posted before the switch, so that an earlier middle press is up before a new one goes down,
  // and while the event still has its own flags, which `changeInPlace` may replace.
  if (plan.releasesFirst > 0) {
    const platform::EventRecord* record = event.eventRecord();
    const platform::EventLocation at =
        record != nullptr ? record->location : platform::EventLocation{};
    for (std::size_t i = 0; i < plan.releasesFirst; ++i) {
      clicker_.postMiddleClick(ClickStage::up, record != nullptr ? record->flags : EventFlags{},
                               record == nullptr, at.x, at.y, record == nullptr);
    }
  }
  switch (plan.action) {
    case Plan::Action::none:
      return;
    case Plan::Action::changeInPlace:
      notifications_.post("middleClick", platform::NotificationObject::of(plan.stage));
      // The `otherMouse` types cover the buttons beyond left and right, so the button number is
      // what makes this a middle one.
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
      // Both halves are posted because the physical press was dropped earlier and its release is
      // being dropped now.
      clicker_.postLeftClick(EventFlags{}, true, ClickStage::downUp);
      return;
  }
}

}  // namespace tavrin
