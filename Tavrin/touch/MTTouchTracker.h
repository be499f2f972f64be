#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "Platform/MTTouch.h"
#include "Platform/MultitouchFramework.h"
#include "Platform/SystemLog.h"
#include "Tavrin/touch/ContactVerdict.h"
#include "Tavrin/touch/DeviceType.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchIdSet.h"
#include "Tavrin/touch/TouchStringIdCache.h"
#include "Tavrin/touch/TouchTimestampMap.h"

namespace tavrin {

class SettingsCatalogue;

// Turns one contact frame of a multitouch device into at most one touch event. It follows each
// contact through its life (began, touching, ended), rejects contacts of a resting hand rather
// than of working fingers (a thumb resting at the near edge; palms and a thumb resting at the
// sides or the far edge of a built-in trackpad; wrists at the near edge; contacts too light or
// too large; contacts outside the usable area of a mouse) and records when each contact began.
//
// What it remembers of the contacts is kept per device (several devices of one kind share a
// tracker), keyed by path index within the device; a path index that begins anew starts with no
// filter or thumb history of an earlier contact whose end was never seen. It also tells when a
// device's reported touches will report no end of their own (`takeLostTouches`).
//
// Called only from its registrar's frame callback on the framework's thread, never by two threads
// at once: it has no lock (the registrar serialises `forgetDevice` with the frames). The
// device-kind lookup goes through the devices model, which guards itself. A steady frame
// allocates nothing.
class MTTouchTracker {
 public:
  // What happens to the contact taken for a thumb resting at the near edge of a trackpad.
  enum class RestingThumbState {
    begin,    // just detected: reported ended once (when touching) so that consumers drop it
    end,      // released: reported began once, then forgotten
    resting,  // confirmed: suppressed
  };
  struct Thumb {
    std::int32_t id = 0;  // path index
    RestingThumbState state = RestingThumbState::begin;
    friend bool operator==(const Thumb&, const Thumb&) = default;
  };

  // Uses the framework and log of the installed platform and the process's settings.
  explicit MTTouchTracker(DevicesModel& devicesModel);
  // Reads the thumb, palm, light and large settings now; `rawPrivateFramework` and the mouse
  // insets are read again for every contact. All references must outlive the tracker.
  MTTouchTracker(DevicesModel& devicesModel, platform::MultitouchFramework& framework,
                 platform::SystemLog& systemLog, const SettingsCatalogue& settings);

  MTTouchTracker(const MTTouchTracker&) = delete;
  MTTouchTracker& operator=(const MTTouchTracker&) = delete;

  // One frame: the device's handle (none yields nothing), its `count` contacts in the
  // framework's order and the frame's timestamp in seconds. None when no contact survives.
  std::optional<TouchEvent> processFrame(platform::MTDeviceRef device,
                                         const platform::MTTouch* contacts, std::int32_t count,
                                         double timestamp);
  // The same into a fresh event of the caller's, which a frame path makes on its stack: a touch
  // event is a few kilobytes, and one made in place in an optional is zeroed whole first. False
  // when no contact survives; the event then holds nothing to use.
  bool processFrame(platform::MTDeviceRef device, const platform::MTTouch* contacts,
                    std::int32_t count, double timestamp, TouchEvent& event);

  // After a frame that yielded nothing: the device whose last touch event still held touches, if
  // any (its touches were all filtered away); they count as ended from now on. Cleared by the call.
  std::optional<std::int64_t> takeLostTouches();
  // The device's touches will not reach the consumers (its frames are withheld): its id when its
  // last touch event still held touches, which count as ended from now on. Changes nothing else.
  std::optional<std::int64_t> withholdTouches(platform::MTDeviceRef device);
  // Forgets everything about the device's contacts (it was unregistered).
  void forgetDevice(std::uint64_t deviceId);

  // Of the device of the last frame.
  const std::optional<Thumb>& restingThumb() const { return current_->restingThumb; }
  const TouchTimestampMap& touchBeginTimestamps() const { return current_->touchBeginTimestamps; }
  float lightTouchFilter() const { return lightTouchFilter_; }
  float largeTouchMinorAxis() const { return largeTouchMinorAxis_; }
  float largeTouchMajorAxis() const { return largeTouchMajorAxis_; }

 private:
  using Contacts = std::span<const platform::MTTouch>;

  // What every contact of one frame is converted against.
  struct Frame {
    Contacts contacts;  // all delivered contacts, before any filtering
    bool internalTrackpad;
    bool mouse;
    float deviceWidth;
    float deviceHeight;
  };

  // One rejection rule for a hand resting at an edge of a built-in trackpad.
  struct RestingEdge {
    bool (*isCandidate)(const platform::MTTouch&);
    float minimumDistance;  // to every other contact of the frame, device units
    bool (*isReleased)(const platform::MTTouch&);
  };

  // What is remembered of one device's contacts.
  struct DeviceContacts {
    std::uint64_t deviceId = 0;
    bool inUse = false;
    bool liveTouchesReported = false;  // its last touch event held a touch that had not ended
    std::uint64_t lastFrame = 0;       // frame counter of its last frame, to pick a slot to reuse
    DevicesModel::TypeLookup kind;     // its kind as last read from the devices model
    TouchTimestampMap touchBeginTimestamps;
    TouchIdSet wristTouches;
    TouchIdSet tooLightTouches;
    TouchIdSet largeTouches;
    TouchIdSet startedTouches;
    TouchIdSet endedTouches;
    std::optional<Thumb> restingThumb;
    TouchIdSet restingPalm;
    TouchIdSet restingTopThumb;
  };
  // Devices followed at once; beyond that the longest idle one makes way.
  static constexpr std::size_t kDevices = 4;

  std::uint64_t deviceIdOf(platform::MTDeviceRef device);
  DeviceContacts& contactsOf(std::uint64_t deviceId);
  // Contacts starting under a path index not started before: whatever the filters remember of
  // that index belongs to an earlier contact.
  void forgetStaleHistory(Contacts contacts);

  std::int64_t stageToPhase(const platform::MTTouch& contact);

  // The resting thumb after this frame: detection when there is none, else its next state.
  std::optional<Thumb> restingThumbAfter(Contacts contacts) const;
  static std::optional<Thumb> detectRestingThumb(Contacts contacts);

  // True when the contact survives: its touch joins `touches` (unless an equal one is held
  // there). Otherwise `rejection` says why when a filter withdrew it.
  bool convertContact(const platform::MTTouch& contact, const Frame& frame,
                      TouchRejection& rejection, TouchSet& touches);
  std::int64_t restingThumbOverride(const platform::MTTouch& contact, std::int64_t phase) const;
  // The filters only trackpads and frames of several contacts need stay out of
  // convertContact's code, which a mouse's every frame runs.
  [[gnu::noinline]] std::int64_t restingPalmFilter(const platform::MTTouch& contact,
                                                   std::int64_t phase, Contacts contacts);
  [[gnu::noinline]] std::int64_t restingTopThumbFilter(const platform::MTTouch& contact,
                                                       std::int64_t phase, Contacts contacts);
  static std::int64_t restingEdgeFilter(const RestingEdge& edge, TouchIdSet& rejected,
                                        const platform::MTTouch& contact, std::int64_t phase,
                                        Contacts contacts);
  std::int64_t lightFilter(const platform::MTTouch& contact, std::int64_t phase);
  std::int64_t largeFilter(const platform::MTTouch& contact, std::int64_t phase);
  // True when the contact is to be dropped as a resting wrist.
  [[gnu::noinline]] bool wristFilterDrops(const platform::MTTouch& contact, std::int64_t phase);
  bool outsideMouseInsets(const platform::MTTouch& contact) const;

  const bool disableThumbRejection_;
  const bool disablePalmRejection_;
  const float lightTouchFilter_;
  const float largeTouchMinorAxis_;
  const float largeTouchMajorAxis_;
  DevicesModel& devicesModel_;
  platform::MultitouchFramework& framework_;
  platform::SystemLog& systemLog_;
  const SettingsCatalogue& settings_;

  std::array<DeviceContacts, kDevices> devices_{};
  DeviceContacts* current_ = &devices_[0];  // the device of the frame being converted
  std::uint64_t frameCount_ = 0;
  std::optional<std::int64_t> lostTouches_;
  TouchStringIdCache stringIds_;
};

const char* toString(MTTouchTracker::RestingThumbState state);

}  // namespace tavrin
