#pragma once

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QRect>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "Platform/Menus.h"

namespace tavrin::qt_ui {

class QtMenu;

// Where the entries of a list that has just opened on the screen are, by title.
using OpenedEntries = std::map<std::string, QRect>;
// Told each time a menu or a pop-up button's list has opened (a host may describe where its
// entries are, for a driver of the interface); process-wide, none by default.
void setEntriesOpenedHandler(std::function<void(const OpenedEntries&)> handler);
// Watches the widget and tells the handler, once it is on the screen, what `entries` gives.
void watchOpening(QWidget& widget, std::function<OpenedEntries()> entries);

// A menu entry as a QAction of its menu. A check mark makes the action checkable.
class QtMenuEntry : public platform::MenuEntry {
 public:
  QtMenuEntry(QtMenu& menu, QAction* action, bool separator, bool selectedInResource);

  std::string title() const override { return title_; }
  void setTitle(std::string title) override;
  void setTitleFont(platform::MenuFont font) override;
  platform::ControlState state() const override;
  void setState(platform::ControlState state) override;
  bool isHidden() const override { return !action_->isVisible(); }
  void setHidden(bool hidden) override;
  bool isEnabled() const override { return action_->isEnabled(); }
  void setEnabled(bool enabled) override;
  bool isSeparator() const override { return separator_; }
  std::optional<std::int64_t> representedObject() const override { return represented_; }
  void setRepresentedObject(std::optional<std::int64_t> value) override { represented_ = value; }
  bool hasImage() const override { return !action_->icon().isNull(); }
  void setImageSize(platform::ViewSize size) override;
  platform::Menu* menu() override;

  QAction* action() const { return action_; }
  bool selectedInResource() const { return selectedInResource_; }
  std::optional<QSize> imageSize() const { return imageSize_; }

 private:
  QtMenu& menu_;
  QAction* const action_;  // owned by the menu's QMenu
  const bool separator_;
  const bool selectedInResource_;
  std::string title_;
  std::optional<std::int64_t> represented_;
  std::optional<QSize> imageSize_;
};

// A menu as a QMenu. The will-open handler runs on `aboutToShow`, so titles and check marks are
// set afresh every time the menu opens. Main thread only.
class QtMenu : public platform::Menu {
 public:
  explicit QtMenu(std::optional<std::string> identifier);
  QtMenu(const QtMenu&) = delete;
  QtMenu& operator=(const QtMenu&) = delete;

  std::optional<std::string> identifier() const override { return identifier_; }
  std::vector<platform::MenuEntry*> entries() override;
  platform::MenuEntry& addEntry(std::string title) override;
  void addSeparator() override;
  void setAutoenablesItems(bool) override {}  // Qt never enables entries by itself
  void setWillOpenHandler(std::function<void(platform::Menu&)> handler) override;
  // At that point of the view, y measured up from its bottom; returns when the menu has closed.
  void popUp(platform::ViewPoint location, platform::View& view) override;

  QMenu& qmenu() { return menu_; }
  // Where each visible entry is on the screen, by title.
  std::map<std::string, QRect> entryGeometry();
  std::deque<QtMenuEntry>& qtEntries() { return entries_; }
  QtMenuEntry& addEntry(QString title, QIcon icon, bool selectedInResource);
  // Told of every change of an entry (a pop-up button redraws its list).
  void setChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
  void entryChanged() {
    if (changed_) changed_();
  }

 private:
  const std::optional<std::string> identifier_;
  QMenu menu_;
  std::deque<QtMenuEntry> entries_;  // stable addresses
  std::function<void(platform::Menu&)> willOpen_;
  std::function<void()> changed_;
};

// The menus of one resource folder's "Menus.json", built once and kept; every entry's action goes
// to the handler by its action name. Pop-up buttons get fresh copies of their menus.
class QtMenuResource : public platform::MenuResource {
 public:
  // Reads `folder`/Menus.json; none when there is no such file, and a file that cannot be read
  // as menus throws std::runtime_error naming it.
  static std::unique_ptr<QtMenuResource> load(const QString& folder);

  platform::Menu* menu(std::string_view outlet) override;
  platform::MenuEntry* entry(std::string_view outlet) override;
  void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }

  // A new copy of that menu, without actions; none when the resource has no such menu.
  std::unique_ptr<QtMenu> copyOf(std::string_view outlet);

 private:
  QtMenuResource(QString folder, QJsonArray menus);
  std::unique_ptr<QtMenu> build(const QJsonObject& description, bool withActions);

  const QString folder_;
  const QJsonArray specs_;
  std::map<std::string, std::unique_ptr<QtMenu>, std::less<>> menus_;
  std::map<std::string, QtMenuEntry*, std::less<>> entries_;
  ActionHandler handler_;
};

}  // namespace tavrin::qt_ui
