#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Platform/StatusBarItem.h"
#include "Platform/qt/QtMenus.h"
#include "Platform/qt/XEmbedTrayColors.h"

#include <QMessageBox>

namespace tavrin::qt_ui {

// The status item as a tray icon. Its image is the SVG of that name in the images folder; a
// template image is drawn in the colour an XEmbed tray asks for, else in the palette's text
// colour, with a thin halo of the opposite lightness, and redrawn when either changes, so it
// reads on light and dark panels, and carries the name of the installed symbolic icon
// (`iconName`), which a StatusNotifierItem host draws in the panel's own colour. A click opens
// the attached menu under the icon. Where the desktop shows no tray icons the menu still opens
// programmatically, at the pointer.
class QtStatusItem : public QObject, public platform::StatusBarItem {
 public:
  QtStatusItem(QString imagesDirectory, QString iconName);
  ~QtStatusItem() override;

  void setMenu(platform::Menu* menu) override;
  void setImage(std::string_view imageName, bool isTemplate) override;
  void setBehavior(platform::StatusItemBehavior) override {}  // the panel decides
  bool isVisible() const override { return visible_; }
  void setVisible(bool visible) override;
  // Opens the menu under the icon (at the pointer without a tray) and returns once it closed.
  void performClick() override;

  QSystemTrayIcon& trayIcon() { return tray_; }
  QtMenu* attachedMenu() const { return menu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawIcon();
  QPoint menuPosition() const;

  const QString imagesDirectory_;
  const QString iconName_;
  QSystemTrayIcon tray_;
  QtMenu* menu_ = nullptr;
  QString imagePath_;
  bool template_ = false;
  bool visible_ = true;
  XEmbedTrayColors trayColors_{[this] { drawIcon(); }};
};

// The desktop's tray. When it offers none, the first item made says so once in the log (through
// the given warning) and in an alert that tells the user how to reach the preferences.
class QtStatusBar : public platform::StatusBar {
 public:
  // `iconName`: the installed symbolic icon's name, none where none is installed.
  QtStatusBar(QString imagesDirectory, std::function<void(const std::string&)> warn,
              QString iconName = {});
  ~QtStatusBar() override;

  platform::StatusBarItem& statusItemWithLength(double length) override;

  QtStatusItem* item() { return items_.empty() ? nullptr : items_.back().get(); }
  // The no-tray alert while it is up (for tests and screenshots).
  QMessageBox* noTrayAlert() const;

  static constexpr const char* kNoTrayLog =
      "The desktop shows no tray icons: Tavrin runs without its panel icon; starting Tavrin "
      "again opens its preferences";

 private:
  void tellNoTray();

  const QString imagesDirectory_;
  const QString iconName_;
  std::function<void(const std::string&)> warn_;
  std::list<std::unique_ptr<QtStatusItem>> items_;
  bool told_ = false;
  QPointer<QMessageBox> alert_;
};

}  // namespace tavrin::qt_ui
