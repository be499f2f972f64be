/*
 * Builds the ports of one program in two stages. The constructor makes the services every program
 * needs, such as settings, log, clock and bundle, while the rest wait in Lazy until an accessor
 * first asks for them, each made once. Factories may call other accessors, so asking for the event
 * services also brings up input access, the grab guard and the input devices. Teardown relies on
 * declaration order, both here and in the class.
 */
#include "Programs/LinuxPlatform.h"

#include <unistd.h>

#include "Platform/linux/desktop/BusLoop.h"
#include "Platform/linux/desktop/DBusDistributedNotificationCenter.h"
#include "Platform/linux/desktop/DrmDisplays.h"
#include "Platform/linux/desktop/LinuxWorkspace.h"
#include "Platform/linux/desktop/X11Cursors.h"
#include "Platform/linux/desktop/X11Displays.h"
#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/GrabGuard.h"
#include "Platform/linux/input/InputAccess.h"
#include "Platform/linux/input/InputPermission.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "Platform/linux/system/ApplicationOpener.h"
#include "Platform/linux/system/FileSettingsStore.h"
#include "Platform/linux/system/JournalSystemLog.h"
#include "Platform/linux/system/KernelSystemVersion.h"
#include "Platform/linux/system/PackageManagedSoftwareUpdate.h"
#include "Platform/linux/system/PosixFileSystem.h"
#include "Platform/linux/system/PosixProcesses.h"
#include "Platform/linux/system/StaticBundleInfo.h"
#include "Platform/linux/system/StdConsole.h"
#include "Platform/linux/system/SystemClock.h"
#include "Platform/linux/system/XdgLoginItems.h"
#include "Programs/InputDevices.h"

namespace tavrin::programs {

namespace {

// One service, made by the first caller on any thread.
template <class T>
class Once {
 public:
  template <class Make>
  T& get(Make make) {
    // Concurrent first callers wait until one factory has finished, and then all see the same
    // object. If the factory throws, the flag stays unset and the next caller tries again. A
    // factory must not reach its own Once again, directly or through another accessor: it would
    // wait for itself.
    std::call_once(flag_, [&] { value_ = make(); });
    return *value_;
  }
  // The service if it was made; none otherwise. Not while another thread may be making it.
  T* made() { return value_.get(); }

 private:
  std::once_flag flag_;
  std::unique_ptr<T> value_;
};

// The input permission as a test set-up grants it: trusted, whatever the devices say.
class AssumedInputPermission : public linux_os::InputPermission {
 public:
  using InputPermission::InputPermission;
  bool AXIsProcessTrusted() const override { return true; }
};

// Where the desktop tells other programs nothing of its cursor (Wayland, an X server without
// XFixes) the cursor is never known, so a click is never taken for one on a link.
class UnreadableCursors : public platform::Cursors {
 public:
  std::optional<platform::CursorHotSpot> currentSystemCursorHotSpot() const override {
    return std::nullopt;
  }
  platform::CursorHotSpot pointingHandCursorHotSpot() const override { return {}; }
};

std::string settingsDirectory() {
  if (auto directory = linux_os::FileSettingsStore::defaultDirectory()) return *directory;
  // Without $HOME and $XDG_CONFIG_HOME nothing is kept past this run.
  return "/tmp/tavrin-settings-" + std::to_string(getuid());
}

}  // namespace

// Members are destroyed from the last to the first, so this order is the shutdown order: the input
// devices go, then the event services, the grab guard, and input access at the end. Moving a
// member changes which references are still valid during shutdown.
struct LinuxPlatform::Lazy {
  // First: what it handed out (the outputs, the devices' descriptors) goes before it.
  Once<linux_os::InputAccess> inputAccess;
  Once<platform::DistributedNotificationCenter> distributed;
  Once<linux_os::GrabGuard> grabGuard;  // before the tap's services: it hears their last release
  Once<linux_os::LinuxEventServices> eventServices;
  Once<InputDevices> inputDevices;  // after the tap's services: its feed stops before they go
  Once<platform::Workspace> workspace;
  Once<platform::Cursors> cursors;
  Once<platform::Accessibility> accessibility;
  Once<platform::LoginItems> loginItems;
  Once<platform::SystemVersion> systemVersion;
  Once<platform::SoftwareUpdate> softwareUpdate;
  Once<platform::Displays> displays;
  Once<platform::Processes> processes;
};

// Initialisation follows the declaration order in the class: layout_ copies from options_, and the
// notification center takes dispatch_, so those must stay declared earlier. Lazy starts with empty
// holders, so no device is opened here. The interface is kept by reference and must outlive the
// platform.
LinuxPlatform::LinuxPlatform(Options options, InterfacePorts& interface)
    : options_(std::move(options)),
      layout_(options_.layout),
      interface_(interface),
      notificationCenter_(std::make_unique<platform::NotificationCenter>(dispatch_)),
      settingsStore_(std::make_unique<linux_os::FileSettingsStore>(settingsDirectory())),
      systemLog_(linux_os::makeSystemLog(options_.program == Program::application
                                             ? linux_os::BundleLayout::kApplicationName
                                             : linux_os::BundleLayout::kLauncherName)),
      console_(std::make_unique<linux_os::StdConsole>()),
      fileSystem_(std::make_unique<linux_os::PosixFileSystem>()),
      clock_(std::make_unique<linux_os::SystemClock>()),
      lazy_(std::make_unique<Lazy>()) {
  const bool application = options_.program == Program::application;
  linux_os::StaticBundleInfo::InfoDictionary info = {
      {"CFBundleVersion", options_.version},
      {"CFBundleShortVersionString", options_.version},
      {"NSHumanReadableCopyright", options_.copyright},
  };
  bundle_ = std::make_unique<linux_os::StaticBundleInfo>(
      std::move(info),
      application ? linux_os::BundleLayout::kApplicationIdentifier
                  : linux_os::BundleLayout::kLauncherIdentifier,
      application ? layout_.applicationBundle : layout_.launcherBundle());
  // Not owned here; the interface keeps the object. It may read through to bundle_, so bundle_ has
  // to be complete before this call.
  translatedBundle_ = &interface_.translatedBundle(*bundle_);
  // Called later by the interface and bound to this platform, so it may run only while the
  // platform lives.
  interface_.nameViewersBy([this](std::uint64_t deviceId) -> std::optional<std::string> {
    // Uses made() rather than inputDevices(), so that asking for a window title does not open
    // devices. Without them there is no name; with them the kernel's name is preferred, and a name
    // for the kind of device is the fallback.
    InputDevices* devices = lazy_->inputDevices.made();
    if (devices == nullptr) return std::nullopt;
    if (auto name = devices->touchDeviceName(deviceId)) return name;
    return platform::viewerDeviceKindName(devices->multitouch(), *translatedBundle_, deviceId);
  });
}

// The body runs before any member is destroyed. The handler holds a reference to the input
// devices, which go before input access does, so it is replaced by an empty one while both still
// exist. Using made() avoids creating input access just to shut it down.
LinuxPlatform::~LinuxPlatform() {
  // The devices it would reopen go before it.
  if (linux_os::InputAccess* access = lazy_->inputAccess.made()) access->setAvailabilityHandler({});
}

platform::DistributedNotificationCenter& LinuxPlatform::distributedNotificationCenter() {
  return lazy_->distributed.get([this] {
    return std::make_unique<linux_os::DBusDistributedNotificationCenter>(
        linux_os::BusLoop::openSession(), dispatch_.mainQueue(), getuid());
  });
}

void LinuxPlatform::stopContactFrames() {
  // Devices that were not made have no frames to stop, and shutdown should not be what creates
  // them.
  if (InputDevices* devices = lazy_->inputDevices.made()) devices->stopContactFrames();
}

linux_os::InputAccess& LinuxPlatform::inputAccess() {
  return lazy_->inputAccess.get(
      [this] { return linux_os::InputAccess::forThisProgram(*systemLog_); });
}

InputDevices& LinuxPlatform::inputDevices() {
  return lazy_->inputDevices.get([this] {
    // Fetched before the devices are made, because their opener keeps this reference for every
    // later open, including devices plugged in afterwards. Input access is declared first in Lazy,
    // so it outlives them.
    linux_os::InputAccess& access = inputAccess();
    return std::make_unique<InputDevices>(
        [&access](const std::string& devnode) { return access.openEventNode(devnode); });
  });
}

platform::MultitouchFramework& LinuxPlatform::multitouchFramework() {
  return inputDevices().multitouch();
}

platform::DeviceRegistry& LinuxPlatform::deviceRegistry() {
  return inputDevices().registry();
}

platform::HIDSystem& LinuxPlatform::hidSystem() {
  return inputDevices().hid();
}

platform::EventServices& LinuxPlatform::eventServices() {
  // Each nested accessor uses a Once of its own, and none of them leads back to eventServices(),
  // so first use cannot wait on itself. Keep it that way when adding a dependency.
  return lazy_->eventServices.get([this] {
    linux_os::InputAccess& access = inputAccess();
    auto& guard = lazy_->grabGuard.get([this] {
      return std::make_unique<linux_os::GrabGuard>(
          *systemLog_, layout_.programsDirectory() + "/" + linux_os::BundleLayout::kWatchdogName);
    });
    // The guard is passed by pointer and must outlive the services, which its earlier place in
    // Lazy ensures.
    auto services = std::make_unique<linux_os::LinuxEventServices>(
        *systemLog_, access.outputs(), linux_os::LinuxEventServices::Options{.grabWatch = &guard});
    InputDevices& devices = inputDevices();
    // The feed keeps a reference to the services before the Once stores them. That holds because
    // returning the unique_ptr moves only the pointer, not the object.
    devices.feedTap(*services);
    // Taken back while the session was inactive, the devices are opened again once it is active.
    access.setAvailabilityHandler([&devices](bool available) {
      if (available) {
        devices.reopenDevices();
      } else {
        devices.devicesTakenBack();
      }
    });
    return services;
  });
}

platform::Workspace& LinuxPlatform::workspace() {
  return lazy_->workspace.get([this] {
    // Wake and session news matter to the application only.
    sd_bus* loginBus =
        options_.program == Program::application ? linux_os::BusLoop::openSystem() : nullptr;
    return std::make_unique<linux_os::LinuxWorkspace>(
        layout_, dispatch_.mainQueue(), *systemLog_,
        linux_os::FrontApplicationSource::fromEnvironment(), loginBus);
  });
}

platform::Cursors& LinuxPlatform::cursors() {
  // The return type is spelled out because the two outcomes have different classes.
  return lazy_->cursors.get([this]() -> std::unique_ptr<platform::Cursors> {
    // This reason stands when the session is not X11; otherwise connect is handed the string and a
    // failed connection falls through to the log line. The factory runs once, so the line is
    // written once rather than at each cursor query.
    std::string whyNot = "not an X11 session";
    if (linux_os::FrontApplicationSource::fromEnvironment().kind ==
        linux_os::FrontApplicationSource::Kind::x11) {
      if (auto cursors = linux_os::X11Cursors::connect(std::nullopt, whyNot)) return cursors;
    }
    systemLog_->write(platform::SystemLogLevel::info,
                      "com-brackwell-Tavrin The cursor cannot be known here (" + whyNot +
                          "): a force click in a browser is never taken for one on a link");
    return std::make_unique<UnreadableCursors>();
  });
}

platform::Accessibility& LinuxPlatform::accessibility() {
  return lazy_->accessibility.get([this]() -> std::unique_ptr<platform::Accessibility> {
    // Affects only what the permission port reports; opening devices still goes through input
    // access.
    if (options_.assumeInputAccess) return std::make_unique<AssumedInputPermission>();
    return std::make_unique<linux_os::InputPermission>();
  });
}

platform::LoginItems& LinuxPlatform::loginItems() {
  return lazy_->loginItems.get(
      [this] { return std::make_unique<linux_os::XdgLoginItems>(layout_); });
}

platform::SystemVersion& LinuxPlatform::systemVersion() {
  return lazy_->systemVersion.get([] { return std::make_unique<linux_os::KernelSystemVersion>(); });
}

platform::SoftwareUpdate& LinuxPlatform::softwareUpdate() {
  return lazy_->softwareUpdate.get([this] {
    return std::make_unique<linux_os::PackageManagedSoftwareUpdate>(
        options_.version, [this](const std::string& text) {
          interface_.dialogs().runModal({platform::AlertStyle::informational,
                                         "Updates come with your packages",
                                         text,
                                         {"OK"}});
        });
  });
}

platform::Displays& LinuxPlatform::displays() {
  // RandR where the X server is the desktop's; elsewhere (Wayland) the kernel's drm hot-plug news.
  return lazy_->displays.get([this]() -> std::unique_ptr<platform::Displays> {
    // Unlike cursors(), the choice rests on the session kind alone: an X11 session gets
    // X11Displays, with no fallback to the drm source in this factory.
    if (linux_os::FrontApplicationSource::fromEnvironment().kind ==
        linux_os::FrontApplicationSource::Kind::x11)
      return std::make_unique<linux_os::X11Displays>(std::nullopt, dispatch_.mainQueue());
    return std::make_unique<linux_os::DrmDisplays>(dispatch_.mainQueue());
  });
}

platform::Processes& LinuxPlatform::processes() {
  return lazy_->processes.get([this] {
    // Takes argv unchanged, along with the directory that holds the programs.
    return std::make_unique<linux_os::PosixProcesses>(options_.arguments,
                                                      layout_.programsDirectory());
  });
}

}  // namespace tavrin::programs
