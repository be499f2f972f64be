#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "Platform/WindowEvent.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// A firm one-finger press on a force-sensing trackpad (the second pressure stage) becomes a
// middle press, and easing off below that stage the middle release. The trackpad's touch events
// (stored through `ForceSupport`) tell how many fingers rest; the pressure events tell the stage.
//
// State: idle, or pressed (`hitStage2`, with `beginTouchEvent` the touch event seen at the press).
//   any           + pressure event while the latest touch event is not one finger resting (a
//                   finger's lift rests none)
//                                  -> idle; the middle release if pressed; the event passes
//   idle          + stage 2        -> pressed; the middle press; the event is dropped
//   pressed       + stage 2        -> pressed; the event is dropped
//   any           + stage 0 or 1   -> idle; when pressed, the release and the event is
//                                     dropped, else it passes
//   any           + another stage  -> unchanged (a stage the device should not report is no
//                                     stage); dropped while pressed, else it passes
//   pressed       + `endPress`     -> idle; the release (the trackpad went away, gestures were
//                                     switched off for the front application)
//   pressed       + the touches of the press's device all end
//                                  -> idle; the release (no pressure event need follow)
// The release is decided with the press: a middle press gets a middle release whatever the front
// application or the cursor shows meanwhile; a press that posted nothing because a browser link
// was under the pointer gets the command-release there: the physical left release of the
// pressure's device, when it comes, carries command (`takeLinkRelease`), so the browser sees one
// left release, never a posted one and the physical one after it.
//
// Threads: the touch events are stored from the contact-frame thread or the event-tap thread,
// pressure events arrive on the event-tap thread. All state is guarded by `mutex_`: storing the
// latest touch event is one hold of the lock, and each pressure event reads it, copies it into
// `beginTouchEvent` and makes its transition in another. Clicks are posted after the lock is
// released.
class ForceRecognizer {
 public:
  ForceRecognizer() = default;
  ForceRecognizer(const ForceRecognizer&) = delete;
  ForceRecognizer& operator=(const ForceRecognizer&) = delete;

  // Replaces the latest trackpad touch event; the end of the held press's touches releases it.
  void setMostRecentTouchEvent(const TouchEvent& touchEvent);
  // True when the pressure event is to be dropped. Reads its stage and its event record's flags
  // and position (without an event record: the source's flags, at the pointer).
  bool processPressureEvent(const platform::WindowEvent& event);

  // Ends a held press with its release and forgets the latest touch event: the touches no
  // longer reach here. With a device id, only a press begun on that device's touches and only
  // that device's latest touch event. May be called from any thread.
  void endPress();
  void endPressOf(std::int64_t deviceId);

  // On the event-tap thread, for each left release and press of `deviceId`. A release while a
  // link's command-release is owed to that device: the flags it is to carry instead of its own.
  // A press: whatever was owed is over (its release went by before the pressure eased).
  std::optional<platform::EventFlags> takeLinkRelease(std::int64_t deviceId,
                                                      platform::EventFlags flags);
  void forgetLinkRelease(std::int64_t deviceId);

  // Copies of the state.
  std::optional<TouchEvent> mostRecentTouchEvent() const;
  std::optional<TouchEvent> beginTouchEvent() const;
  bool hitStage2() const;

 private:
  // What a pressure event means to the recognizer.
  enum class PressureInput {
    notOneFinger,  // the latest touch event is missing or does not hold exactly one touch
    deepPress,     // stage 2
    lighterPress,  // stage 0 or 1
    noStage,       // any other stage
  };
  // The release a press owes, decided when it was posted.
  enum class Release {
    middle,       // a middle press was posted
    commandLeft,  // nothing was posted: the link under the pointer gets a command-release
    none,         // nothing was posted and nothing is owed (the pointer could not be read)
  };
  // What to post once the lock is released.
  enum class Post { nothing, press, release };
  struct Outcome {
    Post post;
    bool drop;
  };

  // One pressure event's transition, under `mutex_`.
  Outcome apply(PressureInput input);

  mutable std::mutex mutex_;  // guards the fields below but `linkReleaseOwed_`
  std::optional<TouchEvent> mostRecentTouchEvent_;
  std::optional<TouchEvent> beginTouchEvent_;
  bool hitStage2_ = false;
  Release release_ = Release::none;  // while `hitStage2_`
  // The device whose physical left release is to carry command, and the flags beside it.
  struct LinkRelease {
    std::int64_t device;
    platform::EventFlags flags;
  };
  std::optional<LinkRelease> linkRelease_;
  // Set while `linkRelease_` is: every press and release asks without taking the lock.
  std::atomic<bool> linkReleaseOwed_{false};
};

}  // namespace tavrin
