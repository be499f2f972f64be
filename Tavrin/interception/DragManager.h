#pragma once

#include <optional>

#include "Platform/EventServices.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WindowEvent.h"

namespace tavrin {

class ApplicationToggle;
class ClickRecognizer;

// Rewrites the left drags of a press that became a middle press into middle drags, and turns
// pointer motion into middle drags while the trackpad pan mode holds a middle press. Applications
// that pan or orbit on the middle button then see one consistent middle drag.
//
// Called on the event-tap thread, like the "humanClickDownUp" notification it follows.
class DragManager {
 public:
  DragManager(ClickRecognizer& clickRecognizer, const ApplicationToggle& appToggle);
  ~DragManager();
  DragManager(const DragManager&) = delete;
  DragManager& operator=(const DragManager&) = delete;

  // True drops the drag.
  bool processLeftMouseDragged(platform::WindowEvent& event);
  void processMouseMoved(const platform::WindowEvent& event);

 private:
  // `device`: the device whose press or pointer motion the drag continues.
  void postMiddleDrag(platform::EventLocation location, platform::EventFlags flags,
                      std::int64_t device);

  ClickRecognizer& clickRecognizer_;
  const ApplicationToggle& appToggle_;
  platform::EventServices& events_;
  platform::NotificationCenter& notifications_;
  platform::EventSource eventSource_;
  bool processedLastMouseMoved_ = false;
  std::optional<bool> shiftInLastDragFlags_;
  // A press restart was posted and its release has not yet passed the tap: the "humanClickDownUp"
  // it causes does not forget the shift state.
  bool restartPending_ = false;
  platform::ObserverToken humanClickObserver_;
};

}  // namespace tavrin
