/*
 * Turns raw multitouch frames into touch events with unwanted contacts filtered out. processFrame
 * selects the device's record as current_, drops stale marks, works out the resting thumb and
 * sends each contact through convertContact. There stageToPhase derives a phase from the contact's
 * stage and history, and the filters in turn may hide the contact, end it early or begin it again.
 * Survivors fill the event; with none, no event results, and lostTouches_ notes a device whose
 * live touches vanished. The helpers work on current_, so it must be set first and one frame
 * finished before the next.
 */
#include "Tavrin/touch/MTTouchTracker.h"

#include <cmath>

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/Device.h"
#include "Tavrin/touch/TouchEventObserver.h"
#include "Tavrin/touch/TouchPhase.h"

namespace tavrin {

using platform::MTTouch;

namespace {

constexpr float kMovingSpeed = 0.1f;        // normalized velocity on one axis
constexpr float kFastThumbSpeed = 0.5f;     // a resting thumb faster than this is let go
constexpr float kDefaultLightTouch = 0.4f;  // total pressure
constexpr float kDefaultLargeMinorAxis = 8.0f;
// Added to the minor-axis limit to get the major-axis one: the default 8 gives 18, a stored 10
// gives 20.
constexpr float kLargeMajorAxisExtra = 10.0f;

float positionX(const MTTouch& contact) {
  return contact.normalizedVector.position.x;
}
float positionY(const MTTouch& contact) {
  return contact.normalizedVector.position.y;
}

// One axis is enough and the sign does not matter: a velocity of (0.05, -0.2) is moving, (0.1,
// 0.1) is not.
bool isMoving(const MTTouch& contact) {
  return std::fabs(contact.normalizedVector.velocity.x) > kMovingSpeed ||
         std::fabs(contact.normalizedVector.velocity.y) > kMovingSpeed;
}

bool movesFast(const MTTouch& contact) {
  return std::fabs(contact.normalizedVector.velocity.x) > kFastThumbSpeed ||
         std::fabs(contact.normalizedVector.velocity.y) > kFastThumbSpeed;
}

// True for an empty span; restingThumbAfter asks only after it has found the thumb in the frame,
// so it passes at least one contact.
bool allMoving(std::span<const MTTouch> contacts) {
  for (const MTTouch& contact : contacts) {
    if (!isMoving(contact)) return false;
  }
  return true;
}

bool inCentreBox(const MTTouch& contact) {
  const float x = positionX(contact);
  const float y = positionY(contact);
  return x > 0.3f && x < 0.7f && y > 0.3f && y < 0.7f;
}

// A thumb lying flat is markedly longer than wide; a fingertip is nearly round.
bool isElongated(const MTTouch& contact) {
  // Guards the division below; written as a negation so that a NaN width is turned away too.
  if (!(contact.minorAxis > 0)) return false;
  const float ratio = contact.majorAxis / contact.minorAxis;
  // 12 by 8 gives 1.5 and counts as a flat thumb; 9 by 8 gives 1.125, which is a fingertip. A
  // ratio of 3 or more is not taken for a thumb either.
  return ratio > 1.3f && ratio < 3.0f;
}

// The result points into the caller's frame, so it must not be kept beyond that frame.
const MTTouch* findContact(std::span<const MTTouch> contacts, std::int32_t pathIndex) {
  for (const MTTouch& contact : contacts) {
    if (contact.pathIndex == pathIndex) return &contact;
  }
  return nullptr;
}

// Every contact of the frame with another path index is at least `distance` away, measured
// between absolute positions.
bool isFarFromOthers(const MTTouch& contact, std::span<const MTTouch> contacts, float distance) {
  const platform::MTPoint& at = contact.absoluteVector.position;
  for (const MTTouch& other : contacts) {
    // A contact with no others around it passes as far away, which is why restingEdgeFilter checks
    // the contact count itself.
    if (other.pathIndex == contact.pathIndex) continue;
    const float dx = other.absoluteVector.position.x - at.x;
    const float dy = other.absoluteVector.position.y - at.y;
    // Offsets of 21 and 28 give exactly 35, which still passes for a distance of 35.
    if (std::sqrt(dx * dx + dy * dy) < distance) return false;
  }
  return true;
}

// A stored 0 means "not set": the tracker's own limit. A negative value switches the filter off
// (a limit that is not above 0 is never applied).
float limitOrDefault(float stored, float fallback) {
  return stored == 0.0f ? fallback : stored;
}

}  // namespace

const char* toString(MTTouchTracker::RestingThumbState state) {
  switch (state) {
    case MTTouchTracker::RestingThumbState::begin:
      return "begin";
    case MTTouchTracker::RestingThumbState::end:
      return "end";
    case MTTouchTracker::RestingThumbState::resting:
      return "resting";
  }
  return "?";
}

MTTouchTracker::MTTouchTracker(DevicesModel& devicesModel)
    : MTTouchTracker(devicesModel, platform::currentPlatform().multitouchFramework(),
                     platform::currentPlatform().systemLog(), SettingsCatalogue::shared()) {}

// The pressure and size limits are resolved once, here, while the raw-framework switch and the
// mouse insets are read through settings_ as contacts arrive. largeTouchMajorAxis_ is computed
// from largeTouchMinorAxis_, so it must be declared after it.
MTTouchTracker::MTTouchTracker(DevicesModel& devicesModel, platform::MultitouchFramework& framework,
                               platform::SystemLog& systemLog, const SettingsCatalogue& settings)
    : disableThumbRejection_(settings.disableThumbRejection.enabled()),
      disablePalmRejection_(settings.disablePalmRejection.enabled()),
      lightTouchFilter_(limitOrDefault(settings.filterLightTouches.value(), kDefaultLightTouch)),
      largeTouchMinorAxis_(
          limitOrDefault(settings.filterLargeTouches.value(), kDefaultLargeMinorAxis)),
      largeTouchMajorAxis_(largeTouchMinorAxis_ + kLargeMajorAxisExtra),
      devicesModel_(devicesModel),
      framework_(framework),
      systemLog_(systemLog),
      settings_(settings) {}

// The steps marked inline run for every frame or every contact: made part of the frame's code
// they cost no call, which costs more than most of them.
inline std::uint64_t MTTouchTracker::deviceIdOf(platform::MTDeviceRef device) {
  std::uint64_t deviceId = 0;
  if (framework_.MTDeviceGetDeviceID(device, deviceId) != platform::kMTSuccess) {
    systemLog_.write(platform::SystemLogLevel::error,
                     "com-brackwell-Tavrin Unable to obtain deviceId");
    // A failed read does not stop the frame: it goes on under the record for id 0, and whatever
    // the call left in the variable is discarded.
    deviceId = 0;
  }
  return deviceId;
}

[[gnu::hot]] inline MTTouchTracker::DeviceContacts& MTTouchTracker::contactsOf(
    std::uint64_t deviceId) {
  // Frames come in runs from one device.
  if (current_->inUse && current_->deviceId == deviceId) return *current_;
  // One pass looks for the device's own record, the first unused one and the one with the lowest
  // lastFrame. An unused record is preferred; with all in use and last frames 40, 12 and 33, the
  // record at 12 is taken over.
  DeviceContacts* unused = nullptr;
  DeviceContacts* idlest = &devices_[0];
  for (DeviceContacts& device : devices_) {
    if (device.inUse && device.deviceId == deviceId) return device;
    if (!device.inUse && unused == nullptr) unused = &device;
    if (device.lastFrame < idlest->lastFrame) idlest = &device;
  }
  DeviceContacts& taken = unused != nullptr ? *unused : *idlest;
  // Cleared whole, so that no started, ended or filter marks of the former device apply to the new
  // one's path indexes.
  taken = DeviceContacts{};
  taken.deviceId = deviceId;
  taken.inUse = true;
  return taken;
}

void MTTouchTracker::forgetDevice(std::uint64_t deviceId) {
  for (DeviceContacts& device : devices_) {
    // Cleared in place, so current_ may go on pointing at this record; contactsOf compares inUse
    // and the id again before reusing it.
    if (device.inUse && device.deviceId == deviceId) device = DeviceContacts{};
  }
}

// Reading clears the value, so a loss is handed out once. processFrame resets it on entry, so it
// has to be taken after a frame and before the next one.
[[gnu::hot]] std::optional<std::int64_t> MTTouchTracker::takeLostTouches() {
  const std::optional<std::int64_t> lost = lostTouches_;
  lostTouches_.reset();
  return lost;
}

// Returns the device's id when its last event left touches in contact, and clears that mark so
// that a second call returns none. It only searches the records: unlike contactsOf it never takes
// one over for an unknown device.
std::optional<std::int64_t> MTTouchTracker::withholdTouches(platform::MTDeviceRef device) {
  if (device == nullptr) return std::nullopt;
  const std::uint64_t deviceId = deviceIdOf(device);
  for (DeviceContacts& contacts : devices_) {
    if (contacts.inUse && contacts.deviceId == deviceId && contacts.liveTouchesReported) {
      contacts.liveTouchesReported = false;
      return static_cast<std::int64_t>(deviceId);
    }
  }
  return std::nullopt;
}

// Path indexes are reused, so a starting contact not yet in startedTouches is a new finger and
// must not inherit marks. If path 3 was marked too large and vanished without an ending stage, a
// new path 3 would otherwise stay hidden by largeFilter until it lifted. This has to run before
// stageToPhase, which adds the id to startedTouches.
inline void MTTouchTracker::forgetStaleHistory(Contacts contacts) {
  for (const MTTouch& contact : contacts) {
    const std::int64_t id = contact.pathIndex;
    const bool starting = contact.stage >= 1 && contact.stage <= 3;
    if (!starting || current_->startedTouches.contains(id)) continue;
    current_->wristTouches.erase(id);
    current_->tooLightTouches.erase(id);
    current_->largeTouches.erase(id);
    current_->restingPalm.erase(id);
    current_->restingTopThumb.erase(id);
    if (current_->restingThumb && current_->restingThumb->id == contact.pathIndex) {
      current_->restingThumb.reset();
    }
  }
}

std::optional<TouchEvent> MTTouchTracker::processFrame(platform::MTDeviceRef device,
                                                       const MTTouch* contacts, std::int32_t count,
                                                       double timestamp) {
  std::optional<TouchEvent> framed;
  // A fresh event for each call, because the overload that fills it does not clear it first.
  TouchEvent event;
  if (processFrame(device, contacts, count, timestamp, event)) framed = event;
  return framed;
}

// The event must arrive with empty touches and verdicts: they are appended to without clearing,
// and the test for an empty frame relies on it. On a false return the verdicts may still have been
// filled, but the other fields are not set.
[[gnu::hot]] bool MTTouchTracker::processFrame(platform::MTDeviceRef device,
                                               const MTTouch* contacts, std::int32_t count,
                                               double timestamp, TouchEvent& event) {
  lostTouches_.reset();
  if (device == nullptr) return false;
  // A null array or a count of 0 or less becomes an empty frame and is still processed, so that a
  // resting thumb is dropped and live touches are noted as lost.
  const Contacts frameContacts(
      contacts, contacts != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0);

  const std::uint64_t deviceId = deviceIdOf(device);
  current_ = &contactsOf(deviceId);
  // The stamp by which contactsOf finds the record idle for longest.
  current_->lastFrame = ++frameCount_;
  forgetStaleHistory(frameContacts);
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (framework_.MTDeviceGetSensorSurfaceDimensions(device, width, height) !=
      platform::kMTSuccess) {
    systemLog_.write(platform::SystemLogLevel::error,
                     "com-brackwell-Tavrin Unable to obtain device dimensions");
    // The frame goes on with a 0 by 0 surface; the filters here do not use the size, which is only
    // copied into the touches.
    width = 0;
    height = 0;
  }
  // The cached lookup lives in the device's record, so devices taking turns do not push out each
  // other's answer.
  const std::optional<DeviceType> kind =
      devicesModel_.typeForLocation(locationIdForMultitouchId(deviceId), current_->kind);

  // Before any contact is converted: the override below reads the thumb of this frame.
  if (isTrackpad(kind) && !disableThumbRejection_) {
    current_->restingThumb = restingThumbAfter(frameContacts);
  }

  const Frame frame{frameContacts, isInternalTrackpad(kind), isMouse(kind),
                    static_cast<float>(width), static_cast<float>(height)};
  TouchSet& touches = event.touches;
  ContactVerdicts& verdicts = event.verdicts;
  std::size_t movingCount = 0;
  PhaseTally phases;
  for (const MTTouch& contact : frameContacts) {
    TouchRejection rejection = TouchRejection::none;
    const std::size_t heldBefore = touches.size();
    const bool touch = convertContact(contact, frame, rejection, touches);
    // Only a touch that made the set grow is tallied. It is read back from the end, so the tally
    // relies on the set adding there.
    if (touches.size() > heldBefore) {
      const Touch& added = *(touches.end() - 1);
      phases.addPhase(added.phase);
      phases.addRawPhase(added.rawPhase);
    }
    // A contact whose end was reported before (phase none, no filter) is no longer there.
    if (touch || rejection != TouchRejection::none) {
      verdicts.add({contact.pathIndex,
                    {positionX(contact), positionY(contact)},
                    contact.majorAxis,
                    contact.minorAxis,
                    contact.zTotal,
                    rejection});
    }
    if (touch && isMoving(contact)) ++movingCount;
  }
  if (touches.empty()) {
    // Set only if the device's last event left touches in contact, since consumers would otherwise
    // go on holding them. Clearing the mark below keeps the following empty frames from noting the
    // same loss again.
    if (current_->liveTouchesReported) lostTouches_ = static_cast<std::int64_t>(deviceId);
    current_->liveTouchesReported = false;
    if (!verdicts.empty()) {
      reportContactsWithdrawn(static_cast<std::int64_t>(deviceId), timestamp, verdicts);
    }
    return false;
  }

  // Touches may still be present, all of them ending. The begin times are cleared before the copy
  // below, so this last event carries none, though its string ids were already made with them.
  const bool gestureEnded = !phases.anyInContact;
  if (gestureEnded) current_->touchBeginTimestamps.clear();
  current_->liveTouchesReported = !gestureEnded;
  event.timestamp = timestamp;
  event.phaseHex = phases.phaseHex;
  event.rawPhaseHex = phases.rawPhaseHex;
  event.touchBeginTimestamps = current_->touchBeginTimestamps;
  event.gestureEnded = gestureEnded;
  // Counted against every delivered contact, so a frame with a rejected contact never moves.
  event.gestureMoved = movingCount == frameContacts.size();
  event.deviceId = static_cast<std::int64_t>(deviceId);
  event.deviceType = kind;
  event.touchCount = static_cast<std::int64_t>(touches.size());
  reportTouchEvent(event);
  return true;
}

// The started and ended sets make began and ended appear once per touch, because insert is true
// only for a new id. Stages 1, 2, 3, 4, 5, 7 of a contact at rest give began, stationary,
// stationary, stationary, ended, none.
inline std::int64_t MTTouchTracker::stageToPhase(const MTTouch& contact) {
  const std::int64_t id = contact.pathIndex;
  switch (contact.stage) {
    case 1:
    case 2:
    case 3:  // starting
      current_->endedTouches.erase(id);
      return current_->startedTouches.insert(id) ? TouchPhase::began : TouchPhase::stationary;
    case 4:  // touching
      current_->startedTouches.erase(id);
      current_->endedTouches.erase(id);
      return isMoving(contact) ? TouchPhase::moved : TouchPhase::stationary;
    case 5:
    case 6:
    case 7:  // ending
      current_->startedTouches.erase(id);
      return current_->endedTouches.insert(id) ? TouchPhase::ended : TouchPhase::none;
    default:  // no contact
      current_->startedTouches.erase(id);
      current_->endedTouches.erase(id);
      return TouchPhase::none;
  }
}

// Moves the thumb one state per frame: begin when detected, then resting for as long as it
// qualifies, then end for one frame, then nothing. convertContact reads the result for the same
// frame through restingThumbOverride.
std::optional<MTTouchTracker::Thumb> MTTouchTracker::restingThumbAfter(Contacts contacts) const {
  if (!current_->restingThumb) return detectRestingThumb(contacts);

  const Thumb& thumb = *current_->restingThumb;
  const MTTouch* contact = findContact(contacts, thumb.id);
  if (contact == nullptr) return std::nullopt;  // lifted, or the frame is empty
  // A thumb that reaches the middle, a lone contact, a whole hand, or a hand that moves as one
  // are all working fingers.
  const bool letGo =
      inCentreBox(*contact) || contacts.size() == 1 || contacts.size() >= 5 || allMoving(contacts);
  switch (thumb.state) {
    case RestingThumbState::begin:
      return Thumb{thumb.id, letGo ? RestingThumbState::end : RestingThumbState::resting};
    case RestingThumbState::resting:
      return Thumb{thumb.id, letGo || movesFast(*contact) ? RestingThumbState::end
                                                          : RestingThumbState::resting};
    case RestingThumbState::end:
      // Detection is not run in this frame, so the same contact can be taken for a resting thumb
      // again in the next frame at the earliest.
      return std::nullopt;  // reported began again last frame: an ordinary contact now
  }
  return std::nullopt;
}

std::optional<MTTouchTracker::Thumb> MTTouchTracker::detectRestingThumb(Contacts contacts) {
  // The same bounds as in restingThumbAfter, where a lone contact or five and more let the thumb
  // go.
  if (contacts.size() < 2 || contacts.size() > 4) return std::nullopt;
  const MTTouch* nearEdge = nullptr;
  int nearEdgeCount = 0;
  for (const MTTouch& contact : contacts) {
    if (positionY(contact) < 0.25f) {
      nearEdge = &contact;
      ++nearEdgeCount;
    }
  }
  // Two contacts in the near band could both be working fingers, so neither is chosen.
  if (nearEdgeCount != 1) return std::nullopt;
  const MTTouch& thumb = *nearEdge;
  if ((thumb.stage != 3 && thumb.stage != 4) || isMoving(thumb)) return std::nullopt;
  // Within 0.05 of the edge the shape does not matter. At y = 0.2 a 12 by 8 contact is accepted
  // and a 9 by 8 one is not.
  if (!(positionY(thumb) < 0.05f || isElongated(thumb))) return std::nullopt;
  return Thumb{thumb.pathIndex, RestingThumbState::begin};
}

[[gnu::hot]] inline bool MTTouchTracker::convertContact(const MTTouch& contact, const Frame& frame,
                                                        TouchRejection& rejection,
                                                        TouchSet& touches) {
  // Must run once per contact and frame, since it changes the started and ended sets. The
  // unfiltered result is kept for the touch's rawPhase, which filters do not alter.
  const std::int64_t rawPhase = stageToPhase(contact);
  std::int64_t phase = rawPhase;

  // Only a setting that is exactly true skips the filters, the mouse insets and the wrist test.
  if (settings_.rawPrivateFramework.enabled() != true) {
    // The first filter that withdraws the contact (suppresses it, or reports it ended where it
    // was not ending) gives the reason.
    const auto judged = [&](std::int64_t filtered, TouchRejection reason) {
      const bool withdrawn = (filtered == TouchPhase::none && phase != TouchPhase::none) ||
                             (filtered == TouchPhase::ended && phase != TouchPhase::ended);
      if (withdrawn && rejection == TouchRejection::none) rejection = reason;
      // Passed on even when nothing was withdrawn, since a filter can also turn the phase into
      // began, and the next filter has to judge that new phase.
      phase = filtered;
    };
    judged(restingThumbOverride(contact, phase), TouchRejection::restingThumb);
    if (!disablePalmRejection_ && frame.internalTrackpad) {
      judged(restingPalmFilter(contact, phase, frame.contacts), TouchRejection::palm);
      judged(restingTopThumbFilter(contact, phase, frame.contacts), TouchRejection::edgeThumb);
    }
    judged(lightFilter(contact, phase), TouchRejection::tooLight);
    judged(largeFilter(contact, phase), TouchRejection::tooLarge);
    // A contact already hidden stops here, so neither the mouse insets nor the wrist test can
    // replace the reason recorded above.
    if (phase == TouchPhase::none) return false;
    if (frame.mouse) {
      if (outsideMouseInsets(contact)) {
        rejection = TouchRejection::outsideMouseArea;
        return false;
      }
    } else if (frame.contacts.size() >= 2 && wristFilterDrops(contact, phase)) {
      rejection = TouchRejection::wrist;
      return false;
    }
  }
  // Unfiltered too, a contact whose end was already reported (or that is no contact at all) is
  // nothing to report: no emitted touch has phase 0.
  if (phase == TouchPhase::none) return false;

  const std::int64_t id = contact.pathIndex;
  // A began made by a filter counts as well, so a contact that is let back in gets a new begin
  // time, taken from the current frame.
  if (phase == TouchPhase::began) current_->touchBeginTimestamps.set(id, contact.timestamp);
  const TouchStringId& stringId = stringIds_.stringId(id, current_->touchBeginTimestamps.find(id));
  // After the string id, so that an ended touch still carries its begin time.
  if (phase == TouchPhase::ended) current_->touchBeginTimestamps.erase(id);

  // Made in place in the set: a touch is a large record, and most frames keep it.
  touches.insertMade([&] {
    return Touch{
        .pos = {positionX(contact), positionY(contact)},
        .absPos = TouchPoint{contact.absoluteVector.position.x, contact.absoluteVector.position.y},
        .velocity =
            TouchPoint{contact.normalizedVector.velocity.x, contact.normalizedVector.velocity.y},
        .phase = phase,
        .rawPhase = rawPhase,
        .deviceWidth = frame.deviceWidth,
        .deviceHeight = frame.deviceHeight,
        .id = id,
        .stringId = stringId,
        .touchOrigin = TouchOrigin::mtEvent,
    };
  });
  return true;
}

// A thumb that comes to rest while at stage 4 reads ended, then none on each frame of rest, then
// began when let go, so consumers see two separate touches. The state is the one restingThumbAfter
// settled before the contacts were converted.
inline std::int64_t MTTouchTracker::restingThumbOverride(const MTTouch& contact,
                                                         std::int64_t phase) const {
  if (!current_->restingThumb || current_->restingThumb->id != contact.pathIndex) return phase;
  switch (current_->restingThumb->state) {
    case RestingThumbState::begin:
      // Consumers that already hold the touching thumb drop it on this ended report.
      return contact.stage == 4 ? TouchPhase::ended : TouchPhase::none;
    case RestingThumbState::resting:
      return TouchPhase::none;
    case RestingThumbState::end:
      // Let go as an ordinary touch, unless it is lifting: its end was reported at its rest.
      return phase == TouchPhase::ended || phase == TouchPhase::none ? TouchPhase::none
                                                                     : TouchPhase::began;
  }
  return phase;
}

std::int64_t MTTouchTracker::restingPalmFilter(const MTTouch& contact, std::int64_t phase,
                                               Contacts contacts) {
  // The release zone starts well inside the candidate zone, so a palm wavering about the limit
  // does not flicker: at x = 0.2 a contact is not newly taken for a palm, but one already
  // withdrawn stays withdrawn.
  static constexpr RestingEdge palm{
      .isCandidate = [](const MTTouch& c) { return positionX(c) < 0.15f || positionX(c) > 0.85f; },
      .minimumDistance = 35.0f,
      .isReleased = [](const MTTouch& c) { return positionX(c) > 0.3f && positionX(c) < 0.7f; },
  };
  return restingEdgeFilter(palm, current_->restingPalm, contact, phase, contacts);
}

std::int64_t MTTouchTracker::restingTopThumbFilter(const MTTouch& contact, std::int64_t phase,
                                                   Contacts contacts) {
  // Works like the palm's zones: at y = 0.85 a contact keeps whichever status it had.
  static constexpr RestingEdge topThumb{
      .isCandidate = [](const MTTouch& c) { return positionY(c) > 0.9f; },
      .minimumDistance = 40.0f,
      .isReleased = [](const MTTouch& c) { return positionY(c) < 0.8f; },
  };
  return restingEdgeFilter(topThumb, current_->restingTopThumb, contact, phase, contacts);
}

// Shared by the palm and top-thumb filters, each with its own set of withdrawn ids. A contact
// enters the set once, stays hidden while it is in it, and leaves it by lifting, by being alone or
// by reaching the release zone.
std::int64_t MTTouchTracker::restingEdgeFilter(const RestingEdge& edge, TouchIdSet& rejected,
                                               const MTTouch& contact, std::int64_t phase,
                                               Contacts contacts) {
  // Already hidden, by an earlier filter or because it ended: the set is left unchanged.
  if (phase == TouchPhase::none) return TouchPhase::none;
  const std::int64_t id = contact.pathIndex;

  if (!rejected.contains(id)) {
    // The count is tested because isFarFromOthers is true for a lone contact, which must stay
    // usable at the edge.
    if (edge.isCandidate(contact) && contacts.size() >= 2 &&
        isFarFromOthers(contact, contacts, edge.minimumDistance)) {
      rejected.insert(id);
      // A contact consumers already hold is reported ended once so that they drop it.
      return phase == TouchPhase::began ? TouchPhase::none : TouchPhase::ended;
    }
    return phase;
  }

  // A withdrawn contact that lifts ends unseen: its end was reported when it was withdrawn, and
  // a began report now would leave consumers holding a touch that no frame ends.
  if (phase == TouchPhase::ended) {
    rejected.erase(id);
    return TouchPhase::none;
  }
  if (contacts.size() > 1 && !edge.isReleased(contact)) return TouchPhase::none;
  // Alone on the surface, or moved to where working fingers are: a new touch.
  rejected.erase(id);
  // Consumers were told that it ended or never heard of it, so a moved or stationary report would
  // refer to a touch they do not hold.
  return TouchPhase::began;
}

inline std::int64_t MTTouchTracker::lightFilter(const MTTouch& contact, std::int64_t phase) {
  // A limit that is not above 0 switches the filter off.
  if (!(lightTouchFilter_ > 0) || phase == TouchPhase::none) return phase;
  const std::int64_t id = contact.pathIndex;
  const bool tooLight = contact.zTotal < lightTouchFilter_;
  switch (phase) {
    case TouchPhase::ended:
      current_->tooLightTouches.erase(id);
      return TouchPhase::ended;
    case TouchPhase::began:
      // With the default limit 0.4, a contact that begins at 0.3 is marked and hidden, stays
      // hidden at 0.35, and is reported as began once it reaches 0.4.
      if (!tooLight) return TouchPhase::began;
      current_->tooLightTouches.insert(id);
      return TouchPhase::none;
    default:
      // Only contacts that were too light when they began are marked, so a touch that started
      // firmly and then lightens is kept.
      if (!current_->tooLightTouches.contains(id)) return phase;
      if (tooLight) return TouchPhase::none;
      current_->tooLightTouches.erase(id);
      return TouchPhase::began;  // pressed firmly enough at last
  }
}

inline std::int64_t MTTouchTracker::largeFilter(const MTTouch& contact, std::int64_t phase) {
  if (!(largeTouchMinorAxis_ > 0) || phase == TouchPhase::none) return phase;
  const std::int64_t id = contact.pathIndex;
  // The size is not looked at again once a contact is marked, so one that shrinks below the limits
  // stays hidden.
  if (current_->largeTouches.contains(id)) {
    if (phase == TouchPhase::ended) current_->largeTouches.erase(id);
    return TouchPhase::none;  // suppressed until it ends
  }
  // Both axes must exceed their limits: with the defaults 8 and 18, 9 by 20 is withdrawn and 9 by
  // 15 is kept.
  if (contact.minorAxis > largeTouchMinorAxis_ && contact.majorAxis > largeTouchMajorAxis_) {
    current_->largeTouches.insert(id);
    // A contact that is just beginning is unknown to consumers and simply hidden; one they may
    // hold is reported ended once.
    return phase == TouchPhase::began ? TouchPhase::none : TouchPhase::ended;
  }
  return phase;
}

// Called for frames of two or more contacts on devices that are not mice, so a lone contact in the
// band is neither marked nor dropped.
bool MTTouchTracker::wristFilterDrops(const MTTouch& contact, std::int64_t phase) {
  const std::int64_t id = contact.pathIndex;
  if (positionY(contact) >= 0.03f) {
    current_->wristTouches.erase(id);  // left the band: a normal contact for good
    return false;
  }
  if (phase == TouchPhase::began) {
    // Only a beginning inside the band sets the mark. A finger that began at y = 0.2 and slides
    // down to 0.01 is not in the set and is kept.
    current_->wristTouches.insert(id);
    return true;
  }
  return current_->wristTouches.contains(id);
}

inline bool MTTouchTracker::outsideMouseInsets(const MTTouch& contact) const {
  const float x = positionX(contact);
  const float y = positionY(contact);
  // The settings are compared directly with normalized positions, so they are limits rather than
  // widths: with a right limit of 0.9, x = 0.9 is kept and 0.91 is dropped. There is no lower
  // limit on y.
  return x > settings_.mouseRightInset.value() || x < settings_.mouseLeftInset.value() ||
         y > settings_.mouseTopInset.value();
}

}  // namespace tavrin
