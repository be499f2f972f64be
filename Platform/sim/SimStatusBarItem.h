#pragma once

#include <list>
#include <string>

#include "Platform/StatusBarItem.h"
#include "Platform/sim/SimRecorder.h"
#include "Platform/sim/SimViews.h"

namespace tavrin::sim {

// Prints `statusItem` {op: create}, {op: visible, visible} for every visibility set and
// {op: performClick}; attaching a menu prints `menu` {attached} with the menu's trace name. A
// click, the program's or the user's, opens the attached menu and closes it again.
class SimStatusBarItem : public platform::StatusBarItem {
 public:
  explicit SimStatusBarItem(SimRecorder& recorder);

  void setMenu(platform::Menu* menu) override;
  void setImage(std::string_view imageName, bool isTemplate) override {
    imageName_ = std::string(imageName);
    templateImage_ = isTemplate;
  }
  void setBehavior(platform::StatusItemBehavior behavior) override { behavior_ = behavior; }
  bool isVisible() const override { return visible_; }
  void setVisible(bool visible) override;
  void performClick() override;

  // The user's click: throws std::invalid_argument when the item cannot be seen.
  void click();
  SimMenu* attached() const { return menu_; }
  const std::string& imageName() const { return imageName_; }
  bool templateImage() const { return templateImage_; }
  platform::StatusItemBehavior behavior() const { return behavior_; }

 private:
  void openMenu();

  SimRecorder& recorder_;
  SimMenu* menu_ = nullptr;
  std::string imageName_;
  bool templateImage_ = false;
  platform::StatusItemBehavior behavior_ = platform::StatusItemBehavior::none;
  bool visible_ = true;
};

// The system status bar; its items are kept until the process ends.
class SimStatusBar : public platform::StatusBar {
 public:
  explicit SimStatusBar(SimRecorder& recorder) : recorder_(recorder) {}
  platform::StatusBarItem& statusItemWithLength(double length) override;
  // The newest item; none before one was made.
  SimStatusBarItem* item() { return items_.empty() ? nullptr : &items_.back(); }
  double lastLength() const { return length_; }

 private:
  SimRecorder& recorder_;
  std::list<SimStatusBarItem> items_;
  double length_ = 0;
};

}  // namespace tavrin::sim
