#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/BundleInfo.h"
#include "Platform/MultitouchFramework.h"

namespace tavrin::platform {

// Points of a window or scene; a scene's origin is its lower left corner, y grows upwards.
struct ScenePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ScenePoint&, const ScenePoint&) = default;
};
struct SceneSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const SceneSize&, const SceneSize&) = default;
};

enum class SceneColor { white, lightGray, black, clear };

const char* toString(SceneColor color);

// How a scene follows the size of its view; `resizeFill` (3): the scene takes the view's size.
enum class SceneScaleMode { fill = 0, aspectFill = 1, aspectFit = 2, resizeFill = 3 };

// One node of a 2-D scene: a circle around `position` or a rectangle from `position` (its lower
// left corner) with `size`.
struct SceneShape {
  enum class Kind { circle, rect };
  Kind kind = Kind::circle;
  std::string_view name;  // a literal: "touch", "magicMouseGuide"
  ScenePoint position{};
  double radius = 0;
  SceneSize size{};
  SceneColor strokeColor = SceneColor::black;
  SceneColor fillColor = SceneColor::clear;
  double glowWidth = 0;
  std::string_view label;  // a literal written beside the shape; empty: none
};

// The sprite view of a viewer window: it draws one scene, pushed to it node by node.
class SpriteView {
 public:
  virtual ~SpriteView() = default;
  virtual SceneSize size() const = 0;
  virtual void presentScene(SceneScaleMode scaleMode) = 0;
  virtual void setBackgroundColor(SceneColor color) = 0;
  // Replaces every node drawn.
  virtual void setShapes(std::span<const SceneShape> shapes) = 0;
};

// A viewer window and its controller, made from an interface resource. Main thread only.
class ViewerWindow {
 public:
  virtual ~ViewerWindow() = default;
  virtual void setPreferredContentSize(SceneSize size) = 0;
  // The content controller's view; none when it is no sprite view.
  virtual SpriteView* spriteView() = 0;
  // Puts the window on screen where the platform places it.
  virtual void showWindow() = 0;
  virtual ScenePoint frameOrigin() const = 0;
  virtual void setFrameOrigin(ScenePoint origin) = 0;
  virtual void makeKeyAndOrderFront() = 0;
  virtual void setIdentifier(std::string identifier) = 0;
  virtual std::optional<std::string> identifier() const = 0;
  // The window delegate's `windowWillClose`, with the closing window.
  virtual void setWillCloseHandler(std::function<void(ViewerWindow&)> handler) = 0;
  // On screen and not miniaturized.
  virtual bool isVisible() const = 0;
  // Takes the window off the screen, miniaturized or not; the close handler hears of it.
  virtual void close() = 0;
};

// For a viewer's title, a device that has no name of its own: its kind as the multitouch
// framework reports it, in the platform's words (string table "Main": "Trackpad", "Built-in
// Trackpad", "Mouse"); none when the framework does not know the device.
std::optional<std::string> viewerDeviceKindName(MultitouchFramework& framework,
                                                const BundleInfo& words, std::uint64_t deviceId);

// Viewer windows from the interface resources. Main thread only.
class ViewerWindows {
 public:
  virtual ~ViewerWindows() = default;
  // Loads the resource and instantiates the controller with that identifier; none when there is
  // none or it is no viewer window controller. The platform keeps every window it made until
  // the process ends.
  virtual ViewerWindow* instantiateViewerWindow(std::string_view resource,
                                                std::string_view identifier) = 0;
};

inline const char* toString(SceneColor color) {
  switch (color) {
    case SceneColor::white:
      return "white";
    case SceneColor::lightGray:
      return "lightGray";
    case SceneColor::black:
      return "black";
    case SceneColor::clear:
      return "clear";
  }
  return "?";
}

}  // namespace tavrin::platform
