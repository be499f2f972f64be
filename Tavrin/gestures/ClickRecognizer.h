#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>

#include "Platform/EventConstants.h"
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
// `ClickState` through `withState`. One per application.
//
// Each press taken over is kept per device and button (`PendingPresses`) with what its own
// release is to become, so presses of several devices held at once each get exactly the release
// their press became. A middle release posted early on the user's behalf (the device went,
// gestures went off for the front application, pan mode ended before the physical release)
// leaves its press waiting to swallow the physical release.
//
// Threads: `processMouseEvent` runs on the event-tap thread; the supports call `withState` from
// the contact-frame thread (multitouch mode) or the event-tap thread (gesture-event mode).
// `mutex_` guards `state_` and `presses_`; every entry point reads, decides and writes back
// under it as one unit.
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

  // Runs `update(ClickState&, PendingPresses&)` under the lock and returns its result: the
  // supports' read-modify-write of the shared state. `update` must not post, synthesize or take
  // another lock that a notification handler could hold; it returns what is to be done
  // afterwards.
  template <class Update>
  auto withState(Update&& update) {
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<decltype(update(state_, presses_))>) {
      update(state_, presses_);
      settle(state_);
    } else {
      auto result = update(state_, presses_);
      settle(state_);
      return result;
    }
  }

  // The touches of `deviceId` have ended (their lift, or touches that will not report one:
  // filtered away, withheld while gestures are off for the front application). When they armed
  // the state or hold pan mode: disarm, and end pan mode with its middle release, posted at `at`
  // (the gesture event's record) or else at the pointer; the physical release of a press pan
  // mode held is swallowed when it comes. The touches of another device end nothing here.
  void endGesture(std::int64_t deviceId, const platform::EventRecord* at = nullptr);
  // Every press taken over gets its middle release now, and pan mode and the arming end: its
  // physical release will not be judged here (the front application has gestures off, so its
  // events pass the tap untouched). Each physical release that does come later is swallowed.
  void releaseHeldPresses();
  // As above for what `deviceId` made or armed: its presses, the presses its touches armed, the
  // pan mode and arming of its touches. Presses of other devices keep their own releases.
  void releaseHeldPresses(std::int64_t deviceId);
  // A press or release while gestures are off for the front application, which is otherwise
  // passed untouched: true (drop) for the physical release of a press whose middle release was
  // posted early. A press forgets what an earlier press of its button left.
  bool processWhileGesturesOff(platform::EventType type, const platform::WindowEvent& event);

  // Snapshots, for the viewer and tests.
  ClickState clickState() const;
  PendingPresses pendingPresses() const;
  // A press of the device became a middle press and its button is still down.
  bool isDownClicked(std::int64_t deviceId) const;
  // A press of the device had its middle release posted early; its drags and release are
  // swallowed.
  bool isReleasedEarly(std::int64_t deviceId) const;

  SettingsCatalogue& settings() const { return settings_; }
  Clicker& clicker() const { return clicker_; }

 private:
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
    // press a new press ends), posted first with this event's flags at its position.
    std::size_t releasesFirst = 0;
    ClickStage stage = ClickStage::down;
    // changeInPlace: flags the changed event gets (the modifier path); none keeps its own.
    std::optional<platform::EventFlags> newFlags{};
    // synthesizeMiddle
    platform::EventFlags flags{};
    bool keepFlags = false;
    bool drop = false;
  };

  // What `releaseHeldPresses` posts once the lock is released.
  struct EarlyReleases {
    std::size_t count = 0;
    // The first is the pan press's, with the flags of its swallowed release.
    bool pan = false;
    std::optional<platform::EventFlags> panFlags{};
  };

  Options readOptions() const;
  // Both run under the lock; they change `next` and `presses_`, never post.
  Plan decidePress(int button, const platform::WindowEvent& event, const Options& options,
                   ClickState& next);
  Plan decideRelease(int button, const platform::WindowEvent& event, const Options& options,
                     ClickState& next);
  // Under the lock: a right press or release with `rightClickBlock` off resets the state; the
  // middle presses it held are counted for their releases.
  std::size_t resetFor(std::int64_t device, ClickState& next);
  // Under the lock: pan mode ends; the presses it held get their releases (counted) and those
  // still down swallow their physical release later.
  std::size_t endPan(ClickState& next);
  // Under the lock: the derived fields follow the presses and the arming.
  void settle(ClickState& state) const;
  EarlyReleases releaseMatching(const std::optional<std::int64_t>& deviceId);
  void postEarlyReleases(const EarlyReleases& releases);
  void carryOut(const Plan& plan, platform::WindowEvent& event);

  SettingsCatalogue& settings_;
  Clicker& clicker_;
  platform::NotificationCenter& notifications_;

  mutable std::mutex mutex_;
  ClickState state_{};
  PendingPresses presses_{};
};

}  // namespace tavrin
