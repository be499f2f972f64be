#pragma once

#include <mutex>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/Platform.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/synthesis/LeftClickEvent.h"

namespace tavrin {

// Turns the recognizers' requests into mouse events posted at the HID level, so the rest of the
// system, the event tap included, sees them like hardware events. One process-wide instance.
//
// `postMiddleClick` keeps no state and is called from the contact-frame thread and the event-tap
// thread alike. `postLeftClick` and `postMiddleClickBrowserAware` are called only from the
// event-tap thread, the only reader and writer of `lastLeftDown_` and `lastLeftUp_`.
class Clicker {
 public:
  static constexpr double kDoubleClickIntervalSeconds = 2.0;

  explicit Clicker(platform::Platform& platform);

  // Made on first use from the installed platform and never released.
  static Clicker& shared();
  // Drops the process's instance; the next `shared()` makes one from the platform installed
  // then. For tests only, while no other thread uses it.
  static void resetForTesting();

  // `keepFlags`: leave the new events' flags as the source gives them. `useCurrentLocation`:
  // ignore `x`, `y` and use the pointer position. When the pointer position cannot be read, a
  // press or a whole click is not posted (and no "middleClick" sent), but a release is posted
  // at the last known pointer position: a middle press already posted must never stay held.
  // True when something was posted. `device`: the device whose press the posted events
  // continue (0 for a click of its own), so the press's own release finds them.
  bool postMiddleClick(ClickStage stage, platform::EventFlags flags, bool keepFlags, double x,
                       double y, bool useCurrentLocation, std::int64_t device = 0);
  // In a browser with the pointing hand showing, a middle click would open a link in a new tab;
  // a command-release there does what the user means instead.
  void postMiddleClickBrowserAware(ClickStage stage, platform::EventFlags flags, bool keepFlags,
                                   double x, double y, bool useCurrentLocation);
  // What `postMiddleClickBrowserAware` would do now: true when the front application is a listed
  // browser showing the pointing hand. Read at a press, so that its release is decided with it.
  bool pointsAtBrowserLink() const;
  // At the pointer position, with a click count of its own so repeated clicks read as double
  // clicks.
  void postLeftClick(platform::EventFlags flags, bool keepFlags, ClickStage stage,
                     std::int64_t device = 0);
  // Where the pointer was seen last (an intercepted event's position): a release due while the
  // pointer cannot be read is posted there.
  void notePointer(platform::EventLocation location) { rememberPointer(location); }
  // A left release and a new left press at the pointer: the press starts a new click (click
  // count 1), never a double click.
  void restartLeftPress(platform::EventFlags flags, std::int64_t device);

  const std::optional<LeftClickEvent>& lastLeftDown() const { return lastLeftDown_; }
  const std::optional<LeftClickEvent>& lastLeftUp() const { return lastLeftUp_; }

 private:
  void post(platform::EventType type, platform::MouseButton button,
            platform::EventLocation location, platform::EventFlags flags, bool keepFlags,
            std::optional<std::int64_t> clickNumber, std::int64_t device);
  bool isRecent(const LeftClickEvent& event, double now) const;
  // The pointer position, remembered as the last known one; none when it cannot be read.
  std::optional<platform::EventLocation> readPointer();
  void rememberPointer(platform::EventLocation location);
  std::optional<platform::EventLocation> lastKnownPointer() const;

  platform::EventServices& events_;
  platform::NotificationCenter& notifications_;
  platform::Workspace& workspace_;
  platform::Cursors& cursors_;
  platform::Clock& clock_;
  platform::EventSource eventSource_;
  std::optional<LeftClickEvent> lastLeftDown_;
  std::optional<LeftClickEvent> lastLeftUp_;
  mutable std::mutex pointerMutex_;  // guards lastKnownPointer_: both click threads post here
  std::optional<platform::EventLocation> lastKnownPointer_;
};

}  // namespace tavrin
