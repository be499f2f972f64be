#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Application.h"
#include "Platform/BundleInfo.h"
#include "Platform/Clock.h"
#include "Platform/Cursors.h"
#include "Platform/DeviceRegistry.h"
#include "Platform/Dialogs.h"
#include "Platform/Dispatch.h"
#include "Platform/Displays.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/EventServices.h"
#include "Platform/FileSystem.h"
#include "Platform/HIDManager.h"
#include "Platform/LoginItems.h"
#include "Platform/MultitouchFramework.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Processes.h"
#include "Platform/SettingsStore.h"
#include "Platform/SoftwareUpdate.h"
#include "Platform/StatusBarItem.h"
#include "Platform/SystemLog.h"
#include "Platform/SystemVersion.h"
#include "Platform/ViewerWindows.h"
#include "Platform/Workspace.h"

namespace tavrin::platform {

// Every operating-system service the engine calls, one port each. One implementation is
// installed per process: the simulated machine in tests and `tavrin-sim`, the real adapters in
// the shipped programs.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual Dispatch& dispatch() = 0;
  virtual NotificationCenter& notificationCenter() = 0;
  virtual DistributedNotificationCenter& distributedNotificationCenter() = 0;
  virtual SettingsStore& settingsStore() = 0;
  virtual SystemLog& systemLog() = 0;
  virtual ConsoleOutput& console() = 0;
  virtual FileSystem& fileSystem() = 0;
  virtual BundleInfo& bundleInfo() = 0;
  virtual Clock& clock() = 0;
  virtual MultitouchFramework& multitouchFramework() = 0;
  virtual DeviceRegistry& deviceRegistry() = 0;
  virtual EventServices& eventServices() = 0;
  virtual Workspace& workspace() = 0;
  virtual Cursors& cursors() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Application& application() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual LoginItems& loginItems() = 0;
  virtual StatusBar& statusBar() = 0;
  virtual SystemVersion& systemVersion() = 0;
  virtual SoftwareUpdate& softwareUpdate() = 0;
  virtual Displays& displays() = 0;
  virtual Processes& processes() = 0;
  virtual HIDSystem& hidSystem() = 0;
  virtual ViewerWindows& viewerWindows() = 0;
};

// The installed platform. Installing replaces the previous one; the caller keeps ownership and
// keeps it alive while anything can use it.
void installPlatform(Platform* platform);
Platform& currentPlatform();

}  // namespace tavrin::platform
