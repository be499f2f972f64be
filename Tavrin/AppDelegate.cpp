/*
 * Runs the application's life cycle: it prepares logging, settings and menus, then starts the core
 * as soon as input access is granted. The core is an application toggle and the event tap that
 * reads it; startListening then adds either a device listener or a lighter watch for removed
 * trackpads. Menu actions mostly write settings, and the menus read them back whenever they open.
 * Wake, session and display notices all end in relaunchWithChosenMethod. Device removals are
 * passed to the main queue, because the tap's gesture state belongs to the main thread.
 */
#include "Tavrin/AppDelegate.h"

#include <array>
#include <map>

#include "Logging/FileDestination.h"
#include "Logging/Logging.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/policy/EventTapInstruction.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/TouchViewer.h"
#include "Tools/AlertUtil.h"

namespace tavrin {

using platform::ControlState;
using platform::WorkspaceNotificationName;

namespace {

constexpr const char* kViewerMenuIdentifier = "ViewerMenu";
constexpr const char* kIgnoreItemKey = "Hc4-Pm-7tu.title";
constexpr const char* kIgnoreItemDefault = "Ignore frontmost.app";
constexpr std::string_view kFrontAppPlaceholder = "frontmost.app";

ControlState stateOf(bool on) {
  return on ? ControlState::on : ControlState::off;
}

// The search resumes behind the inserted text, so a replacement that itself contains the
// placeholder is not expanded again. With "Ignore frontmost.app" and "Files", the match at 7 is
// replaced and the search goes on at 12, the end of "Ignore Files". The text searched for must not
// be empty, since an empty one matches everywhere and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// The body registers no observers; that waits for applicationDidFinishLaunching. The relauncher's
// callback captures nothing because killLauncher is static.
AppDelegate::AppDelegate(platform::Platform& platform)
    : platform_(platform),
      settings_(SettingsCatalogue::shared()),
      relauncher_(platform, settings_, launcherName_, [] { killLauncher(); }),
      accessibilityAuthorization_(platform),
      viewerManager_(platform.viewerWindows(), platform.notificationCenter(), platform.dispatch(),
                     platform.systemLog()),
      statusItem_(platform, settings_) {}

// The observers' callbacks capture this, so each registration has to be withdrawn before the
// object goes. A token of 0 means that the observer was never added, as when launching did not get
// that far.
AppDelegate::~AppDelegate() {
  for (const auto token : workspaceObservers_) platform_.workspace().removeObserver(token);
  if (deviceListenerObserver_ != 0) {
    platform_.notificationCenter().removeObserver(deviceListenerObserver_);
  }
  if (gestureConfigObserver_ != 0) {
    platform_.notificationCenter().removeObserver(gestureConfigObserver_);
  }
  removeDisplayCallback();
}

// The order matters: logging comes first so that later messages reach the file, and connectMenus
// must fill the menu pointers before one of them is given to the status item.
void AppDelegate::applicationDidFinishLaunching() {
  initializeLogging();
  reportUnreadableSettings();
  versionBookkeeping();
  connectMenus();
  statusItem_.refresh();
  // Applied again at each start, so that the login entry follows the stored setting even if it was
  // changed elsewhere.
  setLaunchOnLogin(settings_.launchOnLogin.enabled());
  // One message is enough however many launchers run, because it is a broadcast and not addressed
  // to a process.
  for (const platform::RunningApplication& app : platform_.workspace().runningApplications()) {
    if (app.bundleIdentifier == kLauncherBundleIdentifier) {
      killLauncher();
      break;
    }
  }

  // With access already there, the core starts now. Otherwise the reduced menu is shown and
  // onAccessGranted does the same start when the callback comes.
  if (accessibilityAuthorization_.checkAccess([this] { onAccessGranted(); })) {
    startCore();
    statusItem_.setStatusMenu(mainStatusMenu_);
  } else {
    statusItem_.setStatusMenu(unauthorizedMenu_);
  }

  workspaceObservers_.push_back(platform_.workspace().addObserver(
      WorkspaceNotificationName::didWake,
      [this](const platform::WorkspaceNotification&) { receiveWakeNote(); }));
  // Decided once, at launch: changing this setting takes effect at the next start. The wake
  // observer above is always added instead, and its setting is read when the notice arrives.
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
  // A trackpad gesture chosen after the start needs its trackpads watched from then on.
  gestureConfigObserver_ = platform_.notificationCenter().addObserver(
      "gestureConfigUpdated", [this](const platform::Notification&) { watchTrackpadRemovals(); });
}

void AppDelegate::initializeLogging() {
  if (const auto support = Logging::applicationSupportDirectory()) {
    const std::string path = *support + "/Tavrin/tavrin.log";
    // Each run starts a new log; a directory in its place is never removed.
    if (auto file = FileDestination::forNewRun(path, platform_)) Logging::attachDestination(file);
  }
  if (const auto version = platform_.bundleInfo().infoValue("CFBundleVersion")) {
    TAVRIN_LOG_INFO("build " + *version);
  }
}

// The stored version must be read before the last line overwrites it, since a missing or empty one
// is what marks a first run.
void AppDelegate::versionBookkeeping() {
  const auto lastVersion = settings_.lastVersion.value();
  if (!lastVersion || lastVersion->empty()) {
    firstRun_ = true;
    // Only while unchosen: a build without a version counts every start as the first.
    if (!settings_.wideOneCenterClick.enabled()) settings_.wideOneCenterClick.setEnabled(true);
  }
  settings_.lastVersion.setValue(platform_.bundleInfo().infoValue("CFBundleVersion"));
}

// Catches up on what launching left out for lack of access: the full menu replaces the reduced one
// and the core starts.
void AppDelegate::onAccessGranted() {
  openPreferencesWindow();
  statusItem_.setStatusMenu(mainStatusMenu_);
  startCore();
}

// Looks up the menus and entries by name and stores them in members. A missing entry is logged and
// stays null, so code that uses these members has to check them.
void AppDelegate::connectMenus() {
  platform::MenuResource* menus = platform_.application().menus("Main");
  if (menus == nullptr) {
    TAVRIN_LOG_ERROR("interface resource Main has no menus");
    return;
  }
  mainStatusMenu_ = menus->menu("mainStatusMenu");
  unauthorizedMenu_ = menus->menu("unauthorizedMenu");
  struct Reference {
    const char* outlet;
    platform::MenuEntry* AppDelegate::*entry;
  };
  // Pairs each name in the interface resource with the member that receives it. The array size
  // must equal the number of rows: a larger one would add rows with a null name and a null member
  // pointer.
  static constexpr std::array<Reference, 12> kEntries = {{
      {"ignoreMenuItem", &AppDelegate::ignoreMenuItem_},
      {"viewerMenuItem", &AppDelegate::viewerMenuItem_},
      {"launchViewerOnStartItem", &AppDelegate::launchViewerOnStartItem_},
      {"relaunchItem", &AppDelegate::relaunchItem_},
      {"delayRelaunchItem", &AppDelegate::delayRelaunchItem_},
      {"mutateDragItem", &AppDelegate::mutateDragItem_},
      {"displaysChangedRelaunchItem", &AppDelegate::displaysChangedRelaunchItem_},
      {"privateFrameworkItem", &AppDelegate::privateFrameworkItem_},
      {"ignoreRestingTouchesItem", &AppDelegate::ignoreRestingTouchesItem_},
      {"checkForUpdatesItem", &AppDelegate::checkForUpdatesItem_},
      {"quitItem", &AppDelegate::quitItem_},
      {"unauthorizedQuitItem", &AppDelegate::unauthorizedQuitItem_},
  }};
  for (const Reference& reference : kEntries) {
    this->*reference.entry = menus->entry(reference.outlet);
    if (this->*reference.entry == nullptr) {
      TAVRIN_LOG_ERROR(std::string("status menus lack entry ") + reference.outlet);
    }
  }
  menus->setActionHandler([this](std::string_view action, platform::MenuEntry& sender) {
    performMenuAction(action, sender);
  });
  // Both menus share this handler; menuWillOpen tells them apart by their identifier.
  const auto willOpen = [this](platform::Menu& menu) { menuWillOpen(menu); };
  if (mainStatusMenu_ != nullptr) {
    mainStatusMenu_->setWillOpenHandler(willOpen);
    // Every entry stays enabled; the delegate decides what shows.
    mainStatusMenu_->setAutoenablesItems(false);
  }
  // The viewer menu is reached as the submenu of its entry, so this has to follow the loop that
  // fills viewerMenuItem_.
  if (viewerMenuItem_ != nullptr && viewerMenuItem_->menu() != nullptr) {
    viewerMenuItem_->menu()->setWillOpenHandler(willOpen);
  }
}

// Actions that take no argument and have a method here go through the table; the three that need
// the sender or call another object are handled by name. A new menu action needs a row or a
// branch, or it ends in the error log.
void AppDelegate::performMenuAction(std::string_view action, platform::MenuEntry& sender) {
  using Action = void (AppDelegate::*)();
  // Built once and kept. Its string_view keys remain valid because they point at string literals.
  static const std::map<std::string_view, Action> actions = {
      {"openPreferences", &AppDelegate::openPreferencesWindow},
      {"showAbout", &AppDelegate::openAboutWindow},
      {"checkForUpdates", &AppDelegate::checkForUpdates},
      {"showViewer", &AppDelegate::showViewer},
      {"launchViewerOnStart", &AppDelegate::launchViewerOnStart},
      {"toggleOptimizeForGames", &AppDelegate::toggleOptimizeForGames},
      {"toggleIgnoreRestingTouches", &AppDelegate::toggleIgnoreRestingTouches},
      {"toggleRelaunch", &AppDelegate::toggleRelaunch},
      {"toggleRelaunchDelay", &AppDelegate::toggleRelaunchDelay},
      {"toggleRelaunchOnDisplaysChanged", &AppDelegate::toggleRelaunchOnDisplaysChanged},
      {"togglePrivateFramework", &AppDelegate::togglePrivateFramework},
      {"relaunchUsingHelper", &AppDelegate::relaunchUsingHelper},
      {"relaunchUsingProcess", &AppDelegate::relaunchUsingProcess},
      {"relaunchUsingProcessAndHelper", &AppDelegate::relaunchUsingProcessAndHelper},
  };
  if (action == "ignoreFrontMostApp") {
    ignoreFrontMostApp(sender);
  } else if (action == "quit") {
    platform_.application().terminate(std::nullopt);
  } else if (action == "authorizeAccessibility") {
    accessibilityAuthorization_.bringWindowForward();
  } else if (const auto found = actions.find(action); found != actions.end()) {
    (this->*found->second)();
  } else {
    TAVRIN_LOG_ERROR("status menu entry with unknown action " + std::string(action));
  }
}

void AppDelegate::menuWillOpen(platform::Menu& menu) {
  if (menu.identifier() == kViewerMenuIdentifier) {
    refreshViewerMenu();
  } else {
    refreshIgnoreItem();
  }
}

// Sets the ticks from the settings each time the menu opens. An unset wake restart shows as on,
// because only false counts as off. The resting-touches entry is inverted: it is ticked unless
// rawPrivateFramework is true.
void AppDelegate::refreshViewerMenu() {
  const auto set = [](platform::MenuEntry* entry, bool on) {
    if (entry != nullptr) entry->setState(stateOf(on));
  };
  set(launchViewerOnStartItem_, settings_.launchViewerOnStart.enabled());
  set(delayRelaunchItem_, settings_.restartOnWakeDelay.value() > 0.0f);
  set(mutateDragItem_, settings_.mutateMouseDragEvents.enabled());
  set(displaysChangedRelaunchItem_, settings_.restartOnDisplayChange.value() >= 1);
  set(relaunchItem_, settings_.autoRestartOnWake.enabled() != false);
  set(privateFrameworkItem_, settings_.usePrivateFramework.enabled());
  set(ignoreRestingTouchesItem_, settings_.rawPrivateFramework.enabled() != true);
  // The entry shows only while the private framework is in use.
  if (ignoreRestingTouchesItem_ != nullptr) {
    ignoreRestingTouchesItem_->setHidden(!settings_.usePrivateFramework.enabled());
  }
}

void AppDelegate::refreshIgnoreItem() {
  if (ignoreMenuItem_ == nullptr) return;
  // Read afresh: the front application may have gone without a word (its last window closed).
  const std::optional<std::string> name = frontAppNameNow();
  // This also covers the time before the core starts: frontAppNameNow gives no name without an
  // application toggle, so the toggle can be dereferenced below.
  if (!name || name->empty()) {
    ignoreMenuItem_->setHidden(true);
    return;
  }
  std::string title = platform_.bundleInfo().localizedString(kIgnoreItemKey, "Main");
  // A table without the key gives the key back: the entry then reads as the default.
  if (title == kIgnoreItemKey) title = kIgnoreItemDefault;
  ignoreMenuItem_->setTitle(replaceAll(std::move(title), kFrontAppPlaceholder, *name));
  // A tick means that gestures are off for this application. ignoreFrontMostApp relies on that
  // meaning when the entry is clicked.
  ignoreMenuItem_->setState(stateOf(applicationToggle_->disabledForApp()));
  ignoreMenuItem_->setHidden(false);
}

// A reopen request comes from a second start of the program, which main.cpp passes here. It is
// reported as handled in either case.
bool AppDelegate::applicationShouldHandleReopen() {
  if (settings_.relaunchOpensMenu.enabled()) {
    statusItem_.showMenu();
  } else {
    openPreferencesWindow();
  }
  return true;
}

// The controller is made at first use and kept, so later calls show the same window. If the
// resource gives none, no window is shown and the next call tries again.
void AppDelegate::openPreferencesWindow() {
  if (!prefsWindowController_) {
    if (platform::WindowController* controller = platform_.application().instantiateController(
            PrefsWindowController::kResource, PrefsWindowController::kIdentifier)) {
      PrefsViewController::Hooks hooks;
      hooks.setLaunchOnLogin = [](bool enabled) { setLaunchOnLogin(enabled); };
      // Making one recomputes the process-wide centre zone and announces it.
      hooks.refreshCenterZone = [this] {
        [[maybe_unused]] MouseClickSupport refreshed(clickRecognizer_);
      };
      prefsWindowController_ = std::make_unique<PrefsWindowController>(
          *controller, platform_, settings_, statusItem_, std::move(hooks));
    }
  }
  platform_.application().activateIgnoringOtherApps();
  if (prefsWindowController_) prefsWindowController_->controller().showWindow();
}

// Made on demand and kept, like the preferences window. It is given viewerMenuItem_ as it stands
// at that moment, so connectMenus has to have run before.
void AppDelegate::openAboutWindow() {
  if (!aboutViewController_) {
    if (platform::WindowController* controller = platform_.application().instantiateController(
            AboutViewController::kResource, AboutViewController::kIdentifier)) {
      aboutViewController_ = std::make_unique<AboutViewController>(
          *controller, platform_.bundleInfo(), viewerMenuItem_);
    }
  }
  platform_.application().activateIgnoringOtherApps();
  if (aboutViewController_) aboutViewController_->controller().showWindow();
}

// Reads the entry's state as refreshIgnoreItem left it: on means the application is ignored now,
// so the click enables gestures again. Before the core has started there is no toggle and the
// click does nothing.
void AppDelegate::ignoreFrontMostApp(platform::MenuEntry& sender) {
  if (!applicationToggle_) return;
  if (sender.state() == ControlState::on) {
    applicationToggle_->enableForFrontApp();
  } else {
    applicationToggle_->disableForFrontApp();
  }
}

void AppDelegate::checkForUpdates() {
  platform_.softwareUpdate().checkForUpdates();
}

void AppDelegate::launchViewerOnStart() {
  settings_.launchViewerOnStart.setEnabled(!settings_.launchViewerOnStart.enabled());
}

void AppDelegate::toggleOptimizeForGames() {
  settings_.mutateMouseDragEvents.setEnabled(!settings_.mutateMouseDragEvents.enabled());
}

void AppDelegate::toggleIgnoreRestingTouches() {
  // Empty becomes true; afterwards the value alternates.
  settings_.rawPrivateFramework.setEnabled(settings_.rawPrivateFramework.enabled() != true);
}

// Makes the toggle and then the tap, which holds a reference to it. The tap is created here but
// starts only in startListening, possibly after a delay.
void AppDelegate::startCore() {
  // A replaced tap must not stay in the event stream calling back into a deleted object, nor
  // outlive the policy it reads.
  if (mainEventTap_) {
    mainEventTap_->handleInstruction(platform::NotificationObject::of(EventTapInstruction::stop));
    mainEventTap_.reset();
  }
  applicationToggle_ = std::make_unique<ApplicationToggle>();
  applicationToggle_->setGesturesSwitchedOffHandler([this] {
    // Its events pass the tap untouched from now on: held presses, armings and taps end.
    if (mainEventTap_) mainEventTap_->gesturesSwitchedOff();
  });
  mainEventTap_ =
      std::make_unique<MainEventTap>(*applicationToggle_, clickRecognizer_, forceRecognizer_,
                                     &viewerManager_, accessibilityAuthorization_);
  // Whole seconds: 3 starts listening after 3.0 s, while 0 or a negative value starts it within
  // this call.
  const std::int64_t delay = settings_.touchListenerDelay.value();
  if (delay >= 1) {
    platform_.dispatch().mainQueue().asyncAfter(static_cast<double>(delay),
                                                [this] { startListening(); });
  } else {
    startListening();
  }
  if (settings_.launchViewerOnStart.enabled()) viewerActive().store(true);
}

// Sets listening_ first, because watchTrackpadRemovals returns at once without it. Any one of the
// five settings calls for the full device listener; with none of them set, at most the removal
// watch is needed.
void AppDelegate::startListening() {
  listening_ = true;
  if (mainEventTap_) mainEventTap_->startTap();
  const bool needsDevices =
      settings_.mouseOneCenter.enabled() || settings_.mouseThreeTap.enabled() ||
      settings_.mouseThreeClick.enabled() || settings_.mouseTwoClick.enabled() ||
      settings_.usePrivateFramework.enabled();
  if (needsDevices) {
    startDeviceListener();
  } else {
    watchTrackpadRemovals();
  }
}

void AppDelegate::watchTrackpadRemovals() {
  // Nothing to end before listening starts; the device listener sees trackpads go itself.
  if (!listening_ || deviceListener_ || trackpadRemovalWatch_) return;
  // The watch serves only the trackpad gestures, so with all four off there is nothing to watch.
  // The gestureConfigUpdated notice brings control back here when one is switched on.
  if (!settings_.trackpadThreeClick.enabled() && !settings_.trackpadThreeTap.enabled() &&
      !settings_.trackpadFourTap.enabled() && !settings_.trackpadOneForce.enabled()) {
    return;
  }
  trackpadRemovalWatch_ = std::make_unique<TrackpadRemovalWatch>(
      platform_.hidSystem(), platform_.dispatch(), DeviceListener::deviceQueue(),
      [this](std::uint64_t deviceId) { trackpadGone(deviceId); });
}

// The tap is looked up when the queued task runs, not when the removal is reported, so a tap that
// has since been replaced or deleted is not touched.
void AppDelegate::trackpadGone(std::uint64_t deviceId) {
  // The gesture-event state lives with the event tap, on the main thread.
  platform_.dispatch().mainQueue().async([this, deviceId] {
    if (mainEventTap_) mainEventTap_->deviceRemoved(static_cast<std::int64_t>(deviceId));
  });
}

// Repeated requests do nothing once a listener exists. The watch and the listener both report to
// trackpadGone, so the watch is dropped before the listener takes over and a removal is not
// reported by both.
void AppDelegate::startDeviceListener() {
  // A request before the core exists has nothing to listen for yet; the core's own start
  // decides then.
  if (!applicationToggle_ || deviceListener_) return;
  // The listener sees trackpads go itself.
  trackpadRemovalWatch_.reset();
  deviceListener_ = std::make_unique<DeviceListener>(
      *applicationToggle_, clickRecognizer_, forceRecognizer_, viewerManager_,
      [this](std::uint64_t deviceId) { trackpadGone(deviceId); });
}

// Static, and so uses the installed platform rather than platform_. The entry is always switched
// off first and then set to the wanted state; only the second result counts as success or failure.
void AppDelegate::setLaunchOnLogin(bool enabled) {
  platform::LoginItems& loginItems = platform::currentPlatform().loginItems();
  // Each choice is a request of its own: a retry still pending for an earlier one must not land
  // after it.
  const std::uint64_t request = ++launchOnLoginRequests_;
  loginItems.SMLoginItemSetEnabled(kLauncherBundleIdentifier, false);
  if (loginItems.SMLoginItemSetEnabled(kLauncherBundleIdentifier, enabled)) return;
  TAVRIN_LOG_WARNING(std::string("Unable to set launch on login to ") +
                     (enabled ? "true" : "false") + ". Retrying in 0.1s");
  // Captures the choice and its number, not an object, so the pending retry does not depend on a
  // delegate still being there.
  platform::currentPlatform().dispatch().mainQueue().asyncAfter(
      0.1, [enabled, request] { retryLaunchOnLogin(enabled, request); });
}

// Only posts a notice and does not wait for the launcher to end, so callers must not count on it
// being gone on return.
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

// Uses the wake delay when it is positive and one second otherwise: 5.0 stays 5.0, while 0 becomes
// 1.0.
void AppDelegate::receiveSessionActiveNote() {
  platform_.systemLog().write(platform::SystemLogLevel::info, "com-brackwell-Tavrin sessionActive");
  const double delay = settings_.restartOnWakeDelay.value();
  relaunchWithChosenMethod(delay > 0.0 ? delay : 1.0);
}

// Mode 1 reacts to added and removed displays, 2 only to added ones, 3 only to removed ones; other
// values do nothing. The return after the first relaunch matters in mode 1, where a change
// carrying both flags would otherwise ask for two.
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

// The flag keeps a second call from registering twice, since launching and the menu can both ask.
// Removal must pass the same function and the same this pointer.
void AppDelegate::registerDisplayCallback() {
  if (displayCallbackRegistered_) return;
  platform_.displays().CGDisplayRegisterReconfigurationCallback(&AppDelegate::displayCallback,
                                                                this);
  displayCallbackRegistered_ = true;
}

// Does nothing unless registered, so the destructor may call it even after the menu has already
// removed the callback.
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

// Switches between 0 and 5 seconds. Any other delay, such as 2.5, counts as on: the first toggle
// makes it 0 and the next one 5.0, so the old value does not come back.
void AppDelegate::toggleRelaunchDelay() {
  settings_.restartOnWakeDelay.setValue(settings_.restartOnWakeDelay.value() == 0.0f ? 5.0f : 0.0f);
}

// Switching on always stores mode 3, which reacts to removed displays only. A stored 1 or 2
// therefore becomes 0 and then 3. The callback is registered or removed at once, so no restart is
// needed.
void AppDelegate::toggleRelaunchOnDisplaysChanged() {
  if (settings_.restartOnDisplayChange.value() > 0) {
    settings_.restartOnDisplayChange.setValue(0);
    removeDisplayCallback();
  } else {
    settings_.restartOnDisplayChange.setValue(3);
    registerDisplayCallback();
  }
}

// The setting changes only after OK; any other answer leaves both it and the running program
// alone. It must be stored before the relaunch, so that the new instance reads the new value.
void AppDelegate::togglePrivateFramework() {
  const platform::ModalResponse response = AlertUtil::showTwoButtonAlert(
      "Update Private Framework Setting", "Tavrin will restart after applying this setting", "OK",
      "Cancel");
  if (response != platform::kAlertFirstButtonReturn) return;
  settings_.usePrivateFramework.setEnabled(!settings_.usePrivateFramework.enabled());
  relaunchWithChosenMethod(2.0);
}

// Static because the display interface takes a plain function pointer; the context is the this
// pointer given at registration.
void AppDelegate::displayCallback(std::uint32_t, std::uint32_t flags, void* context) {
  if (context != nullptr) static_cast<AppDelegate*>(context)->displayReconfigured(flags);
}

// Has to run after initializeLogging, or the warning would miss the log file.
void AppDelegate::reportUnreadableSettings() {
  const std::optional<std::string> what = platform_.settingsStore().unreadableAtStart();
  if (!what) return;
  // A program started from the desktop's menu has no terminal: the log and a dialog say it.
  TAVRIN_LOG_WARNING(*what);
  AlertUtil::showOneButtonAlert(kUnreadableSettingsTitle, *what, "OK");
}

// Drops an application that is gone before asking for the name, so that the menu does not offer to
// ignore it. Gives nothing before the core has made the toggle.
std::optional<std::string> AppDelegate::frontAppNameNow() {
  if (!applicationToggle_) return std::nullopt;
  applicationToggle_->forgetFrontAppWhenGone();
  return applicationToggle_->frontAppName();
}

// Tries once more and then gives up with a warning. If choice 4 failed and choice 5 was made
// within the 0.1 s, the retry for 4 finds the counter at 5 and returns without changing anything.
void AppDelegate::retryLaunchOnLogin(bool enabled, std::uint64_t request) {
  // A later choice has made its own request (and retry): this one's would undo it.
  if (request != launchOnLoginRequests_) return;
  if (!platform::currentPlatform().loginItems().SMLoginItemSetEnabled(kLauncherBundleIdentifier,
                                                                      enabled)) {
    TAVRIN_LOG_WARNING("Still unable to set launch on login");
  }
}

}  // namespace tavrin
