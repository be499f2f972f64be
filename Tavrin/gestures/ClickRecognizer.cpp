/*
 * Turns left and right clicks into middle clicks when fingers have armed them, and left clicks
 * also when a modifier is held. Touch entries record the arming per device; `decidePress` then
 * notes in `presses_` what the physical release will owe, and `decideRelease` settles that debt.
 * Touch frames can change a debt in between, as when pan mode takes over a held press. Changes to
 * armings and presses are made under `mutex_` and followed by `settle`, which refreshes the
 * snapshot; posting through `clicker_` waits until the lock is released.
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

constexpr int kLeft = 0;
constexpr int kRight = 1;

using Owes = PendingPresses::Owes;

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

bool ClickRecognizer::swallowsDrags(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  return presses_.swallowsDragsOf(deviceId);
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
    switch (input) {
      case MouseInput::leftPress:
        plan = decidePress(kLeft, event, options);
        break;
      case MouseInput::leftRelease:
        plan = decideRelease(kLeft, event, options);
        break;
      case MouseInput::rightPress:
      case MouseInput::rightRelease:
        // With the block off, a right-button event passes, since `plan` keeps its defaults, and
        // only ends what is held. Say a left press of device 5 became a middle press: a right
        // press of device 5 then posts the middle release and passes as a right press, and the
        // later left release is dropped.
        if (!options.rightClickBlock) {
          resetFor(event.deviceID(), plan.releasesFirst);
        } else if (input == MouseInput::rightPress) {
          plan = decidePress(kRight, event, options);
        } else {
          plan = decideRelease(kRight, event, options);
        }
        break;
      case MouseInput::other:
        break;
    }
    settle();
  }
  carryOut(plan, event);
  return plan.drop;
}

bool ClickRecognizer::processWhileGesturesOff(EventType type, const WindowEvent& event) {
  const MouseInput input = classify(type);
  if (input == MouseInput::other) {
    // The drags of a press whose middle release went early are no left drags of a press the
    // application saw.
    if (type != EventType::leftMouseDragged) return false;
    std::lock_guard lock(mutex_);
    return presses_.swallowsDragsOf(event.deviceID());
  }
  const int button =
      input == MouseInput::leftPress || input == MouseInput::leftRelease ? kLeft : kRight;
  std::lock_guard lock(mutex_);
  PendingPresses::Press* press = presses_.find(event.deviceID(), button);
  if (press == nullptr) return false;
  // Copied out before the erase below, after which `press` no longer stands for this press. A new
  // press passes even when the old one was to be swallowed; only a release is dropped.
  const bool swallow = press->owes == PendingPresses::Owes::swallowRelease;
  // A press here means the earlier one's release was lost: it is over. Gestures going off
  // released every press, so nothing else can be owed.
  if (input == MouseInput::leftPress || input == MouseInput::rightPress || swallow) {
    presses_.erase(press);
  }
  settle();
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

// A template because `Plan` is a private type of `ClickRecognizer` that a free function cannot
// name; the calling members supply it. `drop` stays false, so the altered physical event itself
// travels on.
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

// Null when the device has no record. The result points into `armings_`, so it must not be used
// after a record is added or removed.
ClickRecognizer::TouchArming* ClickRecognizer::armingOf(std::int64_t device) {
  for (TouchArming& arming : armings_) {
    if (arming.device == device) return &arming;
  }
  return nullptr;
}

ClickRecognizer::TouchArming& ClickRecognizer::makeArmingOf(std::int64_t device) {
  if (TouchArming* arming = armingOf(device)) return *arming;
  armings_.push_back(TouchArming{.device = device});
  return armings_.back();
}

// Lets fingers on one device convert a click made on another. If device 7 is armed and device 9 is
// not, a press of 9 takes the arming of 7; the press then keeps 9 as `device` and 7 as
// `touchDevice`.
ClickRecognizer::TouchArming* ClickRecognizer::armingForPress(std::int64_t device) {
  TouchArming* own = armingOf(device);
  if (own != nullptr && own->stopNextMouseDown) return own;
  for (TouchArming& arming : armings_) {
    if (arming.stopNextMouseDown) return &arming;
  }
  return nullptr;
}

// The first case that applies wins: an announced restart, then the modifier, then armed fingers. A
// press that fits none passes and leaves no entry in `presses_`, which is how `decideRelease`
// knows to pass its release too.
ClickRecognizer::Plan ClickRecognizer::decidePress(int button, const WindowEvent& event,
                                                   const Options& options) {
  const double t = event.timestamp();
  const std::int64_t device = event.deviceID();
  Devices releasesFirst;

  // The drag manager's posted press that restarts a middle press: it is the middle press again.
  if (restartPressDue_ && restartOf_ == device && button == kLeft) {
    restartPressDue_ = false;
    restartOf_.reset();
    presses_.add(PendingPresses::Press{.device = device, .button = button, .pressedAt = t});
    state_.mouseDownTimeStamp = t;
    return options.mutate ? changeInPlace<Plan>(ClickStage::down)
                          : synthesize<Plan>(ClickStage::down, event, true);
  }

  // The button was pressed again, so its earlier press ended with a release this tap never saw
  // (it was stopped meanwhile): a middle press it made is released now.
  if (PendingPresses::Press* stale = presses_.find(device, button)) {
    // Only these two debts mean a middle button is still down. The others either made no middle
    // press or have had its release posted already, so another release would be one too many.
    if (stale->owes == Owes::middleRelease || stale->owes == Owes::heldByPan) {
      releasesFirst.push_back(device);
    }
    const bool pan = stale->owes == Owes::heldByPan;
    const std::int64_t panTouches = stale->touchDevice;
    presses_.erase(stale);
    if (pan) {
      TouchArming* touches = armingOf(panTouches);
      // Asked after the erase, or the stale press would count as still held. Pan mode stays on
      // while another press of the same touches is held, and ends with the last one.
      if (touches != nullptr && !presses_.panHolds(panTouches)) {
        touches->disregardMiddle = false;
        touches->upFlags.reset();
      }
    }
  }
  TouchArming* armed = armingForPress(device);
  // `touchDevice` means something only while `armed` is true; the 0 merely fills the field, and
  // `decideRelease` does not look at it then.
  const PendingPresses::Press taken{.device = device,
                                    .button = button,
                                    .armed = armed != nullptr,
                                    .touchDevice = armed != nullptr ? armed->device : 0,
                                    .pressedAt = t};

  Plan plan;
  if (button == kLeft && options.modifierMiddle >= 1) {
    const EventFlags mask(static_cast<std::uint64_t>(options.modifierMiddle));
    const EventFlags held = event.modifierFlags() & EventFlags::deviceIndependentMask;
    // With command as the mask and command and shift held, the strict form refuses, because the
    // held flags must equal the mask. The loose form accepts and takes only command out, so the
    // middle press still carries shift.
    const bool strict = options.strictModifierMiddle;
    const bool applies = strict ? held == mask : held.contains(mask);
    if (applies) {
      const EventFlags use = strict ? EventFlags{} : event.modifierFlags() & ~mask;
      PendingPresses::Press press = taken;
      // A modifier press is cut loose from the fingers even if they were armed. Its release looks
      // up no arming, and clearing another device's touches does not match it.
      press.armed = false;
      press.touchDevice = 0;
      presses_.add(press);
      if (options.mutate) {
        plan = changeInPlace<Plan>(ClickStage::down, use);
      } else {
        plan = synthesize<Plan>(ClickStage::down, event, true);
        plan.flags = use;
        plan.keepFlags = strict;
      }
      state_.mouseDownTimeStamp = t;
      plan.releasesFirst = releasesFirst;
      return plan;
    }
  }

  if (armed != nullptr) {
    PendingPresses::Press press = taken;
    // This test comes first because it overrides the rest: no middle press goes out now, whatever
    // the fingers hold. The release then posts the press and release together, or gives the left
    // click back if the fingers have left.
    if (options.noClickSync) {
      press.owes = Owes::judgedAtRelease;  // the whole middle click follows at the release
      plan = dropOnly<Plan>();
    } else if (armed->disregardMiddle) {
      press.owes = Owes::nothingInPan;
      plan = dropOnly<Plan>();
    } else if (!armed->gestureEngaged) {
      press.owes = Owes::judgedAtRelease;
      plan = dropOnly<Plan>();
    } else {
      press.owes = Owes::middleRelease;
      plan = options.mutate ? changeInPlace<Plan>(ClickStage::down)
                            : synthesize<Plan>(ClickStage::down, event, true);
    }
    presses_.add(press);
    state_.mouseDownTimeStamp = t;
    plan.releasesFirst = releasesFirst;
    return plan;
  }

  // A press away from the gesture ends the held pan presses first.
  for (TouchArming& touches : armings_) {
    if (touches.disregardMiddle) endPan(touches, releasesFirst);
  }
  state_.mouseDownTimeStamp = t;
  plan.releasesFirst = releasesFirst;
  return plan;
}

// The debt noted at the press decides. Only `judgedAtRelease` goes on to look at the fingers and
// the time held; the other debts were fixed earlier and return from the switch.
ClickRecognizer::Plan ClickRecognizer::decideRelease(int button, const WindowEvent& event,
                                                     const Options& options) {
  PendingPresses::Press* press = presses_.find(event.deviceID(), button);
  // A press that passed untouched: so does its release.
  if (press == nullptr) return Plan{};

  const platform::EventRecord* record = event.eventRecord();
  const std::optional<EventFlags> flags =
      record != nullptr ? std::optional<EventFlags>(record->flags) : std::nullopt;
  // Can be null for an armed press too, since the record goes when its touches end. The checks
  // below treat that as fingers that have left.
  TouchArming* touches = press->armed ? armingOf(press->touchDevice) : nullptr;
  const bool restart = restartOf_ == event.deviceID() && button == kLeft;
  switch (press->owes) {
    case Owes::swallowRelease:
      presses_.erase(press);
      return dropOnly<Plan>();
    case Owes::heldByPan:
      // Pan mode: the middle press stays held until the fingers lift.
      press->physicalDown = false;
      // The middle release is posted later, at the lift, when this event is gone. Its flags are
      // saved so that release can carry the modifiers held when the button came up.
      if (touches != nullptr) touches->upFlags = flags;
      return dropOnly<Plan>();
    case Owes::nothingInPan:
      presses_.erase(press);
      if (touches != nullptr && touches->disregardMiddle) touches->upFlags = flags;
      return dropOnly<Plan>();
    case Owes::middleRelease:
      // The press became a middle press: its release is a middle release whatever the fingers
      // do.
      presses_.erase(press);
      if (restart) restartPressDue_ = true;
      return options.mutate ? changeInPlace<Plan>(ClickStage::up)
                            : synthesize<Plan>(ClickStage::up, event, true);
    case Owes::judgedAtRelease:
      break;
  }

  const double pressedAt = press->pressedAt;
  presses_.erase(press);
  if (touches != nullptr && touches->disregardMiddle) {
    touches->upFlags = flags;
    return dropOnly<Plan>();
  }
  if (touches == nullptr || !touches->gestureEngaged) {
    // The press was swallowed and the fingers left before the release: give the click back.
    Plan plan;
    plan.action = Plan::Action::giveBackLeftClick;
    plan.drop = true;
    return plan;
  }
  // A press at 12.000 and a release at 12.006 are 0.006 apart, so nothing is posted. Presses that
  // already went out as middle presses returned above and get their release however short they
  // were.
  if (event.timestamp() - pressedAt < kBounceSeconds) return dropOnly<Plan>();
  // Without click sync the press was dropped, so turning this release into a middle release would
  // leave it with no press before it. That mode therefore synthesizes the pair even when `mutate`
  // is on.
  if (options.mutate && !options.noClickSync) return changeInPlace<Plan>(ClickStage::up);
  return synthesize<Plan>(options.noClickSync ? ClickStage::downUp : ClickStage::up, event, true);
}

void ClickRecognizer::resetFor(std::int64_t device, Devices& released) {
  // The state returns to its initial value, but a middle press it held (the device's own, or
  // one pan mode holds) is not left down: it is released now and its physical release is
  // swallowed when it comes.
  for (TouchArming& touches : armings_) endPan(touches, released);
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    if (press->device != device) {
      ++press;
      continue;
    }
    // Presses held by pan mode were dealt with by `endPan` above. What is left to release here is
    // a middle press of this device; those of other devices keep their debts.
    if (press->owes == Owes::middleRelease) {
      released.push_back(press->device);
      press->owes = Owes::swallowRelease;
      ++press;
    } else if (press->owes == Owes::swallowRelease) {
      ++press;
    } else {
      presses_.erase(press);
    }
  }
  // This disarms fingers of all devices, even those still resting. The caller's `settle` moves the
  // count, so the next touch frame is not skipped by `changesNothing` and can arm them again.
  armings_.clear();
  state_.mouseDownTimeStamp.reset();
  restartOf_.reset();
  restartPressDue_ = false;
}

void ClickRecognizer::endPan(TouchArming& touches, Devices& released) {
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    if (press->owes != Owes::heldByPan || press->touchDevice != touches.device) {
      ++press;
      continue;
    }
    released.push_back(press->device);
    // If the button came up during the pan, its release was swallowed then and the entry can go.
    // If it is still down, the entry must stay, or the coming physical release would pass as a
    // left or right release.
    if (press->physicalDown) {
      press->owes = Owes::swallowRelease;
      ++press;
    } else {
      presses_.erase(press);
    }
  }
  touches.disregardMiddle = false;
  touches.upFlags.reset();
}

// Belongs after the last change of a locked section. A plain load and store suffice for the count
// because writers hold `mutex_`; the release store pairs with the acquire load in `settleCount`.
// The flags are combined over all devices, while `touchDevice` names just the first record that
// holds something.
void ClickRecognizer::settle() {
  settleCount_.store(settleCount_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  const TouchArming* first = nullptr;
  const TouchArming* firstPan = nullptr;
  bool down = false;
  bool engaged = false;
  for (const TouchArming& arming : armings_) {
    if (!arming.stopNextMouseDown && !arming.gestureEngaged && !arming.disregardMiddle) continue;
    if (first == nullptr) first = &arming;
    if (firstPan == nullptr && arming.disregardMiddle) firstPan = &arming;
    down = down || arming.stopNextMouseDown;
    engaged = engaged || arming.gestureEngaged;
  }
  state_.stopNextMouseDown = down;
  state_.gestureEngaged = engaged;
  state_.disregardMiddle = firstPan != nullptr;
  state_.upFlags = firstPan != nullptr ? firstPan->upFlags : std::nullopt;
  state_.touchDevice = first != nullptr ? std::optional<std::int64_t>(first->device) : std::nullopt;
  state_.stopNextMouseUp = presses_.anyDue();
}

void ClickRecognizer::forgetIdleArmings() {
  for (TouchArming* arming = armings_.begin(); arming != armings_.end();) {
    if (!arming->stopNextMouseDown && !arming->gestureEngaged && !arming->disregardMiddle) {
      *arming = armings_.back();
      // The last record now fills the gap, so the loop stays on this position to test it as well.
      // Records change places here, and pointers from `armingOf` must not be used afterwards.
      armings_.pop_back();
      continue;
    }
    ++arming;
  }
}

std::uint64_t ClickRecognizer::mouseTouches(std::int64_t deviceId, bool armed) {
  std::lock_guard lock(mutex_);
  setArmed(deviceId, armed);
  // Read while still locked, so the number belongs to this call. Read later, it could include a
  // change by another thread, and `changesNothing` would then skip a hand-over that is needed.
  return settleCount_.load(std::memory_order_relaxed);
}

std::uint64_t ClickRecognizer::trackpadTouches(std::int64_t deviceId, bool threeFingers, bool pan) {
  std::lock_guard lock(mutex_);
  // The usual course: three fingers arm, the click becomes a middle press, and the next
  // three-finger frame lands here. The physical release is then swallowed, and `endGesture` posts
  // the middle release at the lift. With the arming off, a further click during the pan does not
  // count as armed by these fingers.
  if (threeFingers && pan && presses_.holdsForPan(deviceId)) {
    // A middle press of these touches is still down: hold the middle button while the fingers
    // move. A press only swallowed (no middle press made yet) keeps the arming instead, or its
    // click would be lost.
    TouchArming& touches = makeArmingOf(deviceId);
    touches.stopNextMouseDown = false;
    touches.gestureEngaged = false;
    touches.disregardMiddle = true;
    presses_.holdForPan(deviceId);
    settle();
    return settleCount_.load(std::memory_order_relaxed);
  }
  // Does not touch `disregardMiddle`: going from three fingers to two during a pan keeps the
  // middle button held, and only the end of the touches or another press ends it.
  setArmed(deviceId, threeFingers);
  return settleCount_.load(std::memory_order_relaxed);
}

void ClickRecognizer::setArmed(std::int64_t deviceId, bool armed) {
  TouchArming* touches = armingOf(deviceId);
  // Most frames change nothing: the snapshot stays as it is.
  const bool unchanged =
      touches == nullptr ? !armed
                         : touches->stopNextMouseDown == armed && touches->gestureEngaged == armed;
  // Returning before `settle` keeps the count still, which lets identical frames after this one
  // skip the lock. Disarming a device without a record also ends here, so no empty record is made.
  if (unchanged) return;
  if (touches == nullptr) touches = &makeArmingOf(deviceId);
  touches->stopNextMouseDown = armed;
  touches->gestureEngaged = armed;
  settle();
}

bool ClickRecognizer::owesPhysicalRelease() const {
  std::lock_guard lock(mutex_);
  for (const PendingPresses::Press& press : presses_) {
    // A pan press whose button is already up does not count: what it still owes is a posted middle
    // release, not a physical one.
    if (press.physicalDown) return true;
  }
  return false;
}

// Announced before the posted pair arrives. For device 5, the left release goes out as a middle
// release and sets `restartPressDue_`; the left press after it is then taken as a middle press and
// clears both fields.
void ClickRecognizer::expectRestart(std::int64_t deviceId) {
  std::lock_guard lock(mutex_);
  restartOf_ = deviceId;
  restartPressDue_ = false;
}

void ClickRecognizer::endGesture(std::int64_t deviceId, const platform::EventRecord* at) {
  Devices panReleases;
  std::optional<EventFlags> panFlags;
  {
    std::lock_guard lock(mutex_);
    TouchArming* touches = armingOf(deviceId);
    if (touches == nullptr) return;
    if (touches->disregardMiddle) {
      // Copied first, because `endPan` clears `upFlags`.
      panFlags = touches->upFlags;
      endPan(*touches, panReleases);
    }
    // Presses already taken stay in `presses_`. One that was swallowed finds no engaged arming at
    // its release and comes back as a left click; one that became a middle press still gets its
    // middle release.
    touches->stopNextMouseDown = false;
    touches->gestureEngaged = false;
    forgetIdleArmings();
    settle();
  }
  const platform::EventLocation location = at != nullptr ? at->location : platform::EventLocation{};
  for (std::size_t i = 0; i < panReleases.size(); ++i) {
    // A pan saves one set of flags although it may hold several presses. The first release gets
    // them, and the others are posted with the keep-flags argument true.
    const std::optional<EventFlags> flags = i == 0 ? panFlags : std::nullopt;
    clicker_.postMiddleClick(ClickStage::up, flags.value_or(EventFlags{}), !flags.has_value(),
                             location.x, location.y, at == nullptr, panReleases[i]);
  }
}

ClickRecognizer::EarlyReleases ClickRecognizer::releaseMatching(
    const std::optional<std::int64_t>& deviceId) {
  EarlyReleases releases;
  std::lock_guard lock(mutex_);
  for (PendingPresses::Press* press = presses_.begin(); press != presses_.end();) {
    const bool pan = press->owes == Owes::heldByPan;
    const bool matches = !deviceId || press->device == *deviceId ||
                         (press->armed && press->touchDevice == *deviceId);
    if (!matches) {
      ++press;
      continue;
    }
    if (press->owes == Owes::middleRelease || pan) {
      releases.devices.push_back(press->device);
      if (pan && !releases.pan) {
        const TouchArming* touches = armingOf(press->touchDevice);
        releases.pan = true;
        releases.panFlags = touches != nullptr ? touches->upFlags : std::nullopt;
      }
    }
    // This covers presses that were only swallowed as well: nothing is posted for them, and their
    // physical release is dropped later without giving a click back.
    if (press->physicalDown) {
      press->owes = Owes::swallowRelease;
      ++press;
    } else {
      presses_.erase(press);
    }
  }
  if (deviceId) {
    if (TouchArming* touches = armingOf(*deviceId)) *touches = TouchArming{.device = *deviceId};
    // A pan whose held presses all went ends with them.
    for (TouchArming& touches : armings_) {
      // Needed when button and fingers belong to different devices. If 9 was pressed under the
      // fingers of 7 and 9 goes, the record of 7 would otherwise stay in pan mode with nothing
      // held.
      if (touches.disregardMiddle && !presses_.panHolds(touches.device)) {
        touches.disregardMiddle = false;
        touches.upFlags.reset();
      }
    }
    if (restartOf_ == *deviceId) {
      restartOf_.reset();
      restartPressDue_ = false;
    }
  } else {
    armings_.clear();
    restartOf_.reset();
    restartPressDue_ = false;
  }
  forgetIdleArmings();
  settle();
  return releases;
}

void ClickRecognizer::releaseHeldPresses() {
  // The lock lives inside `releaseMatching` and is gone when it returns, so the posting runs
  // unlocked.
  postEarlyReleases(releaseMatching(std::nullopt));
}

void ClickRecognizer::releaseHeldPresses(std::int64_t deviceId) {
  postEarlyReleases(releaseMatching(deviceId));
}

void ClickRecognizer::postEarlyReleases(const EarlyReleases& releases) {
  for (std::size_t i = 0; i < releases.devices.size(); ++i) {
    const std::optional<EventFlags> flags =
        i == 0 && releases.pan ? releases.panFlags : std::nullopt;
    // There is no event to take a position from, so the zeros are placeholders and the argument
    // after them asks for the pointer's position.
    clicker_.postMiddleClick(ClickStage::up, flags.value_or(EventFlags{}), !flags.has_value(), 0, 0,
                             true, releases.devices[i]);
  }
}

void ClickRecognizer::carryOut(const Plan& plan, WindowEvent& event) {
  // Old releases go out before the action, so the application sees the earlier middle button come
  // up before a new one goes down. Must run without `mutex_`, since posting can re-enter
  // `processMouseEvent`.
  if (!plan.releasesFirst.empty()) {
    const platform::EventRecord* record = event.eventRecord();
    const platform::EventLocation at =
        record != nullptr ? record->location : platform::EventLocation{};
    for (const std::int64_t device : plan.releasesFirst) {
      clicker_.postMiddleClick(ClickStage::up, record != nullptr ? record->flags : EventFlags{},
                               record == nullptr, at.x, at.y, record == nullptr, device);
    }
  }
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
                               record == nullptr, event.deviceID());
      return;
    }
    // The press was dropped earlier and this release is dropped too, so both halves of the click
    // have to be posted.
    case Plan::Action::giveBackLeftClick:
      clicker_.postLeftClick(EventFlags{}, true, ClickStage::downUp, event.deviceID());
      return;
  }
}

}  // namespace tavrin
