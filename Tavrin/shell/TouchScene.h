#pragma once

#include <optional>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ViewerWindows.h"
#include "Tavrin/synthesis/ClickStage.h"
#include "Tavrin/touch/TouchEvent.h"

namespace tavrin {

// The scene of one viewer window: a circle per touch, a dimmed one with the reason beside it per
// contact the trackers withdrew, the two guides of the mouse's centre zone,
// a background that flashes light gray while a middle click is made. It does nothing per frame
// of its own; its nodes change only when a touch event arrives or the centre zone changes.
//
// Threads: drawing runs on the main thread. The notification handlers run on the posting
// thread; a "middleClick" posted off the main thread (a tap recognised on a frame thread) has its
// colour change carried to the main queue, since the view belongs to the main thread.
class TouchScene {
 public:
  static constexpr float kTouchRadius = 15;
  static constexpr const char* kTouchName = "touch";
  // A contact the trackers withdrew: a dimmed circle with the reason beside it.
  static constexpr const char* kWithdrawnName = "withdrawnTouch";
  static constexpr const char* kGuideName = "magicMouseGuide";
  // How long the background stays light gray after a press and release at once.
  static constexpr double kFlashSeconds = 0.1;

  // On the installed platform's notification centre and dispatch.
  TouchScene();
  TouchScene(platform::NotificationCenter& notifications, platform::Dispatch& dispatch);
  ~TouchScene();
  TouchScene(const TouchScene&) = delete;
  TouchScene& operator=(const TouchScene&) = delete;

  void setScaleMode(platform::SceneScaleMode mode) { scaleMode_ = mode; }
  platform::SceneScaleMode scaleMode() const { return scaleMode_; }
  // Called when the scene is presented in a view: white background, observers on.
  void didMoveToView(platform::SpriteView& view);

  // Replaces the circles; keeps the guides.
  void drawTouches(const TouchEvent& touchEvent);
  // The centre zone's bounds as the mouse click support holds them now; only with a view size.
  void drawGuides();

  void setViewSize(platform::SceneSize size) { viewSize_ = size; }
  const std::optional<platform::SceneSize>& viewSize() const { return viewSize_; }
  // The view's size once presented (the scene fills its view), else nothing.
  platform::SceneSize size() const;
  const std::vector<platform::SceneShape>& children() const { return children_; }
  platform::SceneColor backgroundColor() const { return background_; }

 private:
  void middleClick(ClickStage stage);
  void refreshOneCenter();
  void setBackground(platform::SceneColor color);
  // Hands the nodes to the view.
  void publish();

  platform::NotificationCenter& notifications_;
  platform::Dispatch& dispatch_;
  platform::SpriteView* view_ = nullptr;
  platform::SceneScaleMode scaleMode_ = platform::SceneScaleMode::fill;
  std::optional<platform::SceneSize> viewSize_;
  std::vector<platform::SceneShape> children_;
  platform::SceneColor background_ = platform::SceneColor::white;
  platform::ObserverToken middleClickToken_ = 0;
  platform::ObserverToken refreshToken_ = 0;
};

}  // namespace tavrin
