#pragma once

#include <memory>

#include "Platform/ViewerWindows.h"
#include "Tavrin/shell/TouchScene.h"

namespace tavrin {

// The content controller of a viewer window: its view is a sprite view that shows `scene`.
// Main thread only.
class ViewerViewController {
 public:
  explicit ViewerViewController(platform::ViewerWindow& window) : window_(window) {}

  void setPreferredContentSize(platform::SceneSize size) { window_.setPreferredContentSize(size); }
  // Keeps the scene and, when the view is a sprite view, presents it there filling the view.
  void setScene(std::unique_ptr<TouchScene> scene);
  TouchScene* scene() { return scene_.get(); }

 private:
  platform::ViewerWindow& window_;
  std::unique_ptr<TouchScene> scene_;
};

}  // namespace tavrin
