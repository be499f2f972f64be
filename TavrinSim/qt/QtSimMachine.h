#pragma once

#include <QString>

#include "Platform/qt/QtApplication.h"
#include "Platform/qt/QtDialogs.h"
#include "Platform/qt/QtStatusBar.h"
#include "Platform/qt/QtStringTable.h"
#include "Platform/qt/QtViewerWindows.h"
#include "Platform/qt/TranslatedBundleInfo.h"
#include "Platform/sim/SimMachine.h"

namespace tavrin {

// The simulated machine with the real interface: every service simulated and recorded, but the
// windows, menus, alerts, status item, viewer and string tables are the Qt views. Needs a
// QApplication.
class QtSimMachine : public sim::SimMachine {
 public:
  // `resourceDirectory`: the interface resources the windows and menus are loaded from.
  QtSimMachine(sim::SimMachineConfig config, const QString& resourceDirectory);

  platform::Dialogs& dialogs() override { return qtDialogs_; }
  platform::Application& application() override { return qtApplication_; }
  platform::StatusBar& statusBar() override { return qtStatusBar_; }
  platform::ViewerWindows& viewerWindows() override { return qtViewerWindows_; }
  platform::BundleInfo& bundleInfo() override { return translatedBundle_; }

  qt_ui::QtDialogs& qtDialogs() { return qtDialogs_; }
  qt_ui::QtApplication& qtApplication() { return qtApplication_; }
  qt_ui::QtStatusBar& qtStatusBar() { return qtStatusBar_; }
  qt_ui::QtViewerWindows& qtViewerWindows() { return qtViewerWindows_; }

 private:
  // For the viewers' titles: the HID product at the device's location, else its kind.
  std::optional<std::string> deviceName(std::uint64_t deviceId);

  qt_ui::QtStringTable strings_;
  qt_ui::TranslatedBundleInfo translatedBundle_;
  qt_ui::QtDialogs qtDialogs_;
  qt_ui::QtApplication qtApplication_;
  qt_ui::QtStatusBar qtStatusBar_;
  qt_ui::QtViewerWindows qtViewerWindows_;
};

}  // namespace tavrin
