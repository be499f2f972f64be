/*
 * Creates the platform status item on demand and ties its visibility to a setting. The menu may be
 * set before or after the item exists: it is stored, and attached as soon as there is an item.
 */
#include "Tavrin/shell/StatusItem.h"

namespace tavrin {

StatusItem::StatusItem(platform::Platform& platform, SettingsCatalogue& settings)
    : statusBar_(platform.statusBar()),
      mainQueue_(platform.dispatch().mainQueue()),
      settings_(settings) {}

void StatusItem::refresh() {
  if (item_ == nullptr) {
    item_ = &statusBar_.statusItemWithLength(platform::kVariableStatusItemLength);
    item_->setMenu(statusMenu_);
    item_->setImage(kImageName, true);
    item_->setBehavior(platform::StatusItemBehavior::removalAllowed);
  }
  applyVisibility();
}

void StatusItem::setStatusMenu(platform::Menu* menu) {
  statusMenu_ = menu;
  if (item_ != nullptr) item_->setMenu(menu);
}

void StatusItem::showMenu() {
  if (item_ != nullptr) item_->setVisible(true);
  // Both steps capture this, so the object must outlive them. Hiding is scheduled after the click
  // returns, and applyVisibility reads the setting afresh.
  mainQueue_.asyncAfter(kShowMenuStepSeconds, [this] {
    // The click returns once the menu has closed.
    if (item_ != nullptr) item_->performClick();
    mainQueue_.asyncAfter(kShowMenuStepSeconds, [this] { applyVisibility(); });
  });
}

void StatusItem::applyVisibility() {
  if (item_ != nullptr) item_->setVisible(!settings_.hideMenuBarIcon.enabled());
}

}  // namespace tavrin
