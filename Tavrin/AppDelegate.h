#pragma once

#include <memory>

#include "Platform/Platform.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/devices/TrackpadRemovalWatch.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/interception/MainEventTap.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/shell/AboutViewController.h"
#include "Tavrin/shell/AccessibilityAuthorization.h"
#include "Tavrin/shell/PrefsWindowController.h"
#include "Tavrin/shell/Relauncher.h"
#include "Tavrin/shell/StatusItem.h"
#include "Tavrin/shell/ViewerManager.h"

namespace tavrin {

// Owns the application's object graph for the whole run and brings it up in order: logging,
// version bookkeeping, the status item, launch at login, the accessibility check, and once
// trusted the application policy, the event tap and device listening. It is the target of every
// status-menu entry and the delegate of the main and advanced menus, whose titles and check marks
// it refreshes each time they open. Main thread only.
class AppDelegate {
 public:
  static constexpr const char* kBundleIdentifier = "com.brackwell.Tavrin";
  static constexpr const char* kLauncherBundleIdentifier = "com.brackwell.TavrinLauncher";
  // The title of the dialog that says which stored settings could not be read.
  static constexpr const char* kUnreadableSettingsTitle = "Some settings could not be read";

  explicit AppDelegate(platform::Platform& platform);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  void initializeLogging();
  void startCore();
  void startListening();
  void startDeviceListener();
  // Without the device listener and with a trackpad gesture on: starts watching trackpads go,
  // unless it already does.
  void watchTrackpadRemovals();
  // On any thread: a trackpad whose touches came in gesture events went away.
  void trackpadGone(std::uint64_t deviceId);
  // The advanced menu's "Show Touch Viewer".
  void showViewer() { viewerManager_.showViewer(); }

  // Menu actions and callbacks.
  void performMenuAction(std::string_view action, platform::MenuEntry& sender);
  void menuWillOpen(platform::Menu& menu);
  // The user opens the running application again; always answers true.
  bool applicationShouldHandleReopen();
  // Made on first use and kept; every call brings the application forward and shows the window.
  void openPreferencesWindow();
  void openAboutWindow();
  void ignoreFrontMostApp(platform::MenuEntry& sender);
  void checkForUpdates();
  void launchViewerOnStart();
  void toggleOptimizeForGames();
  void toggleIgnoreRestingTouches();
  static void setLaunchOnLogin(bool enabled);
  static void killLauncher();

  void receiveWakeNote();
  void receiveSessionActiveNote();
  void displayReconfigured(std::uint32_t flags);

  // Restarting: the chosen method, and the status menu's relaunch commands and switches.
  void relaunchWithChosenMethod(double delaySeconds) {
    relauncher_.relaunchWithChosenMethod(delaySeconds);
  }
  void relaunchUsingHelper();
  void relaunchUsingProcess();
  void relaunchUsingProcessAndHelper();
  void toggleRelaunch();
  void toggleRelaunchDelay();
  void toggleRelaunchOnDisplaysChanged();
  void togglePrivateFramework();
  Relauncher& relauncher() { return relauncher_; }
  bool terminateOnHelperPong() const { return relauncher_.terminateOnHelperPong(); }

  bool firstRun() const { return firstRun_; }
  ApplicationToggle* applicationToggle() { return applicationToggle_.get(); }
  MainEventTap* mainEventTap() { return mainEventTap_.get(); }
  ClickRecognizer& clickRecognizer() { return clickRecognizer_; }
  ForceRecognizer& forceRecognizer() { return forceRecognizer_; }
  ViewerManager& viewerManager() { return viewerManager_; }
  StatusItem& statusItem() { return statusItem_; }
  PrefsWindowController* prefsWindowController() { return prefsWindowController_.get(); }
  AboutViewController* aboutViewController() { return aboutViewController_.get(); }
  DeviceListener* deviceListener() { return deviceListener_.get(); }

 private:
  static void displayCallback(std::uint32_t display, std::uint32_t flags, void* context);
  void connectMenus();
  void refreshViewerMenu();
  void refreshIgnoreItem();
  // Tells the user, in the log and in a dialog, which stored settings could not be read at
  // start; nothing when all were.
  void reportUnreadableSettings();
  // The front application's name as the workspace has it now; none when nothing is in front.
  std::optional<std::string> frontAppNameNow();
  // A first start (no `lastVersion`) turns the wide centre zone on unless the user has chosen:
  // a build without a version counts every start as the first.
  void versionBookkeeping();
  // The retry of launch-at-login request `request`, unless a later request was made since.
  static void retryLaunchOnLogin(bool enabled, std::uint64_t request);
  void onAccessGranted();
  void registerDisplayCallback();
  void removeDisplayCallback();

  // Counts the launch-at-login requests of the run, so that only the latest one is retried.
  // Main thread only.
  static inline std::uint64_t launchOnLoginRequests_ = 0;

  platform::Platform& platform_;
  SettingsCatalogue& settings_;
  const std::string launcherName_ = "TavrinLauncher";
  Relauncher relauncher_;
  AccessibilityAuthorization accessibilityAuthorization_;
  std::unique_ptr<ApplicationToggle> applicationToggle_;
  ClickRecognizer clickRecognizer_;
  ForceRecognizer forceRecognizer_;
  ViewerManager viewerManager_;
  std::unique_ptr<MainEventTap> mainEventTap_;
  std::unique_ptr<DeviceListener> deviceListener_;
  // Without the device listener: the trackpads read from gesture events still end what their
  // touches held when they go.
  std::unique_ptr<TrackpadRemovalWatch> trackpadRemovalWatch_;
  bool listening_ = false;  // the tap and the device watching have been started
  StatusItem statusItem_;
  // The menus and the entries code touches, owned by the interface resource.
  platform::Menu* mainStatusMenu_ = nullptr;
  platform::Menu* unauthorizedMenu_ = nullptr;
  platform::MenuEntry* ignoreMenuItem_ = nullptr;
  platform::MenuEntry* viewerMenuItem_ = nullptr;
  platform::MenuEntry* launchViewerOnStartItem_ = nullptr;
  platform::MenuEntry* relaunchItem_ = nullptr;
  platform::MenuEntry* delayRelaunchItem_ = nullptr;
  platform::MenuEntry* mutateDragItem_ = nullptr;
  platform::MenuEntry* displaysChangedRelaunchItem_ = nullptr;
  platform::MenuEntry* privateFrameworkItem_ = nullptr;
  platform::MenuEntry* ignoreRestingTouchesItem_ = nullptr;
  platform::MenuEntry* checkForUpdatesItem_ = nullptr;
  platform::MenuEntry* quitItem_ = nullptr;
  platform::MenuEntry* unauthorizedQuitItem_ = nullptr;
  std::unique_ptr<PrefsWindowController> prefsWindowController_;
  std::unique_ptr<AboutViewController> aboutViewController_;
  bool firstRun_ = false;
  bool displayCallbackRegistered_ = false;
  std::vector<platform::Workspace::Token> workspaceObservers_;
  platform::ObserverToken deviceListenerObserver_ = 0;
  platform::ObserverToken gestureConfigObserver_ = 0;
};

}  // namespace tavrin
