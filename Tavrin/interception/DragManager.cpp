#include "Tavrin/interception/DragManager.h"

#include "Platform/Platform.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"

namespace tavrin {

using platform::EventFlags;
using platform::EventType;

DragManager::DragManager(ClickRecognizer& clickRecognizer, const ApplicationToggle& appToggle)
    : clickRecognizer_(clickRecognizer),
      appToggle_(appToggle),
      events_(platform::currentPlatform().eventServices()),
      notifications_(platform::currentPlatform().notificationCenter()),
      eventSource_(events_.CGEventSourceCreate(platform::kEventSourceStatePrivate)) {
  humanClickObserver_ =
      notifications_.addObserver("humanClickDownUp", [this](const platform::Notification&) {
        // The release of a restart this manager made is no click of the user's.
        if (restartPending_) {
          restartPending_ = false;
          return;
        }
        shiftInLastDragFlags_.reset();
      });
}

DragManager::~DragManager() {
  notifications_.removeObserver(humanClickObserver_);
}

bool DragManager::processLeftMouseDragged(platform::WindowEvent& event) {
  // A restart's pair has passed the tap before the next drag comes.
  restartPending_ = false;
  if (!clickRecognizer_.isDownClicked(event.deviceID())) {
    // The application saw no press (it was swallowed, or its middle release was posted early):
    // its drags are plain pointer motion.
    if (clickRecognizer_.swallowsDrags(event.deviceID())) event.setType(EventType::mouseMoved);
    return false;
  }
  const SettingsCatalogue& settings = clickRecognizer_.settings();
  if (settings.mutateMouseDragEvents.enabled() || appToggle_.mutateDragForApp()) {
    event.setType(EventType::otherMouseDragged);
    return false;
  }
  const platform::EventRecord* record = event.eventRecord();
  if (record == nullptr) return false;
  if (settings.panOrbitFusion360.effective() && appToggle_.fusion360Front()) {
    // The CAD application switches between pan and orbit only when a middle press begins, so a
    // change of shift mid-drag restarts the press.
    const bool shift = record->flags.contains(EventFlags::shift);
    if (shiftInLastDragFlags_ && *shiftInLastDragFlags_ != shift) {
      restartPending_ = true;
      clickRecognizer_.expectRestart(event.deviceID());
      clickRecognizer_.clicker().restartLeftPress(record->flags, event.deviceID());
    }
    shiftInLastDragFlags_ = shift;
  }
  postMiddleDrag(record->location, record->flags, event.deviceID());
  return true;
}

void DragManager::processMouseMoved(const platform::WindowEvent& event) {
  if (!processedLastMouseMoved_ && clickRecognizer_.clickState().disregardMiddle) {
    if (const platform::EventRecord* record = event.eventRecord()) {
      postMiddleDrag(record->location, record->flags, record->deviceId);
    }
  }
  processedLastMouseMoved_ = !processedLastMouseMoved_;
}

void DragManager::postMiddleDrag(platform::EventLocation location, EventFlags flags,
                                 std::int64_t device) {
  auto drag = events_.CGEventCreateMouseEvent(eventSource_, EventType::otherMouseDragged, location,
                                              platform::MouseButton::center);
  if (!drag) return;
  drag->flags = flags;
  drag->deviceId = device;
  events_.CGEventPost(platform::EventTapLocation::hid, *drag);
}

}  // namespace tavrin
