#include "Tavrin/interception/MainEventTap.h"

#include <string>

#include "Logging/Logging.h"
#include "Platform/Platform.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/policy/EventTapInstruction.h"
#include "Tools/AlertUtil.h"

namespace tavrin {
namespace {

using platform::EventType;
using platform::SystemLogLevel;

void systemLog(SystemLogLevel level, const char* text) {
  platform::currentPlatform().systemLog().write(level, text);
}

std::string tapFailureMessage() {
  // One version check picks both the path and the application name, so the two cannot disagree.
  const bool settingsApp =
      platform::currentPlatform().systemVersion().isOperatingSystemAtLeast(platform::kVentura);
  const std::string path = settingsApp ? "System Settings → Privacy & Security → Accessibility"
                                       : "System Preferences → Security & Privacy → Privacy → "
                                         "Accessibility";
  const std::string application = settingsApp ? "System Settings" : "System Preferences";
  return "Tavrin is unable to listen to input from your devices.\n\nMake sure Tavrin is added and "
         "enabled in " +
         path + ".\n\nTavrin will now quit and launch " + application + ".";
}

}  // namespace

MainEventTap::MainEventTap(const ApplicationToggle& applicationToggle,
                           ClickRecognizer& clickRecognizer, ForceRecognizer& forceRecognizer,
                           TouchViewer* viewer, AccessibilityPaneOpener& accessibilityPane)
    : events_(platform::currentPlatform().eventServices()),
      notifications_(platform::currentPlatform().notificationCenter()),
      eventMask_(clickRecognizer.settings()),
      eventProcessor_(clickRecognizer, forceRecognizer, viewer, applicationToggle),
      applicationToggle_(applicationToggle),
      accessibilityPane_(accessibilityPane) {
  currentEventMask_ = eventMask_.computeMask();
  configObserver_ = notifications_.addObserver(
      "gestureConfigUpdated", [this](const platform::Notification&) { onConfigUpdated(); });
  instructionObserver_ = notifications_.addObserver(
      "refreshEventTap",
      [this](const platform::Notification& note) { handleInstruction(note.object); });
}

MainEventTap::~MainEventTap() {
  // Both observer callbacks capture this, so they must be gone before the object is.
  notifications_.removeObserver(configObserver_);
  notifications_.removeObserver(instructionObserver_);
  // Its callback would reach a deleted object.
  release();
}

void MainEventTap::startTap() {
  // With nothing left to intercept, a release still owed to a press taken over keeps the tap
  // on the buttons until it has come: it must not reach the application as a lone release.
  heldForRelease_ = currentEventMask_ == 0 && eventProcessor_.owesPhysicalRelease();
  const std::uint64_t mask = heldForRelease_ ? EventMask::kButtons : currentEventMask_;
  if (mask == 0 || terminating_) return;
  // A configuration change or `start` during the start-up delay has made a tap already: it goes,
  // or both would hand every event to the processor.
  if (eventTap_ != 0 && events_.CGEventTapIsEnabled(eventTap_)) tearDown();
  release();
  eventTap_ = events_.CGEventTapCreate(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::defaultTap, mask, &MainEventTap::tapCallback, this);
  if (eventTap_ == 0) {
    failToCreate();
    return;
  }
  runLoopSource_ = events_.CFMachPortCreateRunLoopSource(eventTap_, 0);
  events_.CFRunLoopAddSourceToCurrentRunLoop(runLoopSource_);
  events_.CGEventTapEnable(eventTap_, true);
  platform::EventServices& events = events_;
  platform::currentPlatform().dispatch().mainQueue().async(
      [&events] { events.CFRunLoopRunCurrent(); });
}

void MainEventTap::failToCreate() {
  terminating_ = true;
  TAVRIN_LOG_ERROR(
      "Unable to listen to device input: the event tap could not be created; quitting");
  AlertUtil::showOneButtonAlert("Unable to listen to device input", tapFailureMessage(), "OK");
  accessibilityPane_.openAccessibilityPane();
  Logging::flush();
  // A failure: whatever started the application sees it in the exit status.
  platform::currentPlatform().application().terminate(kTapFailureStatus);
}

void MainEventTap::onConfigUpdated() {
  currentEventMask_ = eventMask_.computeMask();
  // The recognizers are fed by what the settings were: what they armed or hold ends now.
  eventProcessor_.eventsStopReaching();
  stopWhenReleased_ = false;
  tearDown();
  startTap();
}

void MainEventTap::release() {
  if (eventTap_ == 0) return;
  // Invalidating the port also invalidates the run loop source made from it, so both handles are
  // cleared. The zero in eventTap_ makes a second call do nothing.
  events_.CFMachPortInvalidate(eventTap_);
  eventTap_ = 0;
  runLoopSource_ = 0;
}

// Leaves eventTap_ set: the port itself goes at the next release, from startTap or the destructor.
void MainEventTap::tearDown() {
  if (eventTap_ != 0 && events_.CGEventTapIsEnabled(eventTap_)) {
    events_.CGEventTapEnable(eventTap_, false);
  }
  if (runLoopSource_ != 0) {
    events_.CFRunLoopSourceInvalidate(runLoopSource_);
    events_.CFRunLoopStopCurrent();
  }
}

void MainEventTap::handleInstruction(const std::optional<platform::NotificationObject>& object) {
  const auto instruction = object ? object->as<EventTapInstruction>() : std::nullopt;
  if (!instruction) return;
  switch (*instruction) {
    case EventTapInstruction::pause:
      if (eventTap_ != 0 && events_.CGEventTapIsEnabled(eventTap_)) {
        events_.CGEventTapEnable(eventTap_, false);
        eventProcessor_.eventsStopReaching();
      }
      return;
    case EventTapInstruction::resume:
      if (eventTap_ != 0 && !events_.CGEventTapIsEnabled(eventTap_)) {
        events_.CGEventTapEnable(eventTap_, true);
      }
      return;
    case EventTapInstruction::start:
      stopWhenReleased_ = false;
      tearDown();
      startTap();
      return;
    case EventTapInstruction::stop:
      if (eventTap_ != 0 && events_.CGEventTapIsEnabled(eventTap_)) {
        eventProcessor_.eventsStopReaching();
        // The physical release of a press taken over would reach the application as a lone
        // release: the tap stops once it has swallowed it.
        if (eventProcessor_.owesPhysicalRelease()) {
          stopWhenReleased_ = true;
          return;
        }
      }
      tearDown();
      return;
  }
}

// With no tap it makes one, with a disabled tap it switches that one back on, and with an enabled
// tap it only logs. The notice branch of handleEvent relies on this to revive the tap.
void MainEventTap::ensureTapEnabled() {
  if (eventTap_ == 0) {
    startTap();
    return;
  }
  if (events_.CGEventTapIsEnabled(eventTap_)) {
    systemLog(SystemLogLevel::debug, "com-brackwell-Tavrin Event tap already enabled");
    return;
  }
  systemLog(SystemLogLevel::debug,
            "com-brackwell-Tavrin Event tap exists but is not enabled. Enabling it");
  events_.CGEventTapEnable(eventTap_, true);
}

[[gnu::hot]] platform::EventRecord* MainEventTap::tapCallback(EventType type,
                                                              platform::EventRecord* event,
                                                              void* context) {
  if (context == nullptr) return event;
  return static_cast<MainEventTap*>(context)->handleEvent(type, event);
}

platform::EventRecord* MainEventTap::handleEvent(EventType type, platform::EventRecord* event) {
  // The switch-off notice comes first: while gestures are off for the front application the tap
  // must still come back, or it stays off for every application after it.
  if (platform::isTapDisabledNotice(type)) {
    systemLog(SystemLogLevel::debug,
              "com-brackwell-Tavrin Received error from event tap, restarting");
    ensureTapEnabled();
    return event;
  }
  if (event == nullptr) return event;
  if (stopWhenReleased_ || heldForRelease_) {
    const bool drop = eventProcessor_.processEventWhileGesturesOff(type, *event);
    if (!eventProcessor_.owesPhysicalRelease()) finishHoldForRelease();
    return drop ? nullptr : event;
  }
  if (applicationToggle_.disabledForApp()) {
    return eventProcessor_.processEventWhileGesturesOff(type, *event) ? nullptr : event;
  }
  return eventProcessor_.processEvent(type, *event) ? nullptr : event;
}

void MainEventTap::finishHoldForRelease() {
  if (stopWhenReleased_) {
    stopWhenReleased_ = false;
    tearDown();
    return;
  }
  // The owed release has come: interception ends as the settings asked.
  heldForRelease_ = false;
  tearDown();
}

}  // namespace tavrin
