#pragma once

#include <cstdint>
#include <mutex>

#include "Platform/EventConstants.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WindowEvent.h"
#include "Tavrin/gestures/ClickState.h"
#include "Tavrin/gestures/DeviceIdSet.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {

// Judges each physical left or right press and release the event tap hands over: it passes,
// passes changed into a middle-button event, or is dropped while a middle click is synthesized.
// The touch side (`TrackpadClickSupport`, `MouseClickSupport`) arms and disarms the shared
// `ClickState` through `withState`. One per application.
//
// Threads: `processMouseEvent` runs on the event-tap thread; the supports call `withState` from
// the contact-frame thread (multitouch mode) or the event-tap thread (gesture-event mode).
// `mutex_` guards `state_` and `downClickedDevices_`; every entry point reads, decides and writes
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

  // Runs `update(ClickState&, DeviceIdSet&)` under the lock and returns its result: the supports'
  // read-modify-write of the shared state. `update` must not post, synthesize or take another
  // lock that a notification handler could hold; it returns what is to be done afterwards.
  template <class Update>
  auto withState(Update&& update) {
    std::lock_guard lock(mutex_);
    return update(state_, downClickedDevices_);
  }

  // Snapshots, for the viewer and tests.
  ClickState clickState() const;
  bool isDownClicked(std::int64_t deviceId) const;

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
    ClickStage stage = ClickStage::down;
    // changeInPlace: flags the changed event gets (the modifier path); none keeps its own.
    std::optional<platform::EventFlags> newFlags{};
    // synthesizeMiddle
    platform::EventFlags flags{};
    bool keepFlags = false;
    bool drop = false;
  };

  Options readOptions() const;
  // Both run under the lock; they change `next` and `downClickedDevices_`, never post.
  Plan decidePress(bool leftPress, const platform::WindowEvent& event, const Options& options,
                   ClickState& next);
  Plan decideRelease(const platform::WindowEvent& event, const Options& options, ClickState& next);
  void carryOut(const Plan& plan, platform::WindowEvent& event);

  SettingsCatalogue& settings_;
  Clicker& clicker_;
  platform::NotificationCenter& notifications_;

  mutable std::mutex mutex_;
  ClickState state_{};
  DeviceIdSet downClickedDevices_{};
};

}  // namespace tavrin
