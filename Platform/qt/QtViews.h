#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <functional>
#include <memory>

#include "Platform/Views.h"
#include "Platform/qt/QtMenus.h"

namespace tavrin::qt_ui {

// What every Qt element keeps besides its port: the widget that draws it.
class QtElement {
 public:
  virtual ~QtElement() = default;
  virtual QWidget* widget() const = 0;
  // The widget behind a view made by these adapters; none for another view.
  static QWidget* widgetOf(platform::View& view);
};

template <class Port>
class QtViewBase : public Port, public QtElement {
 public:
  QtViewBase(QWidget* widget, platform::Window* window) : widget_(widget), window_(window) {}
  bool isHidden() const override { return widget()->isHidden(); }
  void setHidden(bool hidden) override;
  platform::ViewSize size() const override {
    const QSize size = widget()->size();
    return {static_cast<double>(size.width()), static_cast<double>(size.height())};
  }
  platform::Window* window() override { return window_; }
  QWidget* widget() const override { return widget_; }

 private:
  QPointer<QWidget> widget_;
  platform::Window* const window_;
};

// Groups and image views.
using QtPlainView = QtViewBase<platform::View>;

// A label, or a one-line text field.
class QtTextField : public QtViewBase<platform::TextField> {
 public:
  using QtViewBase::QtViewBase;
  std::string text() const override;
  void setText(std::string text) override;
};

// A push or tool button.
class QtButton : public QtViewBase<platform::Button> {
 public:
  using QtViewBase::QtViewBase;
  std::string title() const override;
  void setTitle(std::string title) override;
};

// A toolbar item: its action, drawn by the toolbar's button for it.
class QtToolbarItem : public platform::Button, public QtElement {
 public:
  QtToolbarItem(QAction* action, QToolBar* toolbar, platform::Window* window)
      : action_(action), toolbar_(toolbar), window_(window) {}
  bool isHidden() const override { return !action_->isVisible(); }
  void setHidden(bool hidden) override { action_->setVisible(!hidden); }
  platform::ViewSize size() const override;
  platform::Window* window() override { return window_; }
  std::string title() const override { return action_->text().toStdString(); }
  void setTitle(std::string title) override { action_->setText(QString::fromStdString(title)); }
  QWidget* widget() const override { return toolbar_->widgetForAction(action_); }

 private:
  QAction* const action_;
  QToolBar* const toolbar_;
  platform::Window* const window_;
};

class QtCheckBox : public QtViewBase<platform::CheckBox> {
 public:
  QtCheckBox(QCheckBox* box, platform::Window* window) : QtViewBase(box, window), box_(box) {}
  std::string title() const override { return box_->text().toStdString(); }
  void setTitle(std::string title) override { box_->setText(QString::fromStdString(title)); }
  platform::ControlState state() const override;
  void setState(platform::ControlState state) override;
  void bindValue(std::function<bool()> read, std::function<void(bool)> write) override;
  // The user has flipped the box: true when a binding took the new state (no action then).
  bool userFlipped();

 private:
  QCheckBox* const box_;
  std::function<void(bool)> write_;
};

// A combo box showing the visible entries of its menu, separators included; the selection is
// one of the menu's entries.
class QtPopUpButton : public QtViewBase<platform::PopUpButton> {
 public:
  QtPopUpButton(QComboBox* box, platform::Window* window, std::unique_ptr<QtMenu> menu);
  platform::Menu& menu() override { return *menu_; }
  platform::MenuEntry* selectedItem() override { return selected_; }
  void selectItem(platform::MenuEntry& entry) override;
  // The user chose the combo box's item at that index.
  void userChose(int index);

 private:
  void redraw();

  QComboBox* const box_;
  std::unique_ptr<QtMenu> menu_;
  QtMenuEntry* selected_ = nullptr;
};

}  // namespace tavrin::qt_ui
