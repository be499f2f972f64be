#include "Tavrin/AppDelegate.h"

#include "Logging/FileDestination.h"
#include "Logging/Logging.h"
#include "Tavrin/policy/EventTapInstruction.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/TouchViewer.h"
#include "Tools/AlertUtil.h"

namespace tavrin {

using platform::WorkspaceNotificationName;

AppDelegate::AppDelegate(platform::Platform& platform)
    : platform_(platform),
      settings_(SettingsCatalogue::shared()),
      relauncher_(platform, settings_, launcherName_, [] { killLauncher(); }),
      accessibilityAuthorization_(platform),
      viewerManager_(platform.viewerWindows(), platform.notificationCenter(), platform.dispatch(),
                     platform.systemLog()) {}

AppDelegate::~AppDelegate() {
  for (const auto token : workspaceObservers_) platform_.workspace().removeObserver(token);
  if (deviceListenerObserver_ != 0) {
    platform_.notificationCenter().removeObserver(deviceListenerObserver_);
  }
  removeDisplayCallback();
}

void AppDelegate::applicationDidFinishLaunching() {
  initializeLogging();
  versionBookkeeping();

  setLaunchOnLogin(settings_.launchOnLogin.enabled());
  for (const platform::RunningApplication& app : platform_.workspace().runningApplications()) {
    if (app.bundleIdentifier == kLauncherBundleIdentifier) {
      killLauncher();
      break;
    }
  }

  if (accessibilityAuthorization_.checkAccess([this] { onAccessGranted(); })) {
    startCore();
    platform_.statusBarItem().attachMenu(platform::StatusMenu::main);
  } else {
    platform_.statusBarItem().attachMenu(platform::StatusMenu::unauthorized);
  }

  workspaceObservers_.push_back(platform_.workspace().addObserver(
      WorkspaceNotificationName::didWake,
      [this](const platform::WorkspaceNotification&) { receiveWakeNote(); }));
  if (settings_.autoRestartOnSessionActive.enabled() == true) {
    workspaceObservers_.push_back(platform_.workspace().addObserver(
        WorkspaceNotificationName::sessionDidBecomeActive,
        [this](const platform::WorkspaceNotification&) { receiveSessionActiveNote(); }));
  }
  if (settings_.restartOnDisplayChange.value() >= 1) registerDisplayCallback();
  platform_.softwareUpdate().setAutomaticallyChecksForUpdates(
      settings_.automaticUpdateChecks.enabled());
  deviceListenerObserver_ = platform_.notificationCenter().addObserver(
      "startDeviceListener", [this](const platform::Notification&) { startDeviceListener(); });
}

void AppDelegate::initializeLogging() {
  if (const auto support = Logging::applicationSupportDirectory()) {
    const std::string path = *support + "/Tavrin/tavrin.log";
    platform_.fileSystem().removeItem(path);
    Logging::attachDestination(std::make_shared<FileDestination>(path));
  }
  if (const auto version = platform_.bundleInfo().infoValue("CFBundleVersion")) {
    TAVRIN_LOG_INFO("build " + *version);
  }
}

void AppDelegate::versionBookkeeping() {
  const auto lastVersion = settings_.lastVersion.value();
  if (!lastVersion || lastVersion->empty()) {
    firstRun_ = true;
    settings_.wideOneCenterClick.setEnabled(true);
  }
  settings_.lastVersion.setValue(platform_.bundleInfo().infoValue("CFBundleVersion"));
}

void AppDelegate::onAccessGranted() {
  if (platform::WindowController* prefs =
          platform_.application().instantiateController("Main", "PrefsWindowController")) {
    prefs->showWindow();
  }
  platform_.statusBarItem().attachMenu(platform::StatusMenu::main);
  startCore();
}

void AppDelegate::startCore() {
  // A replaced tap must not stay in the event stream calling back into a deleted object, nor
  // outlive the policy it reads.
  if (mainEventTap_) {
    mainEventTap_->handleInstruction(platform::NotificationObject::of(EventTapInstruction::stop));
    mainEventTap_.reset();
  }
  applicationToggle_ = std::make_unique<ApplicationToggle>();
  mainEventTap_ =
      std::make_unique<MainEventTap>(*applicationToggle_, clickRecognizer_, forceRecognizer_,
                                     &viewerManager_, accessibilityAuthorization_);
  const std::int64_t delay = settings_.touchListenerDelay.value();
  if (delay >= 1) {
    platform_.dispatch().mainQueue().asyncAfter(static_cast<double>(delay),
                                                [this] { startListening(); });
  } else {
    startListening();
  }
  if (settings_.launchViewerOnStart.enabled()) viewerActive().store(true);
}

void AppDelegate::startListening() {
  if (mainEventTap_) mainEventTap_->startTap();
  const bool needsDevices =
      settings_.mouseOneCenter.enabled() || settings_.mouseThreeTap.enabled() ||
      settings_.mouseThreeClick.enabled() || settings_.mouseTwoClick.enabled() ||
      settings_.usePrivateFramework.enabled();
  if (needsDevices) startDeviceListener();
}

void AppDelegate::startDeviceListener() {
  // A request before the core exists has nothing to listen for yet; the core's own start
  // decides then.
  if (!applicationToggle_ || deviceListener_) return;
  deviceListener_ = std::make_unique<DeviceListener>(*applicationToggle_, clickRecognizer_,
                                                     forceRecognizer_, viewerManager_);
}

void AppDelegate::setLaunchOnLogin(bool enabled) {
  platform::LoginItems& loginItems = platform::currentPlatform().loginItems();
  loginItems.SMLoginItemSetEnabled(kLauncherBundleIdentifier, false);
  if (loginItems.SMLoginItemSetEnabled(kLauncherBundleIdentifier, enabled)) return;
  TAVRIN_LOG_WARNING(std::string("Unable to set launch on login to ") +
                     (enabled ? "true" : "false") + ". Retrying in 0.1s");
  platform::currentPlatform().dispatch().mainQueue().asyncAfter(0.1, [enabled] {
    if (!platform::currentPlatform().loginItems().SMLoginItemSetEnabled(kLauncherBundleIdentifier,
                                                                        enabled)) {
      TAVRIN_LOG_WARNING("Still unable to set launch on login");
    }
  });
}

void AppDelegate::killLauncher() {
  TAVRIN_LOG_INFO("Sending terminate message to launcher");
  platform::currentPlatform().distributedNotificationCenter().post(
      "com.brackwell.Tavrin.terminateLauncher", std::string(kBundleIdentifier));
}

void AppDelegate::receiveWakeNote() {
  // Only an explicit false switches the wake restart off.
  if (settings_.autoRestartOnWake.enabled() == false) return;
  relaunchWithChosenMethod(settings_.restartOnWakeDelay.value());
}

void AppDelegate::receiveSessionActiveNote() {
  platform_.systemLog().write(platform::SystemLogLevel::info, "com-brackwell-Tavrin sessionActive");
  const double delay = settings_.restartOnWakeDelay.value();
  relaunchWithChosenMethod(delay > 0.0 ? delay : 1.0);
}

void AppDelegate::displayReconfigured(std::uint32_t flags) {
  const std::int64_t mode = settings_.restartOnDisplayChange.value();
  if ((mode == 1 || mode == 2) && (flags & platform::kDisplayAddFlag) != 0) {
    relaunchWithChosenMethod(2.0);
    return;
  }
  if ((mode == 1 || mode == 3) && (flags & platform::kDisplayRemoveFlag) != 0) {
    relaunchWithChosenMethod(2.0);
  }
}

void AppDelegate::registerDisplayCallback() {
  if (displayCallbackRegistered_) return;
  platform_.displays().CGDisplayRegisterReconfigurationCallback(&AppDelegate::displayCallback,
                                                                this);
  displayCallbackRegistered_ = true;
}

void AppDelegate::removeDisplayCallback() {
  if (!displayCallbackRegistered_) return;
  platform_.displays().CGDisplayRemoveReconfigurationCallback(&AppDelegate::displayCallback, this);
  displayCallbackRegistered_ = false;
}

void AppDelegate::relaunchUsingHelper() {
  relauncher_.helperRelaunch(3.0);
}

void AppDelegate::relaunchUsingProcess() {
  relauncher_.relaunchByOpenName(true, 2.0);
}

void AppDelegate::relaunchUsingProcessAndHelper() {
  relauncher_.relaunchByOpenName(false, 2.0);
  relauncher_.helperRelaunch(5.0);
}

void AppDelegate::toggleRelaunch() {
  // Empty counts as on, so the first toggle switches the wake restart off.
  settings_.autoRestartOnWake.setEnabled(settings_.autoRestartOnWake.enabled() == false);
}

void AppDelegate::toggleRelaunchDelay() {
  settings_.restartOnWakeDelay.setValue(settings_.restartOnWakeDelay.value() == 0.0f ? 5.0f : 0.0f);
}

void AppDelegate::toggleRelaunchOnDisplaysChanged() {
  if (settings_.restartOnDisplayChange.value() > 0) {
    settings_.restartOnDisplayChange.setValue(0);
    removeDisplayCallback();
  } else {
    settings_.restartOnDisplayChange.setValue(3);
    registerDisplayCallback();
  }
}

void AppDelegate::togglePrivateFramework() {
  const platform::ModalResponse response = AlertUtil::showTwoButtonAlert(
      "Update Private Framework Setting", "Tavrin will restart after applying this setting", "OK",
      "Cancel");
  if (response != platform::kAlertFirstButtonReturn) return;
  settings_.usePrivateFramework.setEnabled(!settings_.usePrivateFramework.enabled());
  relaunchWithChosenMethod(2.0);
}

void AppDelegate::displayCallback(std::uint32_t, std::uint32_t flags, void* context) {
  if (context != nullptr) static_cast<AppDelegate*>(context)->displayReconfigured(flags);
}

}  // namespace tavrin
