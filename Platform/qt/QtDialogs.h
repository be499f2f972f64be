#pragma once

#include <QPointer>

#include "Platform/Dialogs.h"

#include <QMessageBox>

namespace tavrin::qt_ui {

// Alerts as message boxes. A modal alert is application-modal and answers with the code of the
// button pressed, numbered in the order the buttons were given; a sheet is window-modal on its
// window and leaves the caller running. The first button is the default one; the second, when
// there is one, also answers the Escape key. Main thread only.
class QtDialogs : public platform::Dialogs {
 public:
  platform::ModalResponse runModal(const platform::Alert& alert) override;
  void beginSheetModal(const platform::Alert& alert, platform::Window& window) override;

  // The sheet shown last while it is up (for tests and screenshots).
  QMessageBox* lastSheet() const { return lastSheet_.data(); }

 private:
  QPointer<QMessageBox> lastSheet_;
};

}  // namespace tavrin::qt_ui
