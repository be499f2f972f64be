#pragma once

#include <QString>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include "Platform/Application.h"
#include "Platform/qt/QtMenus.h"
#include "Platform/qt/QtWindowController.h"

namespace tavrin::qt_ui {

// The application object over the interface resources in a folder: a resource is a subfolder
// ("Main/"), a window the Designer file named after its controller's identifier, the resource's
// menus its "Menus.json". Termination flushes the standard streams and ends the process.
// Main thread only.
class QtApplication : public platform::Application {
 public:
  explicit QtApplication(QString resourceDirectory);
  ~QtApplication() override;

  platform::WindowController* instantiateController(std::string_view resource,
                                                    std::string_view identifier) override;
  platform::MenuResource* menus(std::string_view resource) override;
  std::unique_ptr<platform::Menu> makeMenu(std::string identifier) override;
  // Raises the window shown last, with the keyboard focus.
  void activateIgnoringOtherApps() override;
  void copyToPasteboard(const std::string& text) override;

  const QString& resourceDirectory() const { return directory_; }
  // The controllers made so far, oldest first.
  const std::list<std::unique_ptr<QtWindowController>>& controllers() const { return controllers_; }
  QtWindowController* controller(std::string_view identifier);
  // Told each time a window is shown (a host may describe where its controls are).
  void setShownHandler(std::function<void(QtWindowController&)> handler);
  // What ends the process (tests replace it; it must not return).
  void setExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

 protected:
  void terminateProcess(std::optional<int> exitStatus) override;

 private:
  QtMenuResource* menuResource(std::string_view resource);

  const QString directory_;
  std::list<std::unique_ptr<QtWindowController>> controllers_;
  std::map<std::string, std::unique_ptr<QtMenuResource>, std::less<>> menus_;
  std::function<void(int)> exit_;
  std::function<void(QtWindowController&)> shown_;
};

}  // namespace tavrin::qt_ui
