#pragma once

class QWidget;

namespace tavrin::qt_ui {

// A platform window drawn by a Qt widget: how the Qt adapters find the widget behind a window
// they are handed (a sheet's parent, a pop-up menu's window).
class WidgetBackedWindow {
 public:
  virtual ~WidgetBackedWindow() = default;
  virtual QWidget* widget() const = 0;
};

}  // namespace tavrin::qt_ui
