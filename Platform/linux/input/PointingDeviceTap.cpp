#include "Platform/linux/input/PointingDeviceTap.h"

#include "Platform/linux/input/PressureStages.h"

#include <libevdev/libevdev.h>

#include <algorithm>

#include "Platform/linux/input/EvdevButtons.h"

namespace tavrin::linux_os {
namespace {

using platform::EventRecord;
using platform::EventType;
using platform::PlatformTouchPhase;

constexpr double kPointsPerMillimetre = 72.0 / 25.4;
constexpr double kUnknownSizeMillimetres = 100.0;
constexpr unsigned kPhysicalButtons[3] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE};
// libinput's tap: 180 ms from the last finger landing (with room for the clone's own delay), and
// 1.3 mm of sliding, past which it has given the tap up by itself.
constexpr double kDesktopTapSeconds = 0.25;
constexpr double kDesktopTapSlideMillimetres = 2.0;
constexpr unsigned kToolKeys[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                  BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};

int physicalIndex(unsigned code) {
  switch (code) {
    case BTN_LEFT:
      return 0;
    case BTN_RIGHT:
      return 1;
    case BTN_MIDDLE:
      return 2;
    default:
      return -1;
  }
}

EventType pressType(unsigned code) {
  return code == BTN_LEFT    ? EventType::leftMouseDown
         : code == BTN_RIGHT ? EventType::rightMouseDown
                             : EventType::otherMouseDown;
}

EventType releaseType(unsigned code) {
  return code == BTN_LEFT    ? EventType::leftMouseUp
         : code == BTN_RIGHT ? EventType::rightMouseUp
                             : EventType::otherMouseUp;
}

std::int64_t buttonNumber(unsigned code) {
  return code == BTN_LEFT ? 0 : code == BTN_RIGHT ? 1 : 2;
}

double seconds(const input_event& event) {
  return static_cast<double>(event.input_event_sec) +
         static_cast<double>(event.input_event_usec) / 1e6;
}

bool wants(std::uint64_t mask, EventType type) {
  return (mask & platform::eventMaskBit(type)) != 0;
}

double sizeMillimetres(const input_absinfo* axis) {
  if (axis == nullptr || axis->resolution <= 0) return kUnknownSizeMillimetres;
  return static_cast<double>(axis->maximum - axis->minimum) / axis->resolution;
}

bool isFingerCount(unsigned code) {
  return code == BTN_TOUCH ||
         std::find(std::begin(kToolKeys), std::end(kToolKeys), code) != std::end(kToolKeys);
}

// The device's events that go on to the clone as they came: all but the frame's end (written
// once, after the buttons), a drop report (this reader's) and the physical buttons' presses and
// releases, which the taps answer.
bool goesToClone(const input_event& event) {
  switch (event.type) {
    case EV_SYN:
      return event.code != SYN_REPORT && event.code != SYN_DROPPED;
    case EV_KEY:
      return physicalIndex(event.code) < 0 || event.value == 2;
    default:
      return true;
  }
}

input_event keyEvent(unsigned code, int value) {
  return {.time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = value};
}

}  // namespace

PointingDeviceTap::PointingDeviceTap(TappedDevice& device, std::unique_ptr<EvdevSink> clone)
    : device_(device), clone_(std::move(clone)), mirror_(device.evdev()) {
  const libevdev& evdev = device_.evdev();
  const bool multitouch = libevdev_has_event_code(&evdev, EV_ABS, ABS_MT_POSITION_X) != 0;
  const bool relative = libevdev_has_event_code(&evdev, EV_REL, REL_X) != 0;
  // A mouse with a touch surface (the Magic Mouse) moves by REL: its touches are read as contact
  // frames elsewhere, as the window system gives gesture events for touchpads only.
  touchpad_ = multitouch && !relative;
  reportsPressure_ = touchpad_ && libevdev_has_event_code(&evdev, EV_ABS, ABS_MT_PRESSURE) &&
                     libevdev_has_property(&evdev, INPUT_PROP_BUTTONPAD);
  const auto rangeOf = [&evdev](unsigned code, AxisRange& range) {
    const input_absinfo* axis = libevdev_get_abs_info(&evdev, code);
    if (axis == nullptr) return;
    range = {axis->minimum, std::max(axis->maximum, axis->minimum + 1), 1};
    range.unitsPerMillimetre =
        (range.maximum - range.minimum) / sizeMillimetres(libevdev_get_abs_info(&evdev, code));
  };
  rangeOf(ABS_MT_POSITION_X, xRange_);
  rangeOf(ABS_MT_POSITION_Y, yRange_);
  if (const input_absinfo* id = libevdev_get_abs_info(&evdev, ABS_MT_TRACKING_ID)) {
    trackingIdMax_ = id->maximum;
  }
  if (const input_absinfo* pressure = libevdev_get_abs_info(&evdev, ABS_MT_PRESSURE)) {
    pressureMax_ = std::max(pressure->maximum, 1);
  }
  sizePoints_ = {
      sizeMillimetres(libevdev_get_abs_info(&evdev, ABS_MT_POSITION_X)) * kPointsPerMillimetre,
      sizeMillimetres(libevdev_get_abs_info(&evdev, ABS_MT_POSITION_Y)) * kPointsPerMillimetre};
  // Frames of a full hand with every axis, and what the mirror adds, fit without growing.
  cloneFrame_.reserve(kMaxSlots * 32 + 64);

  // The tap starts from the device's state, and so does the clone.
  currentSlot_ = static_cast<std::size_t>(std::max(libevdev_get_current_slot(&evdev), 0));
  for (std::size_t slot = 0; slot < mirror_.slotCount(); ++slot) {
    const auto value = [&](unsigned code) {
      return libevdev_get_slot_value(&evdev, static_cast<unsigned>(slot), code);
    };
    slots_[slot] = Slot{.trackingId = value(ABS_MT_TRACKING_ID),
                        .x = value(ABS_MT_POSITION_X),
                        .y = value(ABS_MT_POSITION_Y),
                        .pressure = value(ABS_MT_PRESSURE)};
  }
  mirror_.start(evdev, cloneFrame_);
  if (!cloneFrame_.empty()) flush();
}

PointingDeviceTap::~PointingDeviceTap() = default;

bool PointingDeviceTap::isIdle(const libevdev& device) {
  for (unsigned button : kPhysicalButtons) {
    if (libevdev_get_event_value(&device, EV_KEY, button) != 0) return false;
  }
  if (libevdev_get_event_value(&device, EV_KEY, BTN_TOUCH) != 0) return false;
  const int slotCount = libevdev_get_num_slots(&device);
  for (int slot = 0; slot < slotCount; ++slot) {
    if (libevdev_get_slot_value(&device, static_cast<unsigned>(slot), ABS_MT_TRACKING_ID) >= 0) {
      return false;
    }
  }
  return true;
}

[[gnu::hot]] void PointingDeviceTap::processFrame(const input_event* events, std::size_t count,
                                                  TapDelivery& delivery) {
  virtualPointer_ = delivery.virtualPointer();
  cloneFrame_.clear();
  pointerFrameCount_ = 0;
  buttonChangeCount_ = 0;
  touchesChanged_ = false;
  touchEnded_ = false;
  pointerMoved_ = false;
  for (std::size_t i = 0; i < count; ++i) readEvent(events[i]);
  if (count > 0) lastTimestamp_ = seconds(events[count - 1]);
  // A mouse's frame changes for the desktop only by the taps' answers to its buttons: one without
  // a button change is written before they see it, so that the pointer waits for no recognizer. A
  // touchpad's clone shows what the taps made of its touches (a fourth finger, one finger in a
  // middle drag): only a frame in which no touch ends, none is hidden or held and the clone does
  // not count the fingers goes first too.
  const bool writtenAsItCame =
      buttonChangeCount_ == 0 &&
      (!touchpad_ || (!touchEnded_ && !clonesOwnCount() && !toolKeysOwned_));
  if (writtenAsItCame) {
    passToClone(events, count);
    flush();
  }

  const std::uint64_t mask = delivery.liveMask();
  if (touchesChanged_ && touchpad_ && wants(mask, EventType::gesture)) {
    deliverTouches(delivery, false);
  }
  const std::size_t fourth = touchpad_ ? answerDesktopTap(delivery) : mirror_.slotCount();
  if (!writtenAsItCame) passToClone(events, count);
  if (fourth != mirror_.slotCount()) {
    mirror_.writeToClone(fourth, ABS_MT_TRACKING_ID, -1, cloneFrame_);
  }
  pressTaken_ = false;
  for (std::size_t i = 0; i < buttonChangeCount_; ++i) {
    if (reportsPressure_ && buttonChanges_[i].code == BTN_LEFT && buttonChanges_[i].value == 0) {
      deliverPressure(delivery, true);
    }
    handleButton(buttonChanges_[i].code, buttonChanges_[i].value, delivery);
  }
  if (reportsPressure_ && physicalDown_[0] && wants(mask, EventType::pressure)) {
    deliverPressure(delivery, false);
  }
  if (pointerMoved_ || (touchpad_ && touchesChanged_)) deliverMotion(delivery);
  if (touchpad_) {
    if (pressTaken_) showOneFinger();
    // After the clone counted its own fingers, once more to give the count back to the device.
    const bool owned = clonesOwnCount() || fourth != mirror_.slotCount();
    if (owned || toolKeysOwned_) syncToolKeys();
    toolKeysOwned_ = owned;
  }
  if (!writtenAsItCame) flush();
  for (std::uint64_t flagged = flaggedSlots_; flagged != 0; flagged &= flagged - 1) {
    Slot& slot = slots_[static_cast<std::size_t>(__builtin_ctzll(flagged))];
    if (slot.ended) slot.trackingId = -1;
    if (slot.began) {
      slot.landingX = slot.x;
      slot.landingY = slot.y;
      lastLandingTimestamp_ = lastTimestamp_;
    }
    slot.began = slot.moved = slot.ended = false;
  }
  flaggedSlots_ = 0;
}

[[gnu::hot]] void PointingDeviceTap::passToClone(const input_event* events, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const input_event& event = events[i];
    if (!goesToClone(event)) continue;
    // Touches hidden or held leave the clone's finger count to the tap.
    if (event.type == EV_KEY && isFingerCount(event.code) && clonesOwnCount()) continue;
    mirror_.pass(event, cloneFrame_);
  }
}

int PointingDeviceTap::stillTouches(bool& ending) const {
  int down = 0;
  for (const Slot& slot : slots()) {
    if (slot.trackingId < 0 || slot.began) continue;
    ++down;
    ending = ending || slot.ended;
    const double dx = (slot.x - slot.landingX) / xRange_.unitsPerMillimetre;
    const double dy = (slot.y - slot.landingY) / yRange_.unitsPerMillimetre;
    if (dx * dx + dy * dy > kDesktopTapSlideMillimetres * kDesktopTapSlideMillimetres) return -1;
  }
  return down;
}

bool PointingDeviceTap::looksLikeDesktopTap(bool ending) const {
  return stillTouches(ending) == 3 && ending &&
         lastTimestamp_ - lastLandingTimestamp_ < kDesktopTapSeconds;
}

[[gnu::hot]] std::size_t PointingDeviceTap::answerDesktopTap(TapDelivery& delivery) {
  const std::size_t none = mirror_.slotCount();
  if (!mirror_.holdsEnds() && (!touchEnded_ || !looksLikeDesktopTap(false))) return none;
  bool ending = false;
  bool began = false;
  int remaining = 0;
  for (const Slot& slot : slots()) {
    if (slot.trackingId < 0) continue;
    began = began || slot.began;
    remaining += slot.ended ? 0 : 1;
  }
  const bool stillATap = !began && buttonChangeCount_ == 0 && stillTouches(ending) >= 0 &&
                         lastTimestamp_ - lastLandingTimestamp_ < kDesktopTapSeconds;
  if (stillATap && remaining > 0) {
    // Fingers of the three lift, others stay: the desktop sees them stay too, until the taps can
    // answer.
    for (std::size_t slot = 0; slot < mirror_.slotCount(); ++slot) {
      if (slots_[slot].ended) mirror_.holdEnd(slot);
    }
    return none;
  }
  // The last finger lifts (the taps have answered this frame), or the hand did something a tap
  // does not.
  const std::size_t fourth =
      stillATap && delivery.pressPostedMeanwhile() ? landFourthFinger() : none;
  mirror_.endHeld(cloneFrame_);
  return fourth;
}

std::size_t PointingDeviceTap::landFourthFinger() {
  // A free slot of the clone, and a touch to copy: the fourth finger lands on the lowest of the
  // three, as firm and as large, so that the desktop counts it.
  const std::size_t none = mirror_.slotCount();
  std::size_t free = none;
  std::size_t model = none;
  for (std::size_t slot = mirror_.slotCount(); slot-- > 0;) {
    if (slots_[slot].trackingId < 0 && mirror_.cloneValue(slot, ABS_MT_TRACKING_ID) < 0) {
      free = free == none ? slot : free;
    } else if (slots_[slot].trackingId >= 0 && !slots_[slot].began) {
      model = slot;
    }
  }
  if (free == none || model == none) return none;
  int id = trackingIdMax_;
  for (const Slot& slot : slots()) {
    if (slot.trackingId == id) --id;
  }
  for (unsigned code = ABS_MT_TOUCH_MAJOR; code <= ABS_MT_TOOL_Y; ++code) {
    if (code == ABS_MT_TRACKING_ID || !mirror_.hasAxis(code)) continue;
    mirror_.writeToClone(free, code, mirror_.cloneValue(model, code), cloneFrame_);
  }
  mirror_.writeToClone(free, ABS_MT_TRACKING_ID, id, cloneFrame_);
  // A device that counts fingers by its tool keys counts four.
  const bool quad = clone_->hasKey(BTN_TOOL_QUADTAP) && clone_->isHeld(BTN_TOOL_TRIPLETAP);
  if (quad) {
    cloneFrame_.push_back(keyEvent(BTN_TOOL_TRIPLETAP, 0));
    cloneFrame_.push_back(keyEvent(BTN_TOOL_QUADTAP, 1));
  }
  flush();
  return free;
}

void PointingDeviceTap::showOneFinger() {
  const std::size_t none = mirror_.slotCount();
  std::size_t kept = none;
  int shown = 0;
  for (std::size_t slot = 0; slot < mirror_.slotCount(); ++slot) {
    if (slots_[slot].trackingId < 0 || slots_[slot].ended ||
        mirror_.cloneValue(slot, ABS_MT_TRACKING_ID) < 0) {
      continue;
    }
    ++shown;
    if (kept == none) kept = slot;
  }
  if (shown < 2) return;
  std::size_t fourth = none;
  if (looksLikeDesktopTap(true)) {
    // This frame first, as it is; then the fourth finger; then the others go.
    flush();
    fourth = landFourthFinger();
  }
  for (std::size_t slot = 0; slot < mirror_.slotCount(); ++slot) {
    if (slot != kept && slots_[slot].trackingId >= 0 && !slots_[slot].ended &&
        mirror_.cloneValue(slot, ABS_MT_TRACKING_ID) >= 0) {
      mirror_.hide(slot, cloneFrame_);
    }
  }
  if (fourth != none) mirror_.writeToClone(fourth, ABS_MT_TRACKING_ID, -1, cloneFrame_);
}

void PointingDeviceTap::syncToolKeys() {
  // While touches are hidden or held the clone counts the fingers it shows; otherwise the
  // device's.
  const bool hiding = clonesOwnCount();
  const std::size_t shown = mirror_.cloneTouchCount();
  const auto set = [this](unsigned key, bool down) {
    if (!clone_->hasKey(key)) return;
    // As the clone will hold it once this frame is written.
    bool held = clone_->isHeld(key);
    for (auto e = cloneFrame_.rbegin(); e != cloneFrame_.rend(); ++e) {
      if (e->type == EV_KEY && e->code == key) {
        held = e->value != 0;
        break;
      }
    }
    if (held != down) cloneFrame_.push_back(keyEvent(key, down ? 1 : 0));
  };
  const libevdev& evdev = device_.evdev();
  set(BTN_TOUCH, hiding ? shown > 0 : libevdev_get_event_value(&evdev, EV_KEY, BTN_TOUCH) != 0);
  for (std::size_t i = 0; i < std::size(kToolKeys); ++i) {
    set(kToolKeys[i],
        hiding ? shown == i + 1 : libevdev_get_event_value(&evdev, EV_KEY, kToolKeys[i]) != 0);
  }
}

void PointingDeviceTap::readEvent(const input_event& event) {
  switch (event.type) {
    case EV_KEY:
      if (physicalIndex(event.code) >= 0 && event.value != 2 &&
          buttonChangeCount_ < buttonChanges_.size()) {
        buttonChanges_[buttonChangeCount_++] = {event.code, event.value};
      }
      break;
    case EV_REL:
      if (event.code == REL_X || event.code == REL_Y) pointerMoved_ = true;
      break;
    case EV_ABS: {
      if (event.code == ABS_MT_SLOT) {
        currentSlot_ = static_cast<std::size_t>(std::max(event.value, 0));
        break;
      }
      if (currentSlot_ >= mirror_.slotCount()) break;
      Slot& slot = slots_[currentSlot_];
      flaggedSlots_ |= std::uint64_t{1} << currentSlot_;
      switch (event.code) {
        case ABS_MT_TRACKING_ID:
          if (event.value < 0) {
            if (slot.trackingId >= 0) slot.ended = touchEnded_ = true;
          } else {
            // The kernel leaves out values equal to the slot's last ones: they carry over.
            slot = Slot{.trackingId = event.value,
                        .x = slot.x,
                        .y = slot.y,
                        .pressure = slot.pressure,
                        .began = true};
          }
          touchesChanged_ = true;
          break;
        case ABS_MT_POSITION_X:
          slot.x = event.value;
          slot.moved = touchesChanged_ = true;
          break;
        case ABS_MT_POSITION_Y:
          slot.y = event.value;
          slot.moved = touchesChanged_ = true;
          break;
        case ABS_MT_PRESSURE:
          slot.pressure = event.value;
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

EventRecord PointingDeviceTap::makeEvent(EventType type) const {
  EventRecord event;
  event.type = type;
  event.timestamp = lastTimestamp_;
  event.deviceId = device_.deviceId();
  return event;
}

[[gnu::hot]] void PointingDeviceTap::deliverTouches(TapDelivery& delivery, bool endAll) {
  EventRecord event = makeEvent(EventType::gesture);
  const double width = static_cast<double>(xRange_.maximum - xRange_.minimum);
  const double height = static_cast<double>(yRange_.maximum - yRange_.minimum);
  for (const Slot& slot : slots()) {
    if (slot.trackingId < 0) continue;
    const PlatformTouchPhase phase = (slot.ended || endAll) ? PlatformTouchPhase::ended
                                     : slot.began           ? PlatformTouchPhase::began
                                     : slot.moved           ? PlatformTouchPhase::moved
                                                            : PlatformTouchPhase::stationary;
    platform::PlatformTouch touch;
    touch.normalizedPosition = {(slot.x - xRange_.minimum) / width,
                                1.0 - (slot.y - yRange_.minimum) / height};
    touch.phase = static_cast<std::int64_t>(phase);
    touch.deviceSize = sizePoints_;
    // Tracking ids are unique per device for a touch's life.
    touch.identity = {(device_.deviceId() << 20) ^ slot.trackingId};
    event.touches.push_back(touch);
  }
  delivery.deliver(event);
}

void PointingDeviceTap::deliverPressure(TapDelivery& delivery, bool released) {
  int pressure = 0;
  if (!released) {
    for (const Slot& slot : slots()) {
      if (slot.trackingId >= 0 && !slot.ended) pressure = std::max(pressure, slot.pressure);
    }
  }
  const double fraction = static_cast<double>(pressure) / pressureMax_;
  const std::int64_t stage = nextPressureStage(pressureStage_, fraction, released);
  const bool changed = stage != pressureStage_ || pressure != lastPressure_;
  pressureStage_ = stage;
  lastPressure_ = pressure;
  if (!changed || !wants(delivery.liveMask(), EventType::pressure)) return;
  EventRecord event = makeEvent(EventType::pressure);
  event.location = delivery.lastPointerLocation();
  event.flags = delivery.eventFlags();
  event.pressureStage = stage;
  event.pressure = fraction;
  delivery.deliver(event);
}

void PointingDeviceTap::handleButton(unsigned code, int value, TapDelivery& delivery) {
  const int index = physicalIndex(code);
  const bool press = value != 0;
  if (physicalDown_[index] == press) return;
  physicalDown_[index] = press;

  EventRecord event = makeEvent(press ? pressType(code) : releaseType(code));
  event.location = delivery.lastPointerLocation();
  event.flags = delivery.eventFlags();
  event.buttonNumber = buttonNumber(code);
  event.clickState = 1;
  bool passed = true;
  if (wants(delivery.liveMask(), event.type)) passed = delivery.deliver(event);

  if (press) {
    held_[index] = {};
    pressTaken_ = true;
    if (!passed || !isButtonPress(event.type)) return;
    const unsigned output = evdevButtonOf(event);
    EvdevSink* sink = clone_->hasKey(output) ? clone_.get() : virtualPointer_;
    pressTaken_ = sink != clone_.get() || output != code;
    if (sink == nullptr) return;
    append(sink, output, 1);
    held_[index] = {sink, output};
    return;
  }
  const Held held = held_[index];
  held_[index] = {};
  if (held.sink != nullptr) append(held.sink, held.code, 0);
  if (!passed || !isButtonRelease(event.type)) return;
  // The taps changed the release into another button's: it lets go of that button wherever it is
  // held (a press posted earlier).
  const unsigned output = evdevButtonOf(event);
  if (held.sink != nullptr && output == held.code) return;
  if (clone_->isHeld(output)) append(clone_.get(), output, 0);
  if (virtualPointer_ != nullptr && virtualPointer_->isHeld(output)) {
    append(virtualPointer_, output, 0);
  }
}

[[gnu::hot]] void PointingDeviceTap::deliverMotion(TapDelivery& delivery) {
  const std::uint64_t mask = delivery.liveMask();
  const EventType type = physicalDown_[0]           ? EventType::leftMouseDragged
                         : pressedButtonMask() == 0 ? EventType::mouseMoved
                                                    : EventType::null;
  if (type == EventType::null || !wants(mask, type)) return;
  EventRecord event = makeEvent(type);
  event.location = delivery.lastPointerLocation();
  event.flags = delivery.eventFlags();
  // The motion itself is in the frame and goes to the clone whatever the taps answer; a drag the
  // taps turn into a middle drag is one already, since the middle button is held meanwhile.
  delivery.deliver(event);
}

int PointingDeviceTap::pressedButtonMask() const {
  return (physicalDown_[0] ? 1 : 0) | (physicalDown_[1] ? 2 : 0) | (physicalDown_[2] ? 4 : 0);
}

void PointingDeviceTap::append(EvdevSink* sink, unsigned code, int value) {
  const input_event event{
      .time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = value};
  if (sink == clone_.get()) {
    cloneFrame_.push_back(event);
  } else if (pointerFrameCount_ < pointerFrame_.size() - 1) {
    pointerFrame_[pointerFrameCount_++] = event;
  }
}

[[gnu::hot]] void PointingDeviceTap::flush() {
  const input_event report{.time = {}, .type = EV_SYN, .code = SYN_REPORT, .value = 0};
  mirror_.finishFrame(cloneFrame_);
  cloneFrame_.push_back(report);
  clone_->write(cloneFrame_.data(), cloneFrame_.size());
  if (pointerFrameCount_ > 0 && virtualPointer_ != nullptr) {
    pointerFrame_[pointerFrameCount_++] = report;
    virtualPointer_->write(pointerFrame_.data(), pointerFrameCount_);
  }
  cloneFrame_.clear();
  pointerFrameCount_ = 0;
}

void PointingDeviceTap::endEverything(TapDelivery& delivery) {
  virtualPointer_ = delivery.virtualPointer();
  cloneFrame_.clear();
  pointerFrameCount_ = 0;
  const std::uint64_t mask = delivery.liveMask();
  const bool touching =
      std::any_of(slots().begin(), slots().end(), [](const Slot& s) { return s.trackingId >= 0; });
  if (touching && touchpad_ && wants(mask, EventType::gesture)) deliverTouches(delivery, true);
  if (reportsPressure_ && physicalDown_[0]) deliverPressure(delivery, true);
  for (unsigned code : kPhysicalButtons) handleButton(code, 0, delivery);
  flush();
  for (Slot& slot : slots()) slot = Slot{};
  clone_->releaseAll();
}

}  // namespace tavrin::linux_os
