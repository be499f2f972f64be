/*
 * Moves events through the tap list and reports what is left. Hardware and posted events meet in
 * `enter`, which sends one event through `pass` and then empties the `posted_` queue. `handling_`
 * stays true all that time, so a callback that posts or calls `intercept` cannot start a second
 * drain. The tap calls edit the same `taps_` list that a pass may be walking, so a released tap is
 * only marked until the pass ends.
 */
#include "Platform/sim/SimEventStream.h"

#include <algorithm>

namespace tavrin::sim {
namespace {

using platform::EventType;

}  // namespace

std::optional<platform::EventLocation> SimEventStream::currentPointerLocation(
    const platform::EventSource&) {
  return pointer_;
}

std::optional<platform::EventRecord> SimEventStream::CGEventCreateMouseEvent(
    const platform::EventSource&, EventType type, platform::EventLocation location,
    platform::MouseButton button) {
  if (creationFails_) return std::nullopt;
  platform::EventRecord event;
  event.type = type;
  event.location = location;
  event.buttonNumber = static_cast<std::int64_t>(button);
  event.clickState = platform::isMousePressOrRelease(type) ? 1 : 0;
  return event;
}

void SimEventStream::CGEventPost(platform::EventTapLocation, const platform::EventRecord& event) {
  platform::EventRecord posted = event;
  posted.timestamp = nanosToSeconds(scheduler_.now());
  // A post from inside a callback waits for the outer `enter` or `intercept` to drain it. With
  // nothing under way, the event goes through completely before this call returns.
  if (handling_) {
    posted_.push_back(posted);
    return;
  }
  enter(posted, true);
}

void SimEventStream::enterHardwareEvent(platform::EventRecord event) {
  enter(event, false);
}

void SimEventStream::setPointer(std::optional<platform::EventLocation> pointer) {
  pointer_ = pointer;
  if (pointer) lastPointer_ = *pointer;
}

void SimEventStream::enter(platform::EventRecord event, bool synthetic) {
  handling_ = true;
  pass(event, synthetic);
  enterPosted();
  handling_ = false;
  // Must follow the reset of `handling_`: while that is true the sweep returns at once, and
  // released taps would stay in the list.
  dropReleasedTaps();
}

void SimEventStream::dropReleasedTaps() {
  if (handling_) return;
  taps_.erase(
      std::remove_if(taps_.begin(), taps_.end(), [](const Tap& tap) { return tap.released; }),
      taps_.end());
}

bool SimEventStream::intercept(platform::EventRecord& event) {
  // Nested inside another event, only the taps run; the outer call still owns the queue and the
  // clean-up.
  if (handling_) return passTaps(event);
  handling_ = true;
  const bool survived = passTaps(event);
  enterPosted();
  handling_ = false;
  dropReleasedTaps();
  return survived;
}

void SimEventStream::enterPosted() {
  while (!posted_.empty()) {
    platform::EventRecord next = posted_.front();
    posted_.pop_front();
    pass(next, true);
  }
}

void SimEventStream::pass(platform::EventRecord& event, bool synthetic) {
  if (passTaps(event)) deliver(event, synthetic);
}

bool SimEventStream::passTaps(platform::EventRecord& event) {
  // Read before any tap runs, so a dropped event still moves the pointer, and a tap that rewrites
  // the location does not change where the pointer is.
  if (platform::isMouseEvent(event.type)) {
    lastPointer_ = event.location;
    pointer_ = event.location;
  }
  const std::uint64_t bit = platform::eventMaskBit(event.type);
  // By index: a callback may create or tear down taps while the event passes. A tap made during
  // the pass did not exist when the event entered; the taps already passed move up behind it.
  for (std::size_t i = 0; i < taps_.size(); ++i) {
    const Tap tap = taps_[i];
    // Checked as the pass reaches the tap, so one that an earlier callback disabled or released is
    // skipped for this same event.
    if (!isLive(tap) || (tap.mask & bit) == 0) continue;
    const std::uint64_t insertsBefore = headInserts_;
    // Only null counts: it drops the event and ends the pass, so later taps do not see it. Any
    // other return value is ignored, and changes count only when made through the pointer passed
    // in.
    if (tap.callback(event.type, &event, tap.context) == nullptr) return false;
    // With tap A at index 0 and B at 1, a head insertion by A's callback moves A to 1 and B to 2.
    // Adding 1 to `i`, plus the loop's own step, gives 2, which is B; without it A would run
    // again.
    i += static_cast<std::size_t>(headInserts_ - insertsBefore);
  }
  return true;
}

platform::EventTapRef SimEventStream::CGEventTapCreate(
    platform::EventTapLocation, platform::EventTapPlacement placement, platform::EventTapOptions,
    std::uint64_t eventsOfInterest, platform::EventTapCallback callback, void* context) {
  if (!isTrusted_()) {
    tapRecord("fail", eventsOfInterest);
    return 0;
  }
  Tap tap{nextRef_++, eventsOfInterest, callback, context};
  tap.enabled = true;  // a new tap is enabled, as the system makes it
  if (placement == platform::EventTapPlacement::headInsert) {
    taps_.push_front(tap);
    ++headInserts_;
  } else {
    taps_.push_back(tap);
  }
  tapRecord("create", eventsOfInterest);
  return tap.ref;
}

platform::RunLoopSourceRef SimEventStream::CFMachPortCreateRunLoopSource(platform::EventTapRef ref,
                                                                         std::int64_t) {
  Tap* tap = tapOf(ref);
  if (tap == nullptr) return 0;
  tap->source = nextRef_++;
  return tap->source;
}

void SimEventStream::CFRunLoopAddSourceToCurrentRunLoop(platform::RunLoopSourceRef source) {
  if (Tap* tap = tapOfSource(source)) tap->sourceAttached = true;
}

void SimEventStream::CFRunLoopSourceInvalidate(platform::RunLoopSourceRef source) {
  Tap* tap = tapOfSource(source);
  if (tap == nullptr || !tap->sourceAttached) return;
  tap->sourceAttached = false;
  tapRecord("invalidate");
}

// Prints no record itself, and a released tap is no longer found by its source. For an
// `invalidate` record the source has to be invalidated before this call.
void SimEventStream::CFMachPortInvalidate(platform::EventTapRef ref) {
  Tap* tap = tapOf(ref);
  if (tap == nullptr) return;
  // A pass under way goes on by index; the entry leaves once it is done.
  tap->released = true;
  tap->enabled = false;
  tap->sourceAttached = false;
  dropReleasedTaps();
}

void SimEventStream::CGEventTapEnable(platform::EventTapRef ref, bool enable) {
  Tap* tap = tapOf(ref);
  if (tap == nullptr) return;
  tap->enabled = enable;
  tapRecord(enable ? "enable" : "disable");
}

bool SimEventStream::CGEventTapIsEnabled(platform::EventTapRef ref) const {
  const Tap* tap = tapOf(ref);
  return tap != nullptr && tap->enabled;
}

void SimEventStream::disableTaps(platform::EventType notice) {
  // Callbacks wait until the walk over `taps_` is over, as one may create or release taps, which
  // would invalidate the loop's iterators. Enabled taps without an attached source are switched
  // off too but get no notice.
  std::vector<Tap> switchedOff;
  for (Tap& tap : taps_) {
    if (!tap.enabled) continue;
    tap.enabled = false;
    tapRecord("disable");
    if (tap.sourceAttached) switchedOff.push_back(tap);
  }
  for (const Tap& tap : switchedOff) {
    platform::EventRecord event;
    event.type = notice;
    tap.callback(notice, &event, tap.context);
  }
}

int SimEventStream::liveTapCount() const {
  int count = 0;
  for (const Tap& tap : taps_) count += isLive(tap) ? 1 : 0;
  return count;
}

SimEventStream::Tap* SimEventStream::tapOf(platform::EventTapRef ref) {
  for (Tap& tap : taps_) {
    if (tap.ref == ref && !tap.released) return &tap;
  }
  return nullptr;
}

const SimEventStream::Tap* SimEventStream::tapOf(platform::EventTapRef ref) const {
  for (const Tap& tap : taps_) {
    if (tap.ref == ref && !tap.released) return &tap;
  }
  return nullptr;
}

SimEventStream::Tap* SimEventStream::tapOfSource(platform::RunLoopSourceRef source) {
  // 0 is also the `source` of a tap that has none yet; without this check it would match such a
  // tap.
  if (source == 0) return nullptr;
  for (Tap& tap : taps_) {
    if (tap.source == source && !tap.released) return &tap;
  }
  return nullptr;
}

void SimEventStream::tapRecord(const char* op, std::optional<std::uint64_t> mask) {
  Json record;
  record["op"] = op;
  if (mask) record["mask"] = *mask;
  recorder_.emit("tap", std::move(record));
}

void SimEventStream::deliver(const platform::EventRecord& event, bool synthetic) {
  Json record;
  record["type"] = static_cast<std::uint32_t>(event.type);
  record["button"] = event.buttonNumber;
  record["x"] = jsonNumber(event.location.x);
  record["y"] = jsonNumber(event.location.y);
  record["flags"] = event.flags.bits();
  record["clickState"] = event.clickState;
  record["device"] = event.deviceId;
  record["synthetic"] = synthetic;
  recorder_.emit("deliver", std::move(record));
}

}  // namespace tavrin::sim
