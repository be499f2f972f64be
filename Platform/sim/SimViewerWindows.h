#pragma once

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ViewerWindows.h"
#include "Platform/sim/SimApplication.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// A viewer window, its controller and its sprite view in one. Once it is on screen and key it
// prints `viewer` records {device, op}: `open` (content `width`, `height`, frame origin `x`, `y`),
// `draw` (`touches`: the circles' centres {x, y}; `guides`: the guide rectangles' x positions),
// `background` (`color`) and `close`. `device` is the window's identifier read as a decimal
// integer, null when it is none. Points are rounded to a thousandth. The scene takes the view's
// size, which is the content size.
class SimViewerWindow : public platform::ViewerWindow, public platform::SpriteView {
 public:
  // Where the platform puts a new viewer window.
  static constexpr platform::ScenePoint kDefaultOrigin{100, 700};

  SimViewerWindow(SimRecorder& recorder, bool spriteContent)
      : recorder_(recorder), spriteContent_(spriteContent) {}

  // ViewerWindow
  void setPreferredContentSize(platform::SceneSize size) override { contentSize_ = size; }
  platform::SpriteView* spriteView() override { return spriteContent_ ? this : nullptr; }
  void showWindow() override;
  platform::ScenePoint frameOrigin() const override { return origin_; }
  void setFrameOrigin(platform::ScenePoint origin) override { origin_ = origin; }
  void makeKeyAndOrderFront() override;
  void setIdentifier(std::string identifier) override { identifier_ = std::move(identifier); }
  std::optional<std::string> identifier() const override { return identifier_; }
  void setWillCloseHandler(std::function<void(platform::ViewerWindow&)> handler) override {
    willClose_ = std::move(handler);
  }
  bool isVisible() const override { return onScreen_ && !miniaturized_; }
  void close() override { pressCloseButton(); }

  // SpriteView
  platform::SceneSize size() const override { return contentSize_; }
  void presentScene(platform::SceneScaleMode scaleMode) override { scaleMode_ = scaleMode; }
  void setBackgroundColor(platform::SceneColor color) override;
  void setShapes(std::span<const platform::SceneShape> shapes) override;

  // User actions; false when the window is not on screen (or, to miniaturize, is already).
  bool pressCloseButton();
  bool miniaturize();

  bool isOnScreen() const { return onScreen_; }
  std::optional<platform::SceneScaleMode> scaleMode() const { return scaleMode_; }
  platform::SceneColor backgroundColor() const { return background_; }
  const std::vector<platform::SceneShape>& shapes() const { return shapes_; }

 private:
  Json deviceField() const;
  void record(Json value);

  SimRecorder& recorder_;
  const bool spriteContent_;
  platform::SceneSize contentSize_{};
  platform::ScenePoint origin_{};
  std::optional<std::string> identifier_;
  std::function<void(platform::ViewerWindow&)> willClose_;
  std::optional<platform::SceneScaleMode> scaleMode_;
  platform::SceneColor background_ = platform::SceneColor::white;
  std::vector<platform::SceneShape> shapes_;
  bool onScreen_ = false;
  bool open_ = false;  // on screen and made key once: records are printed
  bool miniaturized_ = false;
};

// The viewer windows of the interface resources: the controllers the simulated application's
// resources hold (so `SimApplication::removeController` takes them away too).
class SimViewerWindows : public platform::ViewerWindows {
 public:
  SimViewerWindows(SimRecorder& recorder, SimApplication& application)
      : recorder_(recorder), application_(application) {}

  platform::ViewerWindow* instantiateViewerWindow(std::string_view resource,
                                                  std::string_view identifier) override;

  // The on-screen window with that identifier, none when there is none.
  SimViewerWindow* window(std::string_view identifier);
  // `ui` actions on the viewer of a device; false when it has no window on screen.
  bool closeWindow(std::string_view identifier);
  bool miniaturizeWindow(std::string_view identifier);

  // For tests: later windows' content controllers have a view that is no sprite view.
  void setSpriteContent(bool sprite) { spriteContent_ = sprite; }
  const std::list<SimViewerWindow>& windows() const { return windows_; }

 private:
  SimRecorder& recorder_;
  SimApplication& application_;
  bool spriteContent_ = true;
  std::list<SimViewerWindow> windows_;  // stable addresses, kept until the end
};

}  // namespace tavrin::sim
