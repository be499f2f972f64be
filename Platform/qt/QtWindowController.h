#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <map>
#include <memory>

#include "Platform/Application.h"
#include "Platform/qt/QtMenus.h"
#include "Platform/qt/QtViews.h"
#include "Platform/qt/WidgetBackedWindow.h"

namespace tavrin::qt_ui {

// A window loaded at run time from its Qt Designer file, with its controller. Elements are found
// by their outlet names (object names); a control's `action` property names the action its
// press, choice or toggle sends to the handler; a pop-up button's `menu` property names its
// menu in the resource's menus. The close button runs the close action when one is set and
// leaves the window up. Main thread only.
class QtWindowController : public QObject,
                           public platform::WindowController,
                           public platform::Window,
                           public WidgetBackedWindow {
 public:
  // Loads `uiPath`; `menus` gives the pop-up buttons their menus (may be none).
  QtWindowController(const QString& uiPath, std::string identifier, QtMenuResource* menus);
  ~QtWindowController() override;

  bool loaded() const { return top_ != nullptr; }

  // WindowController
  const std::string& identifier() const override { return identifier_; }
  platform::Window& window() override { return *this; }
  void showWindow() override;
  void close() override;
  platform::View* view(std::string_view outlet) override;
  platform::TextField* textField(std::string_view outlet) override;
  platform::Button* button(std::string_view outlet) override;
  platform::CheckBox* checkBox(std::string_view outlet) override;
  platform::PopUpButton* popUpButton(std::string_view outlet) override;
  platform::Menu* menu(std::string_view outlet) override;
  platform::MenuEntry* menuEntry(std::string_view outlet) override;
  void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }

  // Window
  bool isMiniaturized() const override;
  void deminiaturize() override;
  void setTitlebarAppearsTransparent(bool) override {}  // the window manager draws title bars
  void setCloseButtonAction(std::function<void()> action) override {
    closeAction_ = std::move(action);
  }

  // WidgetBackedWindow
  QWidget* widget() const override { return top_; }

  // Called after the window has been shown, laid out.
  void setShownHandler(std::function<void(QtWindowController&)> handler) {
    shown_ = std::move(handler);
  }
  // Where each named control is, in the window's own coordinates.
  std::map<std::string, QRect> controlGeometry() const;

  // Brings the window to the front with the keyboard focus.
  void activate();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void adopt(QWidget* widget, QtMenuResource* menus);
  void adoptToolbarItems();
  void send(const QObject* source, platform::View& sender);
  template <class Port>
  Port* find(std::string_view outlet);

  const std::string identifier_;
  QPointer<QWidget> top_;
  std::map<std::string, std::unique_ptr<QtElement>, std::less<>> elements_;
  ActionHandler handler_;
  std::function<void()> closeAction_;
  std::function<void(QtWindowController&)> shown_;
  bool closingByCode_ = false;
};

}  // namespace tavrin::qt_ui
