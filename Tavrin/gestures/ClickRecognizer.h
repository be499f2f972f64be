#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "Platform/EventConstants.h"
#include "Platform/InlineVector.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WindowEvent.h"
#include "Tavrin/gestures/ClickState.h"
#include "Tavrin/gestures/PendingPresses.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {

// Judges each physical left or right press and release the event tap hands over: it passes,
// passes changed into a middle-button event, or is dropped while a middle click is synthesized.
// The touch side (`TrackpadClickSupport`, `MouseClickSupport`) arms and disarms the shared
// click state, each device its own arming and pan mode (`TouchArming`). One per application.
//
// Each press taken over is kept per device and button (`PendingPresses`) with what its own
// release is to become, so presses of several devices held at once each get exactly the release
// their press became. A middle release posted early on the user's behalf (the device went,
// gestures went off for the front application, pan mode ended before the physical release)
// leaves its press waiting to swallow the physical release.
//
// Threads: `processMouseEvent` runs on the event-tap thread; the supports call the touch entries
// from the contact-frame thread (multitouch mode) or the event-tap thread (gesture-event mode).
// `mutex_` guards `state_`, `armings_` and `presses_`; every entry point reads, decides and writes
// back under it as one unit.
//
// Nothing is posted while `mutex_` is held, and no notification handler takes it. Posting is
// synchronous: an event posted from the contact-frame thread (the pan release at the lift) or the
// event-tap thread passes the event tap on that same thread before the post returns, so a post
// from under the lock would re-enter `processMouseEvent` and deadlock on the non-recursive lock
// (or, were it recursive, judge the new event against a half-written state). So each entry
// point decides under the lock into a small plan, writes the state back, releases the lock and
// only then changes the event, notifies and synthesizes: a handler or re-entered event sees the
// state as this event left it.
class ClickRecognizer {
 public:
  // Bound to the process's settings catalogue, click synthesiser and notification centre.
  ClickRecognizer();
  ClickRecognizer(SettingsCatalogue& settings, Clicker& clicker,
                  platform::NotificationCenter& notifications);
  ClickRecognizer(const ClickRecognizer&) = delete;
  ClickRecognizer& operator=(const ClickRecognizer&) = delete;

  // `type` is the event's type (1 left press, 2 left release, 3 right press, 4 right release);
  // any other passes untouched. May change `event` in place (type, button number, flags).
  // Returns true when the event is to be dropped.
  bool processMouseEvent(platform::EventType type, platform::WindowEvent& event);

  // The touch side, one entry per device's touches: each device arms, disarms and holds pan mode
  // for itself alone, so one device's frames never end or start what another's touches made.
  // A mouse's touch event: its finger pattern arms the next press, or no longer does. Returns
  // the `settleCount` this left.
  std::uint64_t mouseTouches(std::int64_t deviceId, bool armed);
  // Counts every time the state was settled after a change may have been made to it, read
  // without the lock: while it stays as a touch entry's caller got it back, the armings and
  // presses are as that call left them, and the same call again would change nothing.
  std::uint64_t settleCount() const { return settleCount_.load(std::memory_order_acquire); }

  // What a touch support handed a touch entry last (`pattern`: its own encoding of the
  // arguments) and the settle count that call returned. Kept by the support, on its one thread.
  struct HandedOver {
    std::int64_t deviceId;
    unsigned pattern;
    std::uint64_t settleCount;
  };
  // The same hand-over again would change nothing: most frames are such, and they are spared the
  // lock.
  bool changesNothing(const std::optional<HandedOver>& last, std::int64_t deviceId,
                      unsigned pattern) const {
    return last && last->deviceId == deviceId && last->pattern == pattern &&
           last->settleCount == settleCount();
  }
  // A trackpad's touch event that did not end the gesture: three fingers arm the next press, or
  // start pan mode when a middle press of these touches is still down (`pan`, the
  // `cadTrackpadPan` setting); any other count disarms.
  // Returns the `settleCount` this left.
  std::uint64_t trackpadTouches(std::int64_t deviceId, bool threeFingers, bool pan);

  // The touches of `deviceId` have ended (their lift, their cancel, or touches that will not
  // report one: filtered away, withheld while gestures are off for the front application). What
  // they armed ends, and pan mode of theirs ends with its middle release, posted at `at` (the
  // gesture event's record) or else at the pointer; the physical release of a press pan mode
  // held is swallowed when it comes. The touches of another device end nothing here.
  void endGesture(std::int64_t deviceId, const platform::EventRecord* at = nullptr);
  // Every press taken over gets its middle release now, and pan mode and every arming end: its
  // physical release will not be judged here (the front application has gestures off, the tap
  // goes, the settings changed). Each physical release that does come later is swallowed.
  void releaseHeldPresses();
  // As above for what `deviceId` made or armed: its presses, the presses its touches armed, the
  // pan mode and arming of its touches. Presses of other devices keep their own releases.
  void releaseHeldPresses(std::int64_t deviceId);
  // A press or release while gestures are off for the front application, which is otherwise
  // passed untouched: true (drop) for the physical release of a press whose middle release was
  // posted early. A press forgets what an earlier press of its button left.
  bool processWhileGesturesOff(platform::EventType type, const platform::WindowEvent& event);
  // Some physical release is still to come that must be swallowed or judged here: the tap has to
  // see it, whatever else it intercepts.
  bool owesPhysicalRelease() const;
  // The drag manager restarts `deviceId`'s middle press with a posted left release and press:
  // the press becomes the middle press again whatever the fingers do meanwhile.
  void expectRestart(std::int64_t deviceId);

  // Snapshots, for the viewer and tests.
  ClickState clickState() const;
  PendingPresses pendingPresses() const;
  // A press of the device became a middle press and its button is still down.
  bool isDownClicked(std::int64_t deviceId) const;
  // A press of the device had its middle release posted early; its drags and release are
  // swallowed.
  bool isReleasedEarly(std::int64_t deviceId) const;
  // The device's button is down with a press the application never saw as one (swallowed, or
  // its middle release posted early): its drags are plain pointer motion.
  bool swallowsDrags(std::int64_t deviceId) const;

  SettingsCatalogue& settings() const { return settings_; }
  Clicker& clicker() const { return clicker_; }

 private:
  // The devices of presses owed a middle release: as many as are held at once, kept inline.
  using Devices = platform::InlineVector<std::int64_t, 4>;

  // The settings this recognizer reads, each read once per event before the lock is taken.
  struct Options {
    bool rightClickBlock;
    bool mutate;
    bool noClickSync;
    bool strictModifierMiddle;
    std::int64_t modifierMiddle;
  };

  // What is done with the event once the lock is released.
  struct Plan {
    enum class Action {
      none,               // nothing besides passing or dropping
      changeInPlace,      // notify "middleClick" `stage`, make the event a middle press/release
      synthesizeMiddle,   // `postMiddleClick(stage, flags, keepFlags)` at the event's position
      giveBackLeftClick,  // `postLeftClick(0, keepFlags = true, downUp)`
    };
    Action action = Action::none;
    // Middle releases owed to earlier presses (a press that lost its release, or the held pan
    // press a new press ends), posted first with this event's flags at its position, each for
    // the device of its press.
    Devices releasesFirst{};
    ClickStage stage = ClickStage::down;
    // changeInPlace: flags the changed event gets (the modifier path); none keeps its own.
    std::optional<platform::EventFlags> newFlags{};
    // synthesizeMiddle
    platform::EventFlags flags{};
    bool keepFlags = false;
    bool drop = false;
  };

  // What one device's touches hold: the click state's arming and pan fields, per device.
  struct TouchArming {
    std::int64_t device = 0;
    bool stopNextMouseDown = false;
    bool gestureEngaged = false;
    bool disregardMiddle = false;
    std::optional<platform::EventFlags> upFlags{};
  };

  // What `releaseHeldPresses` posts once the lock is released.
  struct EarlyReleases {
    Devices devices{};  // one middle release for the press of each
    // The first is the pan press's, with the flags of its swallowed release.
    bool pan = false;
    std::optional<platform::EventFlags> panFlags{};
  };

  Options readOptions() const;
  // Both run under the lock; they change `next` and `presses_`, never post.
  Plan decidePress(int button, const platform::WindowEvent& event, const Options& options);
  Plan decideRelease(int button, const platform::WindowEvent& event, const Options& options);
  // Under the lock: a right press or release with `rightClickBlock` off resets the state; the
  // middle presses it held are counted for their releases.
  void resetFor(std::int64_t device, Devices& released);
  // Under the lock: pan mode of `touches` ends; the presses it held get their releases (counted)
  // and those still down swallow their physical release later.
  void endPan(TouchArming& touches, Devices& released);
  // Under the lock: the device's touches arm the next press, or no longer do.
  void setArmed(std::int64_t deviceId, bool armed);
  TouchArming* armingOf(std::int64_t device);
  TouchArming& makeArmingOf(std::int64_t device);
  // The arming a press of `device` takes: that device's own when it armed, else the first armed.
  TouchArming* armingForPress(std::int64_t device);
  // Under the lock: the snapshot follows the presses and the armings.
  void settle();
  // Under the lock, when touches end or a device goes: the armings that hold nothing go. A
  // device's idle record stays between its frames, so arming and disarming allocate nothing.
  void forgetIdleArmings();
  EarlyReleases releaseMatching(const std::optional<std::int64_t>& deviceId);
  void postEarlyReleases(const EarlyReleases& releases);
  void carryOut(const Plan& plan, platform::WindowEvent& event);

  SettingsCatalogue& settings_;
  Clicker& clicker_;
  platform::NotificationCenter& notifications_;

  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> settleCount_{0};  // written under mutex_, by `settle`
  ClickState state_{};                         // the snapshot; `mouseDownTimeStamp` is its own
  platform::InlineVector<TouchArming, 4> armings_{};
  PendingPresses presses_{};
  std::optional<std::int64_t> restartOf_{};  // see `expectRestart`
  bool restartPressDue_ = false;
};

}  // namespace tavrin
