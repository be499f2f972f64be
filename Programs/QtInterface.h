#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "Programs/InterfacePorts.h"

namespace tavrin::qt_ui {
class QtApplication;
class QtDialogs;
class QtStatusBar;
class QtStringTable;
class QtViewerWindows;
}  // namespace tavrin::qt_ui

namespace tavrin::programs {

// The interface ports as Qt views over the bundle's interface resources ("<bundle>/Contents/
// Resources": "Main/", "About/", "Images/"). Each is made on first use; the widgets need a
// QApplication by then, the string tables and the application object only a QCoreApplication.
class QtInterface : public InterfacePorts {
 public:
  // `warn` receives the status bar's warning when the desktop shows no tray icons.
  QtInterface(QString resourceDirectory, std::function<void(const std::string&)> warn);
  ~QtInterface() override;

  platform::Application& application() override;
  platform::StatusBar& statusBar() override;
  platform::Dialogs& dialogs() override;
  platform::ViewerWindows& viewerWindows() override;
  void nameViewersBy(std::function<std::optional<std::string>(std::uint64_t)> name) override {
    viewerNames_ = std::move(name);
  }
  platform::BundleInfo& translatedBundle(const platform::BundleInfo& bundle) override;

  // The application object as its Qt view; made here if not yet.
  qt_ui::QtApplication& qtApplication();
  // None until the status bar was asked for.
  qt_ui::QtStatusBar* madeStatusBar() const { return statusBar_.get(); }

 private:
  const QString resources_;
  const std::function<void(const std::string&)> warn_;
  std::unique_ptr<qt_ui::QtApplication> application_;
  std::unique_ptr<qt_ui::QtStatusBar> statusBar_;
  std::unique_ptr<qt_ui::QtDialogs> dialogs_;
  std::unique_ptr<qt_ui::QtViewerWindows> viewerWindows_;
  std::function<std::optional<std::string>(std::uint64_t)> viewerNames_;
  std::unique_ptr<qt_ui::QtStringTable> strings_;
  std::unique_ptr<platform::BundleInfo> translated_;
};

}  // namespace tavrin::programs
