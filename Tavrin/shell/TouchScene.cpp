/*
 * Draws a device's contacts as shapes in a sprite view and flashes the background on middle
 * clicks. Touch events and centre-zone changes edit one shared list, children_, and publish then
 * hands the whole list to the view. Colour changes bypass that list and go straight to the view.
 * Presenting the scene registers its observers, and destruction removes them, since their handlers
 * hold a bare pointer to the scene.
 */
#include "Tavrin/shell/TouchScene.h"

#include <algorithm>

#include "Platform/Platform.h"
#include "Tavrin/gestures/MouseClickSupport.h"

namespace tavrin {

using platform::SceneColor;
using platform::SceneShape;

TouchScene::TouchScene()
    : TouchScene(platform::currentPlatform().notificationCenter(),
                 platform::currentPlatform().dispatch()) {}

TouchScene::TouchScene(platform::NotificationCenter& notifications, platform::Dispatch& dispatch)
    : notifications_(notifications), dispatch_(dispatch) {}

TouchScene::~TouchScene() {
  if (middleClickToken_ != 0) notifications_.removeObserver(middleClickToken_);
  if (refreshToken_ != 0) notifications_.removeObserver(refreshToken_);
}

void TouchScene::didMoveToView(platform::SpriteView& view) {
  view_ = &view;
  setBackground(SceneColor::white);
  // Shapes added before there was a view, such as guides, were kept in the list and appear now.
  publish();
  // A nonzero token means both observers are registered, so presenting the scene again changes the
  // view without handling each notification twice.
  if (middleClickToken_ != 0) return;
  middleClickToken_ =
      notifications_.addObserver("middleClick", [this](const platform::Notification& note) {
        if (!note.object) return;
        if (const auto stage = note.object->as<ClickStage>()) middleClick(*stage);
      });
  refreshToken_ = notifications_.addObserver(
      "refreshOneCenter", [this](const platform::Notification&) { refreshOneCenter(); });
}

platform::SceneSize TouchScene::size() const {
  return view_ != nullptr ? view_->size() : platform::SceneSize{};
}

void TouchScene::drawTouches(const TouchEvent& touchEvent) {
  std::erase_if(children_, [](const SceneShape& node) { return node.name != kGuideName; });
  if (!touchEvent.gestureEnded) {
    // Positions are fractions of the scene: in a 400 by 300 view a contact at (0.25, 0.5) lands at
    // (100, 150).
    const platform::SceneSize sceneSize = size();
    const auto width = static_cast<float>(sceneSize.width);
    const auto height = static_cast<float>(sceneSize.height);
    const auto withdrawn = [&touchEvent](std::int64_t id) {
      for (const ContactVerdict& verdict : touchEvent.verdicts) {
        if (verdict.id == id && verdict.rejection != TouchRejection::none) return true;
      }
      return false;
    };
    // Withdrawn contacts are drawn from their verdicts, so they appear even when the touch list
    // does not hold them.
    for (const ContactVerdict& verdict : touchEvent.verdicts) {
      if (verdict.rejection == TouchRejection::none) continue;
      children_.push_back(SceneShape{
          .kind = SceneShape::Kind::circle,
          .name = kWithdrawnName,
          .position = {verdict.pos.x * width, verdict.pos.y * height},
          .radius = kTouchRadius,
          .strokeColor = SceneColor::lightGray,
          .fillColor = SceneColor::clear,
          .label = toString(verdict.rejection),
      });
    }
    for (const Touch& touch : touchEvent.touches) {
      // Reported ended as it was withdrawn: drawn as withdrawn.
      if (withdrawn(touch.id)) continue;
      children_.push_back(SceneShape{
          .kind = SceneShape::Kind::circle,
          .name = kTouchName,
          .position = {touch.pos.x * width, touch.pos.y * height},
          .radius = kTouchRadius,
          .strokeColor = SceneColor::black,
          .fillColor = SceneColor::clear,
          .glowWidth = 1.0,
          .label = {},
      });
    }
  }
  // Runs for an ended gesture too: no circles were added, so the view is left with the guides
  // alone.
  publish();
}

// Appends without removing earlier guides, so a caller that redraws them must clear the list
// first, as refreshOneCenter does. With a view size 200 wide, a bound of 0.4 puts a bar one unit
// wide at x = 80.
void TouchScene::drawGuides() {
  if (!viewSize_) return;
  const auto width = static_cast<float>(viewSize_->width);
  for (const float bound :
       {MouseClickSupport::centerZoneMinX(), MouseClickSupport::centerZoneMaxX()}) {
    children_.push_back(SceneShape{
        .kind = SceneShape::Kind::rect,
        .name = kGuideName,
        .position = {width * bound, 0},
        .size = {1, viewSize_->height},
        .strokeColor = SceneColor::clear,
        .fillColor = SceneColor::black,
        .label = {},
    });
  }
  publish();
}

void TouchScene::refreshOneCenter() {
  // Drops the circles along with the guides; circles come back when a later touch event draws
  // them.
  children_.clear();
  if (viewSize_) {
    drawGuides();
  } else {
    publish();
  }
}

void TouchScene::middleClick(ClickStage stage) {
  if (!dispatch_.isMainThread()) {
    // Queues the same call, which then finds itself on the main thread and goes on to the switch.
    dispatch_.mainQueue().async([this, stage] { middleClick(stage); });
    return;
  }
  switch (stage) {
    case ClickStage::down:
      setBackground(SceneColor::lightGray);
      break;
    case ClickStage::up:
      setBackground(SceneColor::white);
      break;
    case ClickStage::downUp:
      setBackground(SceneColor::lightGray);
      dispatch_.mainQueue().asyncAfter(kFlashSeconds, [this] { setBackground(SceneColor::white); });
      break;
  }
}

void TouchScene::setBackground(SceneColor color) {
  background_ = color;
  if (view_ != nullptr) view_->setBackgroundColor(color);
}

void TouchScene::publish() {
  if (view_ != nullptr) view_->setShapes(children_);
}

}  // namespace tavrin
