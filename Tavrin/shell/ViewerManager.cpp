/*
 * Opens a window at a device's first touch, routes that device's later events to the window's
 * scene, and remembers which windows the user closed. showTouches looks up the controller by
 * device id or builds one with makeViewerWindow. A closing window comes back through
 * windowWillClose, which recovers the device from the window's identifier. Controllers that leave
 * the map move to retired_ instead of being destroyed, and the viewerActive flag records whether
 * the viewer is on.
 */
#include "Tavrin/shell/ViewerManager.h"

#include <charconv>
#include <string>

#include "Platform/Platform.h"
#include "Tools/AlertUtil.h"

namespace tavrin {

ViewerManager::ViewerManager()
    : ViewerManager(platform::currentPlatform().viewerWindows(),
                    platform::currentPlatform().notificationCenter(),
                    platform::currentPlatform().dispatch(),
                    platform::currentPlatform().systemLog()) {}

ViewerManager::ViewerManager(platform::ViewerWindows& windows,
                             platform::NotificationCenter& notifications,
                             platform::Dispatch& dispatch, platform::SystemLog& systemLog)
    : windows_(windows),
      notifications_(notifications),
      dispatch_(dispatch),
      systemLog_(systemLog) {}

ViewerManager::~ViewerManager() {
  for (auto& [id, controller] : viewerWindowControllers_) {
    controller->window().setWillCloseHandler(nullptr);
  }
  // Windows closed by the user still carry their handler when retired, and it captures this
  // manager, so it is cleared here as well.
  for (auto& controller : retired_) controller->window().setWillCloseHandler(nullptr);
}

ViewerWindowController* ViewerManager::viewerWindowController(std::int64_t deviceId) {
  const auto found = viewerWindowControllers_.find(deviceId);
  return found == viewerWindowControllers_.end() ? nullptr : found->second.get();
}

void ViewerManager::showTouches(const TouchEvent& touchEvent) {
  const std::int64_t id = touchEvent.deviceId;
  if (ViewerWindowController* open = viewerWindowController(id)) {
    if (TouchScene* scene = open->contentViewController().scene()) {
      scene->drawTouches(touchEvent);
    }
    return;
  }
  if (touchEvent.touches.empty()) return;
  const Touch& touch = *touchEvent.touches.begin();
  // A device closed by the user stays closed until reopenViewers runs or the last viewer closes.
  if (closedWindows_.count(id) != 0) return;

  systemLog_.write(platform::SystemLogLevel::info, "com-brackwell-Tavrin Opened viewer");
  float width = touch.deviceWidth;
  float height = touch.deviceHeight;
  // Sizes from this origin are scaled down for the window: at 0.03, a width of 10000 becomes 300.
  if (touch.touchOrigin == TouchOrigin::mtEvent) {
    width *= mtScale_;
    height *= mtScale_;
  }
  const bool isMouse = touchEvent.deviceType == DeviceType::magicMouse ||
                       touchEvent.deviceType == DeviceType::magicMouse2;
  std::unique_ptr<ViewerWindowController> controller = makeViewerWindow(isMouse, width, height);
  if (!controller) return;

  platform::ViewerWindow& window = controller->window();
  window.showWindow();
  // The count is taken before this window is stored: with two viewers open, the third moves from
  // (100, 500) to (140, 460).
  const auto cascade = kCascadePoints * static_cast<double>(viewerWindowControllers_.size());
  const platform::ScenePoint origin = window.frameOrigin();
  window.setFrameOrigin({origin.x + cascade, origin.y - cascade});
  // Named before it comes to the front, so that the window is its device's from the start.
  window.setIdentifier(std::to_string(id));
  window.setWillCloseHandler([this](platform::ViewerWindow& closing) { windowWillClose(closing); });
  window.makeKeyAndOrderFront();

  // The reference survives the move, because only ownership passes to the map. For a new id,
  // operator[] first makes an empty entry, so previous is null and nothing is retired.
  ViewerWindowController& stored = *controller;
  if (auto previous = std::exchange(viewerWindowControllers_[id], std::move(controller))) {
    retire(std::move(previous));
  }
  if (TouchScene* scene = stored.contentViewController().scene()) scene->drawTouches(touchEvent);
}

std::unique_ptr<ViewerWindowController> ViewerManager::makeViewerWindow(bool isMouse, float width,
                                                                        float height) {
  platform::ViewerWindow* window = windows_.instantiateViewerWindow(
      ViewerWindowController::kResource, ViewerWindowController::kIdentifier);
  if (window == nullptr) return nullptr;
  auto controller = std::make_unique<ViewerWindowController>(*window);
  ViewerViewController& content = controller->contentViewController();
  content.setPreferredContentSize({width, height});
  content.setScene(std::make_unique<TouchScene>(notifications_, dispatch_));
  if (isMouse) {
    TouchScene& scene = *content.scene();
    // drawGuides does nothing without a view size, so the size is set first. Scenes of other
    // devices get none here and show no guides.
    scene.setViewSize({width, height});
    scene.drawGuides();
  }
  return controller;
}

void ViewerManager::reopenViewers() {
  for (auto it = viewerWindowControllers_.begin(); it != viewerWindowControllers_.end();) {
    if (it->second->window().isVisible()) {
      ++it;
      continue;
    }
    // A miniaturized viewer would linger without ever drawing again: the new one replaces it.
    platform::ViewerWindow& window = it->second->window();
    // With the handler gone, close cannot reach windowWillClose, which would erase this entry
    // while the loop still holds its iterator, and could also mark the device as closed or switch
    // the viewer off.
    window.setWillCloseHandler(nullptr);
    window.close();
    retire(std::move(it->second));
    it = viewerWindowControllers_.erase(it);
  }
  closedWindows_.clear();
}

void ViewerManager::showViewer() {
  if (!viewerActive().load()) {
    AlertUtil::showOneButtonAlert(
        "Touch Viewer",
        "Viewing windows will be displayed for each device when touches are detected on that "
        "device",
        "OK");
    viewerActive().store(true);
    return;
  }
  reopenViewers();
}

void ViewerManager::windowWillClose(platform::ViewerWindow& window) {
  const std::optional<std::string> identifier = window.identifier();
  if (!identifier || identifier->empty()) return;
  std::int64_t id = 0;
  const char* end = identifier->data() + identifier->size();
  const auto [ptr, ec] = std::from_chars(identifier->data(), end, id);
  // The whole identifier must be a number: 12 is accepted, while 12a stops before the end and is
  // ignored, as is a value too large for 64 bits.
  if (ec != std::errc() || ptr != end) return;

  const auto found = viewerWindowControllers_.find(id);
  // Only the device's current window speaks for it: an older one of the same device is no
  // viewer any more.
  if (found == viewerWindowControllers_.end() || &found->second->window() != &window) return;
  // The window is still calling us: keep its controller alive.
  retire(std::move(found->second));
  viewerWindowControllers_.erase(found);
  // With viewers for devices 1 and 2, closing 1 records it in closedWindows_. Closing 2 then
  // empties the map, turns the flag off and forgets 1, so neither device is held back when the
  // viewer is next switched on.
  if (viewerWindowControllers_.empty()) {
    viewerActive().store(false);
    closedWindows_.clear();
  } else {
    closedWindows_.insert(id);
  }
}

void ViewerManager::retire(std::unique_ptr<ViewerWindowController> controller) {
  if (controller) retired_.push_back(std::move(controller));
}

}  // namespace tavrin
