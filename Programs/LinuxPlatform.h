#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Platform.h"
#include "Platform/linux/system/BundleLayout.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Programs/InterfacePorts.h"

namespace tavrin::linux_os {
class InputAccess;
}

namespace tavrin::programs {

class InputDevices;

// Every port of a shipped program on the Linux desktop, from the real adapters: threads and the
// main queue, the settings file, the journal, the session bus, the login manager, the X server,
// the input devices through the kernel, and the interface ports of the toolkit. The services a
// program may never use (the input devices for the launcher) are made on first use, so the
// launcher opens no device and grabs nothing. The thread that makes the platform is the main
// thread.
class LinuxPlatform : public platform::Platform {
 public:
  enum class Program { application, launcher };

  struct Options {
    Program program = Program::application;
    // main's argv as given.
    std::vector<std::string> arguments;
    linux_os::BundleLayout layout;
    std::string version;
    std::string copyright;
    // Test set-ups only: the input permission is reported as granted whatever the devices say.
    // Nothing else changes; without the permission the tap itself still fails.
    bool assumeInputAccess = false;
  };

  LinuxPlatform(Options options, InterfacePorts& interface);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  linux_os::ThreadDispatch& threadDispatch() { return dispatch_; }
  // Before the application's objects go: no contact frame reaches them any more (the input
  // devices, when they were made, outlive them). Main thread, once the event loop has ended.
  void stopContactFrames();
  const linux_os::BundleLayout& layout() const { return layout_; }

  platform::Dispatch& dispatch() override { return dispatch_; }
  platform::NotificationCenter& notificationCenter() override { return *notificationCenter_; }
  platform::DistributedNotificationCenter& distributedNotificationCenter() override;
  platform::SettingsStore& settingsStore() override { return *settingsStore_; }
  platform::SystemLog& systemLog() override { return *systemLog_; }
  platform::ConsoleOutput& console() override { return *console_; }
  platform::FileSystem& fileSystem() override { return *fileSystem_; }
  platform::BundleInfo& bundleInfo() override { return *translatedBundle_; }
  platform::Clock& clock() override { return *clock_; }
  platform::MultitouchFramework& multitouchFramework() override;
  platform::DeviceRegistry& deviceRegistry() override;
  platform::EventServices& eventServices() override;
  platform::Workspace& workspace() override;
  platform::Cursors& cursors() override;
  platform::Dialogs& dialogs() override { return interface_.dialogs(); }
  platform::Application& application() override { return interface_.application(); }
  platform::Accessibility& accessibility() override;
  platform::LoginItems& loginItems() override;
  platform::StatusBar& statusBar() override { return interface_.statusBar(); }
  platform::SystemVersion& systemVersion() override;
  platform::SoftwareUpdate& softwareUpdate() override;
  platform::Displays& displays() override;
  platform::Processes& processes() override;
  platform::HIDSystem& hidSystem() override;
  platform::ViewerWindows& viewerWindows() override { return interface_.viewerWindows(); }

 private:
  struct Lazy;
  linux_os::InputAccess& inputAccess();
  InputDevices& inputDevices();

  const Options options_;
  const linux_os::BundleLayout layout_;
  InterfacePorts& interface_;
  linux_os::ThreadDispatch dispatch_;
  std::unique_ptr<platform::NotificationCenter> notificationCenter_;
  std::unique_ptr<platform::SettingsStore> settingsStore_;
  std::unique_ptr<platform::SystemLog> systemLog_;
  std::unique_ptr<platform::ConsoleOutput> console_;
  std::unique_ptr<platform::FileSystem> fileSystem_;
  std::unique_ptr<platform::BundleInfo> bundle_;
  platform::BundleInfo* translatedBundle_ = nullptr;
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<Lazy> lazy_;  // last: its services use those above and go first
};

}  // namespace tavrin::programs
