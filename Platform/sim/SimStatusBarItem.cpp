/*
 * Records what happens to the status item and passes clicks on to its menu. Both click paths end
 * in `openMenu`, which does nothing without a menu.
 */
#include "Platform/sim/SimStatusBarItem.h"

#include <stdexcept>

namespace tavrin::sim {

SimStatusBarItem::SimStatusBarItem(SimRecorder& recorder) : recorder_(recorder) {
  recorder_.emit("statusItem", Json{{"op", "create"}});
}

void SimStatusBarItem::setMenu(platform::Menu* menu) {
  // Null or a menu of another type leaves the item without a menu, and no record is printed.
  menu_ = dynamic_cast<SimMenu*>(menu);
  if (menu_ != nullptr) recorder_.emit("menu", Json{{"attached", menu_->traceName()}});
}

void SimStatusBarItem::setVisible(bool visible) {
  visible_ = visible;
  recorder_.emit("statusItem", Json{{"op", "visible"}, {"visible", visible}});
}

void SimStatusBarItem::performClick() {
  recorder_.emit("statusItem", Json{{"op", "performClick"}});
  openMenu();
}

void SimStatusBarItem::click() {
  if (!visible_) throw std::invalid_argument("the status item is hidden");
  openMenu();
}

void SimStatusBarItem::openMenu() {
  if (menu_ == nullptr) return;
  menu_->open();
  menu_->close();
}

platform::StatusBarItem& SimStatusBar::statusItemWithLength(double length) {
  length_ = length;
  // A list never moves its elements, so references handed out earlier stay valid.
  return items_.emplace_back(recorder_);
}

}  // namespace tavrin::sim
