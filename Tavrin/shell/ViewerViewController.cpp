/*
 * Puts a scene into a viewer window, storing it first so that scene() returns it even without a
 * sprite view.
 */
#include "Tavrin/shell/ViewerViewController.h"

namespace tavrin {

void ViewerViewController::setScene(std::unique_ptr<TouchScene> scene) {
  scene_ = std::move(scene);
  platform::SpriteView* view = window_.spriteView();
  if (view == nullptr || !scene_) return;
  scene_->setScaleMode(platform::SceneScaleMode::resizeFill);
  view->presentScene(platform::SceneScaleMode::resizeFill);
  // Publishes shapes the scene already holds and registers its observers.
  scene_->didMoveToView(*view);
}

}  // namespace tavrin
