#include "Platform/qt/QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "Platform/Application.h"
#include "Platform/qt/WidgetBackedWindow.h"

namespace tavrin::qt_ui {
namespace {

QMessageBox::Icon iconOf(platform::AlertStyle style) {
  return style == platform::AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information;
}

// An alert's text in the platform's words, when its wording has them.
QString alertText(const std::string& text) {
  return QCoreApplication::translate("Alerts", text.c_str());
}

// Fills the box and returns its buttons in the order the alert gave them.
std::vector<QAbstractButton*> build(QMessageBox& box, const platform::Alert& alert) {
  box.setIcon(iconOf(alert.style));
  box.setWindowTitle(QGuiApplication::applicationDisplayName());
  box.setTextFormat(Qt::RichText);
  box.setText(QStringLiteral("<b>%1</b>").arg(alertText(alert.messageText).toHtmlEscaped()));
  // As it stands: plain text, line breaks kept, an ampersand an ampersand.
  box.setInformativeText(alertText(alert.informativeText));
  if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    informative->setTextFormat(Qt::PlainText);
  }
  std::vector<std::string> titles = alert.buttons;
  if (titles.empty()) titles.push_back(QMessageBox::tr("OK").toStdString());
  std::vector<QAbstractButton*> buttons;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Roles only place the buttons the way the desktop expects; the answer is the order given.
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    buttons.push_back(box.addButton(alertText(titles[i]), role));
  }
  box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  box.setEscapeButton(buttons.size() > 1 ? buttons[1] : buttons.front());
  return buttons;
}

}  // namespace

platform::ModalResponse QtDialogs::runModal(const platform::Alert& alert) {
  QMessageBox box;
  box.setWindowModality(Qt::ApplicationModal);
  const std::vector<QAbstractButton*> buttons = build(box, alert);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) {
      return platform::kAlertFirstButtonReturn + static_cast<platform::ModalResponse>(i);
    }
  }
  // Closed by the window manager without a button: the escape button's answer.
  return platform::kAlertFirstButtonReturn + (buttons.size() > 1 ? 1 : 0);
}

void QtDialogs::beginSheetModal(const platform::Alert& alert, platform::Window& window) {
  const auto* backed = dynamic_cast<const WidgetBackedWindow*>(&window);
  QWidget* parent = backed != nullptr ? backed->widget() : nullptr;
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::NonModal);
  build(*box, alert);
  lastSheet_ = box;
  box->open();  // returns at once; the box stays until a button dismisses it
}

}  // namespace tavrin::qt_ui
