#pragma once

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
  // ignore `x`, `y` and use the pointer position. Nothing is posted, and no "middleClick" sent,
  // when the pointer position cannot be read.
  void postMiddleClick(ClickStage stage, platform::EventFlags flags, bool keepFlags, double x,
                       double y, bool useCurrentLocation);
  // In a browser with the pointing hand showing, a middle click would open a link in a new tab;
  // a command-release there does what the user means instead.
  void postMiddleClickBrowserAware(ClickStage stage, platform::EventFlags flags, bool keepFlags,
                                   double x, double y, bool useCurrentLocation);
  // At the pointer position, with a click count of its own so repeated clicks read as double
  // clicks.
  void postLeftClick(platform::EventFlags flags, bool keepFlags, ClickStage stage);

  const std::optional<LeftClickEvent>& lastLeftDown() const { return lastLeftDown_; }
  const std::optional<LeftClickEvent>& lastLeftUp() const { return lastLeftUp_; }

 private:
  void post(platform::EventType type, platform::MouseButton button,
            platform::EventLocation location, platform::EventFlags flags, bool keepFlags,
            std::optional<std::int64_t> clickNumber);
  bool isRecent(const LeftClickEvent& event, double now) const;

  platform::EventServices& events_;
  platform::NotificationCenter& notifications_;
  platform::Workspace& workspace_;
  platform::Cursors& cursors_;
  platform::Clock& clock_;
  platform::EventSource eventSource_;
  std::optional<LeftClickEvent> lastLeftDown_;
  std::optional<LeftClickEvent> lastLeftUp_;
};

}  // namespace tavrin
