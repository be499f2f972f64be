#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SystemLog.h"
#include "Platform/ViewerWindows.h"
#include "Tavrin/shell/ViewerWindowController.h"
#include "Tavrin/touch/TouchViewer.h"

namespace tavrin {

// The touch viewer: one window per device that reports touches while the viewer is on, showing
// its contacts. The delegate of every viewer window; the viewer switches itself off when the
// user closes the last one. One instance, owned by the application delegate.
//
// Threads: everything runs on the main thread; the frame threads hop here first.
class ViewerManager : public TouchViewer {
 public:
  static constexpr float kDefaultMtScale = 0.03f;
  // How far each new viewer is moved right and down per viewer already open.
  static constexpr double kCascadePoints = 20;

  // On the installed platform.
  ViewerManager();
  ViewerManager(platform::ViewerWindows& windows, platform::NotificationCenter& notifications,
                platform::Dispatch& dispatch, platform::SystemLog& systemLog);
  ~ViewerManager() override;
  ViewerManager(const ViewerManager&) = delete;
  ViewerManager& operator=(const ViewerManager&) = delete;

  void showTouches(const TouchEvent& touchEvent) override;
  // Forgets every viewer that is not visible and the user's closings, so that each such device
  // gets a window again at its next touch.
  void reopenViewers();
  // The application's "Show Touch Viewer": the first time, an explanation and then the viewer on;
  // afterwards `reopenViewers`.
  void showViewer();
  // The delegate's `windowWillClose` for a viewer window.
  void windowWillClose(platform::ViewerWindow& window);

  float mtScale() const { return mtScale_; }
  const std::set<std::int64_t>& closedWindows() const { return closedWindows_; }
  // The open viewer of a device, none when it has none.
  ViewerWindowController* viewerWindowController(std::int64_t deviceId);
  std::size_t viewerCount() const { return viewerWindowControllers_.size(); }

 private:
  std::unique_ptr<ViewerWindowController> makeViewerWindow(bool isMouse, float width, float height);
  // Keeps a dropped controller alive: its scene's observers stay for the process's life.
  void retire(std::unique_ptr<ViewerWindowController> controller);

  platform::ViewerWindows& windows_;
  platform::NotificationCenter& notifications_;
  platform::Dispatch& dispatch_;
  platform::SystemLog& systemLog_;
  std::map<std::int64_t, std::unique_ptr<ViewerWindowController>> viewerWindowControllers_;
  std::set<std::int64_t> closedWindows_;
  const float mtScale_ = kDefaultMtScale;
  std::vector<std::unique_ptr<ViewerWindowController>> retired_;
};

}  // namespace tavrin
