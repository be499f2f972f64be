/*
 * Builds window controllers and menus from files below the resource folder and owns them for as
 * long as the application object lives. A controller is made anew for each request and given its
 * resource's menus, which are loaded once and shared. Showing a window reports back through a
 * handler held here, and termination goes through a replaceable exit function.
 */
#include "Platform/qt/QtApplication.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tavrin::qt_ui {

QtApplication::QtApplication(QString resourceDirectory)
    : directory_(std::move(resourceDirectory)), exit_([](int status) {
        std::cout.flush();
        std::cerr.flush();
        // _Exit runs no exit handlers or static destructors and need not flush stdio, so buffered
        // output would be lost without these flushes. The C++ streams go first because they may
        // pass their text on to the C ones.
        std::fflush(nullptr);
        std::_Exit(status);  // at once: nothing else of the program runs after termination
      }) {}

QtApplication::~QtApplication() = default;

QtMenuResource* QtApplication::menuResource(std::string_view resource) {
  auto found = menus_.find(resource);
  if (found == menus_.end()) {
    // The result of load is kept under the resource name, so the file is read once; entries are
    // not erased, so the returned pointer stays valid.
    found =
        menus_
            .emplace(std::string(resource),
                     QtMenuResource::load(directory_ + "/" +
                                          QString::fromUtf8(resource.data(), static_cast<qsizetype>(
                                                                                 resource.size()))))
            .first;
  }
  return found->second.get();
}

platform::WindowController* QtApplication::instantiateController(std::string_view resource,
                                                                 std::string_view identifier) {
  const QString name = QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size()));
  const QString id =
      QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
  const QString path = directory_ + "/" + name + "/" + id + ".ui";
  if (!QFileInfo::exists(path)) return nullptr;
  auto controller =
      std::make_unique<QtWindowController>(path, std::string(identifier), menuResource(resource));
  // A controller that failed to load is destroyed here and does not enter the list.
  if (!controller->loaded()) return nullptr;
  controller->setShownHandler([this](QtWindowController& shown) {
    // shown_ is read at the time of the call, so a handler set later also serves controllers made
    // earlier.
    if (shown_) shown_(shown);
  });
  return controllers_.emplace_back(std::move(controller)).get();
}

platform::MenuResource* QtApplication::menus(std::string_view resource) {
  return menuResource(resource);
}

std::unique_ptr<platform::Menu> QtApplication::makeMenu(std::string identifier) {
  return std::make_unique<QtMenu>(std::move(identifier));
}

QtWindowController* QtApplication::controller(std::string_view identifier) {
  // Newest first: when an identifier was instantiated twice, the later controller is found.
  for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) {
    if ((*it)->identifier() == identifier) return it->get();
  }
  return nullptr;
}

void QtApplication::copyToPasteboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void QtApplication::activateIgnoringOtherApps() {
  QWidget* front = QApplication::activeWindow();
  // With no active window, the most recently made controller whose window is visible is chosen; if
  // there is none, nothing happens.
  if (front == nullptr) {
    for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) {
      if ((*it)->widget() != nullptr && (*it)->widget()->isVisible()) {
        front = (*it)->widget();
        break;
      }
    }
  }
  if (front == nullptr) return;
  front->raise();
  front->activateWindow();
}

void QtApplication::setShownHandler(std::function<void(QtWindowController&)> handler) {
  shown_ = std::move(handler);
}

void QtApplication::terminateProcess(std::optional<int> exitStatus) {
  // No status given means success, 0.
  exit_(exitStatus.value_or(0));
}

}  // namespace tavrin::qt_ui
