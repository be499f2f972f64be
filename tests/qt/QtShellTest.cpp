// The real widgets driven through the application's controllers: the application runs on the
// simulated machine with the Qt views, so settings writes are `store` records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "Logging/Logging.h"
#include "Platform/linux/input/InputPermission.h"
#include "Platform/linux/system/PackageManagedSoftwareUpdate.h"
#include "Tavrin/AppDelegate.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"
#include "TavrinSim/qt/QtSimMachine.h"
#include "tests/qt/QtTestSupport.h"

namespace tavrin {
namespace {

sim::SimMachineConfig testMachine() {
  sim::SimMachineConfig config;
  config.copyright = "© 2026 Brackwell. All rights reserved.";
  return config;
}

// The simulated machine with the Qt views, optionally with the Linux programs' update service,
// where the package manager updates Tavrin.
class ShellMachine : public QtSimMachine {
 public:
  using QtSimMachine::QtSimMachine;
  // The flag is consulted on each call, so a test has to set it before launch() for the
  // application to see only one service.
  platform::SoftwareUpdate& softwareUpdate() override {
    if (packageManagedUpdates) return packageManaged_;
    return QtSimMachine::softwareUpdate();
  }
  bool packageManagedUpdates = false;

 private:
  // Built in every test but handed out only when the flag is set.
  linux_os::PackageManagedSoftwareUpdate packageManaged_{"2.1"};
};

// Gives each test a fresh application on its own simulated machine. A test first seeds settings
// and machine state, then calls launch(), then opens windows or menus and reads the recorded
// `store` entries. The singletons outlive a test, so they are reset both before and after it.
class QtShellTest : public ::testing::Test {
 protected:
  QtShellTest() : machine(testMachine(), QStringLiteral(TAVRIN_RESOURCE_DIR)) {
    // Installed before the resets and before any application code runs, so that whatever asks for
    // the platform finds this machine.
    platform::installPlatform(&machine);
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
    MouseClickSupport::resetForTesting();
    DeviceListener::resetForTesting();  // its queue belongs to the machine of its first use
    // The permission counts as granted unless a test withdraws it before launch(), as the two
    // tests of the permission window do.
    machine.simAccessibility().setTrusted(true);
    // The front application whose name the main menu's "Ignore Preview" entry carries.
    machine.simWorkspace().setFront(platform::RunningApplication{"com.apple.Preview", "Preview"});
  }
  ~QtShellTest() override {
    // The delegate was built on the machine and goes first, while the machine and the singletons
    // it uses still exist.
    delegate.reset();
    Logging::detachAllForTesting();  // its destinations run on this machine's queues
    DeviceListener::resetForTesting();
    // This flag is shared by the whole process; a viewer opened in one test must not count as open
    // in the next.
    viewerActive().store(false);
    MouseClickSupport::resetForTesting();
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    // Uninstalled last. The machine is a member and is destroyed only after this body, so the
    // global pointer never refers to a dead machine.
    platform::installPlatform(nullptr);
  }

  // For use before launch(), so that the application starts with the value as if an earlier run
  // had stored it.
  void seed(const std::string& key, platform::SettingsValue value) {
    machine.simSettings().seed(key, std::move(value));
  }
  // Starts the application as far as the end of its launch. Settings and machine state that matter
  // at start-up have to be in place before this call.
  void launch() {
    delegate = std::make_unique<AppDelegate>(machine);
    delegate->applicationDidFinishLaunching();
    // The desktop of these tests shows no tray icons: the one-time notice is up; set it aside.
    if (QMessageBox* notice = machine.qtStatusBar().noTrayAlert()) notice->close();
  }
  // Finds a controller by its identifier. It does not create one, so the window must have been
  // opened first, by the application or through the delegate.
  qt_ui::QtWindowController& window(const char* identifier) {
    qt_ui::QtWindowController* controller = machine.qtApplication().controller(identifier);
    EXPECT_NE(controller, nullptr) << identifier;
    return *controller;
  }
  template <class Widget>
  Widget* control(qt_ui::QtWindowController& window, const char* outlet) {
    // Widgets bear their outlet's name as object name. Hidden ones are found too, which lets tests
    // check that a control is not offered. A control of another type than `Widget` is not found.
    auto* widget = window.widget()->findChild<Widget*>(outlet);
    EXPECT_NE(widget, nullptr) << outlet;
    return widget;
  }
  // The value last stored for the key; none when it was not stored.
  std::optional<sim::Json> stored(const std::string& key) {
    std::optional<sim::Json> last;
    for (const sim::Json& record : machine.recorder().valuesOf("store")) {
      // The records are in the order of the writes, so the last match wins: after true and then
      // false, false is returned. An empty result means never stored, which differs from a stored
      // false.
      if (record["key"] == key) last = record["value"];
    }
    return last;
  }
  // The user picks the entry with that title in the combo box.
  static void choose(QComboBox& box, const QString& title) {
    // Looked up by title, so a renamed entry fails here with the title it was searched by.
    const int index = box.findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    box.setCurrentIndex(index);
    // Setting the index from code does not emit `activated`, which Qt reserves for the user's
    // choice, so it is emitted by hand for the application to react.
    box.activated(index);
  }
  // The menu as it opens, after its will-open handler ran; closed again afterwards.
  static void openMenu(QMenu& menu, const QString& screen = {}) {
    // popup() returns at once, unlike exec(), so the caller keeps control while the menu's opening
    // handler runs.
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
    if (!screen.isEmpty()) test::saveScreen(menu.grab().toImage(), screen);
    // The entries keep the state the handler gave them, so tests can read check marks and
    // visibility after the menu is hidden.
    menu.hide();
  }
  // The first entry with exactly this title, or null. Entries hidden by the opening handler are
  // found as well, so tests ask isVisible() separately.
  static QAction* entry(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
      if (action->text() == title) return action;
    }
    return nullptr;
  }

  // A pop-up menu's corner at the point (width, half the height) of its button.
  static void expectBeside(QPoint menuAt, QWidget& button) {
    // For a button 24 wide and 17 high this is the point (24, 8) within the button, moved to
    // screen coordinates; the real half is 8.5, hence the tolerance of 1 below.
    const QPoint expected = button.mapToGlobal(QPoint(button.width(), button.height() / 2));
    EXPECT_EQ(menuAt.x(), expected.x());
    EXPECT_NEAR(menuAt.y(), expected.y(), 1) << "half the height, rounded either way";
  }

  // Declared before the delegate, which is built on it, so that it is also destroyed after it.
  ShellMachine machine;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(QtShellTest, ThePreferencesWindowIsSetUpFromTheStoredSettings) {
  seed("trackpadThreeClick", true);
  seed("mouseTwoClick", true);
  // The same value that the check box test below finds stored after ticking the box; here it must
  // lead to a ticked box.
  seed("modifierMiddle", std::int64_t{8388608});
  seed("launchOnLogin", true);
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  EXPECT_TRUE(prefs.widget()->isVisible());
  EXPECT_EQ(control<QComboBox>(prefs, "trackpadPopUp")->currentText(), "Three-finger click");
  EXPECT_EQ(control<QComboBox>(prefs, "mousePopUp")->currentText(), "Two-finger click");
  // isHidden() tells whether this widget itself was hidden, whatever its parents' state. The pan
  // and side options belong to the gestures seeded above, and the wide centre option to another
  // mouse gesture.
  EXPECT_FALSE(control<QWidget>(prefs, "cadTrackpadPanStackView")->isHidden());
  EXPECT_FALSE(control<QCheckBox>(prefs, "twoFingerSideCheckbox")->isHidden());
  EXPECT_TRUE(control<QCheckBox>(prefs, "wideCenterCheckbox")->isHidden());
  EXPECT_TRUE(control<QCheckBox>(prefs, "modMiddleCheckbox")->isChecked());
  EXPECT_TRUE(control<QCheckBox>(prefs, "launchOnLoginCheckbox")->isChecked());
  EXPECT_FALSE(control<QCheckBox>(prefs, "hideMenuBarIconCheckbox")->isChecked());
  EXPECT_EQ(control<QPushButton>(prefs, "versionButton")->text(), "v2.1 (57)");
  QTest::qWait(0);  // the window has taken its size
  test::saveScreen(test::desktopPicture({prefs.widget()}), "preferences");
}

TEST_F(QtShellTest, ChoosingAGestureInAPopUpStoresIt) {
  seed("trackpadThreeClick", true);
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  QComboBox* trackpad = control<QComboBox>(prefs, "trackpadPopUp");
  choose(*trackpad, "Four-finger tap");
  // Each gesture has its own key. Choosing one stores true for it and false for the one it
  // replaces, so the seeded "trackpadThreeClick" must be switched off as well.
  EXPECT_EQ(stored("trackpadFourTap"), sim::Json(true));
  EXPECT_EQ(stored("trackpadThreeClick"), sim::Json(false));
  // The pan option was offered for the three-finger click and has to go with it.
  EXPECT_TRUE(control<QWidget>(prefs, "cadTrackpadPanStackView")->isHidden());
  EXPECT_EQ(trackpad->currentText(), "Four-finger tap");

  // "Off" has no key of its own: it shows as a false on the gesture chosen before.
  choose(*trackpad, "Off");
  EXPECT_EQ(stored("trackpadFourTap"), sim::Json(false));

  QComboBox* mouse = control<QComboBox>(prefs, "mousePopUp");
  choose(*mouse, "Click in the centre");
  EXPECT_EQ(stored("mouseOneCenter"), sim::Json(true));
  // The wide centre option appears as soon as the gesture it refers to is chosen, without
  // reopening the window.
  EXPECT_FALSE(control<QCheckBox>(prefs, "wideCenterCheckbox")->isHidden());
}

TEST_F(QtShellTest, ACheckBoxStoresItsSetting) {
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  QCheckBox* modifier = control<QCheckBox>(prefs, "modMiddleCheckbox");
  ASSERT_FALSE(modifier->isChecked());
  // On the box itself: the check box may be wider than its box and text.
  const QPoint box(8, modifier->height() / 2);
  QTest::mouseClick(modifier, Qt::LeftButton, {}, box);
  // The setting holds the modifier's flag and not a boolean: ticking stores the number, unticking
  // stores 0.
  EXPECT_EQ(stored("modifierMiddle"), sim::Json(8388608));
  QTest::mouseClick(modifier, Qt::LeftButton, {}, box);
  EXPECT_EQ(stored("modifierMiddle"), sim::Json(0));
  control<QCheckBox>(prefs, "hideMenuBarIconCheckbox")->click();
  EXPECT_EQ(stored("hideMenuBarIcon"), sim::Json(true));
  // Checked through the status item itself, since the setting alone does not show that the running
  // application reacted.
  EXPECT_FALSE(machine.qtStatusBar().item()->isVisible()) << "the icon goes at once";
}

// Where the package manager updates Tavrin there are no automatic checks: the switch is not
// offered (a box that ticks, stores nothing and is unticked after a restart would lie).
TEST_F(QtShellTest, WithPackageManagedUpdatesTheAutomaticSwitchIsNotOffered) {
  // Before launch(), so that the application gets this service from the start.
  machine.packageManagedUpdates = true;
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  EXPECT_TRUE(control<QCheckBox>(prefs, "checkForUpdatesAutomaticallyCheckbox")->isHidden());
}

// The counterpart of the test above: with the simulated machine's own update service the switch is
// offered and a click is stored.
TEST_F(QtShellTest, TheAutomaticUpdateSwitchIsStoredWhereItWorks) {
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  QCheckBox* automatic = control<QCheckBox>(prefs, "checkForUpdatesAutomaticallyCheckbox");
  EXPECT_FALSE(automatic->isHidden());
  automatic->click();
  EXPECT_EQ(stored("SUEnableAutomaticChecks"), sim::Json(true));
}

// The modifier click with the modifier the session reads, or not offered at all.
TEST_F(QtShellTest, TheModifierClickUsesAModifierTheSessionCanRead) {
  // Another modifier than the one stored by default in the check box test. The expected value
  // below is computed from the same flag, so it needs no number here.
  machine.simEvents().setModifierClickFlag(platform::EventFlags::command);
  launch();
  delegate->openPreferencesWindow();
  QCheckBox* modifier = control<QCheckBox>(window("PrefsWindowController"), "modMiddleCheckbox");
  EXPECT_TRUE(modifier->isVisible());
  modifier->click();
  EXPECT_EQ(stored("modifierMiddle"),
            sim::Json(static_cast<std::int64_t>(platform::EventFlags::command.bits())));
}

// Where the desktop needs a step of the user's before the front application is known (GNOME
// Shell's extension), the preferences say which; elsewhere nothing is shown.
TEST_F(QtShellTest, ThePreferencesSayWhatTheDesktopNeedsForTheFrontApplication) {
  // The advice comes from the workspace and has to be set before the window is opened. It must
  // reach the label unchanged, backquotes included.
  machine.simWorkspace().setFrontApplicationAdvice("switch it on with `gnome-extensions enable x`");
  launch();
  delegate->openPreferencesWindow();
  QLabel* advice = control<QLabel>(window("PrefsWindowController"), "frontApplicationAdviceField");
  EXPECT_TRUE(advice->isVisible());
  EXPECT_EQ(advice->text().toStdString(), "switch it on with `gnome-extensions enable x`");
}

TEST_F(QtShellTest, WithoutAReadableModifierTheModifierClickIsNotOffered) {
  // No value stands for a session in which no modifier can be read; the check box must then be
  // missing from the window instead of storing a flag that never arrives.
  machine.simEvents().setModifierClickFlag(std::nullopt);
  launch();
  delegate->openPreferencesWindow();
  EXPECT_FALSE(
      control<QCheckBox>(window("PrefsWindowController"), "modMiddleCheckbox")->isVisible());
}

TEST_F(QtShellTest, TheThreeFingerDragSheetAppearsOnTheWindowWithoutBlocking) {
  // Sets the trackpad's own drag gesture in its settings domain, not in the application's;
  // together with the three-finger tap chosen below it brings up the sheet.
  machine.simSettings().seedDomain(
      "com.apple.trackpad", {{"com.apple.trackpad.threeFingerDragGesture", std::int64_t{1}}});
  launch();
  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  choose(*control<QComboBox>(prefs, "trackpadPopUp"), "Three-finger tap");
  // Back here with the sheet up, and the choice already stored.
  QMessageBox* sheet = machine.qtDialogs().lastSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->parentWidget(), prefs.widget());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(sheet->text().contains("Three finger tap with macOS three finger drag"));
  // The sheet is still up at this point, which shows that storing the choice does not wait for an
  // answer.
  EXPECT_EQ(stored("trackpadThreeTap"), sim::Json(true));
  // Dismissed so that no sheet is left on the window when the fixture takes the application down.
  sheet->buttons().front()->click();
}

TEST_F(QtShellTest, TheAboutWindowShowsTheVersionAndCopyright) {
  launch();
  delegate->openAboutWindow();
  qt_ui::QtWindowController& about = window("AboutWindowController");
  EXPECT_TRUE(about.widget()->isVisible());
  // The label's wording differs from the preferences' "v2.1 (57)", though both give the same
  // version and build.
  EXPECT_EQ(control<QLabel>(about, "versionField")->text(), "Version 2.1 (57)");
  EXPECT_EQ(control<QLabel>(about, "copyrightField")->text(),
            "© 2026 Brackwell. All rights reserved.");
  QTest::qWait(0);
  test::saveScreen(test::desktopPicture({about.widget()}), "about");
}

TEST_F(QtShellTest, PopUpMenusOpenBesideTheirButtons) {
  launch();
  delegate->openAboutWindow();
  qt_ui::QtWindowController& about = window("AboutWindowController");
  QToolButton* button = control<QToolButton>(about, "debugButton");
  QPoint shownAt;
  QStringList titles;
  // Queued before the click, because the click blocks in the menu's own event loop. The timer
  // fires in there, notes position and titles, and closes the menu so that the click can return.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    shownAt = menu->pos();
    for (QAction* action : menu->actions()) titles << action->text();
    menu->close();
  });
  button->click();  // returns once the menu has closed
  expectBeside(shownAt, *button);
  EXPECT_TRUE(titles.contains("Show Touch Viewer")) << "the advanced menu";

  delegate->openPreferencesWindow();
  qt_ui::QtWindowController& prefs = window("PrefsWindowController");
  auto* toolbar = prefs.widget()->findChild<QToolBar*>("prefsToolbar");
  ASSERT_NE(toolbar, nullptr);
  // A tool bar action has no position of its own; the widget that the tool bar made for it is the
  // button to measure against.
  QWidget* item = toolbar->widgetForAction(toolbar->actions().front());
  // `titles` is used again and would otherwise still hold the About window's entries; `shownAt` is
  // simply overwritten.
  titles.clear();
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    shownAt = menu->pos();
    for (QAction* action : menu->actions())
      titles << (action->isSeparator() ? "-" : action->text());
    menu->close();
  });
  // Like the click above, this returns only after the timer has closed the menu.
  toolbar->actions().front()->trigger();
  expectBeside(shownAt, *item);
  // Separators were recorded as "-", so the comparison fixes the menu's whole structure: its
  // heading and one separator, with nothing else.
  EXPECT_EQ(titles, (QStringList{"Advanced Settings:", "-"}));
}

TEST_F(QtShellTest, TheMainMenuShowsTheFrontApplicationWhenItOpens) {
  launch();
  qt_ui::QtStatusItem* item = machine.qtStatusBar().item();
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->attachedMenu(), nullptr);
  QMenu& menu = item->attachedMenu()->qmenu();
  // The tray icon must use the very menu that the status item holds, since that is the one the
  // tests open and read.
  EXPECT_EQ(item->trayIcon().contextMenu(), &menu);
  EXPECT_FALSE(item->trayIcon().icon().isNull());
  openMenu(menu, "menu-main");
  QAction* ignore = entry(menu, "Ignore Preview");
  ASSERT_NE(ignore, nullptr);
  EXPECT_TRUE(ignore->isVisible());
  EXPECT_FALSE(ignore->isChecked());
  ignore->trigger();  // the user chooses it: gestures off for Preview
  // Opened again because the check marks are set by the opening handler, from what the trigger
  // changed.
  openMenu(menu);
  EXPECT_TRUE(entry(menu, "Ignore Preview")->isChecked());

  // An application without a name leaves nothing to put after "Ignore".
  machine.simWorkspace().bringToFront(
      platform::RunningApplication{"com.example.Nameless", std::nullopt});
  // The simulated machine has to run for a moment for the change of the front application to reach
  // the application.
  machine.runFor(0.01);
  openMenu(menu);
  // The entry's text is not known in advance here, so every visible one is checked for the word it
  // would start with.
  for (QAction* action : menu.actions()) {
    EXPECT_FALSE(action->isVisible() && action->text().startsWith("Ignore")) << "hidden";
  }
}

TEST_F(QtShellTest, TheAdvancedMenuSetsItsCheckMarksWhenItOpens) {
  // Seeded only for the middle drags; the other marks show what the menu makes of settings that
  // were never stored.
  seed("mutateMouseDragEvents", true);
  launch();
  platform::MenuResource* menus = machine.qtApplication().menus("Main");
  ASSERT_NE(menus, nullptr);
  auto* advanced = static_cast<qt_ui::QtMenu*>(menus->menu("advancedMenu"));
  ASSERT_NE(advanced, nullptr);
  openMenu(advanced->qmenu(), "menu-advanced");
  QMenu& menu = advanced->qmenu();
  EXPECT_TRUE(entry(menu, "Restart After Waking")->isChecked()) << "never set reads as on";
  EXPECT_TRUE(entry(menu, "Middle Drags for Games")->isChecked());
  EXPECT_FALSE(entry(menu, "Show Touch Viewer at Start")->isChecked());
  // The entry exists, or the lookup would give null; it is just not shown.
  EXPECT_FALSE(entry(menu, "Ignore Resting Fingers")->isVisible())
      << "hidden without reading touches from the device";
  // The entry was ticked, so choosing it turns the setting off and must store false.
  entry(menu, "Middle Drags for Games")->trigger();
  EXPECT_EQ(stored("mutateMouseDragEvents"), sim::Json(false));
  // The mark is read only after another opening, when the menu takes it from the stored setting.
  openMenu(menu);
  EXPECT_FALSE(entry(menu, "Middle Drags for Games")->isChecked());
}

TEST_F(QtShellTest, TheUnauthorizedMenuAndThePermissionWindow) {
  // Withdraws what the fixture granted, before launch(), so that the application starts into its
  // unauthorized state.
  machine.simAccessibility().setTrusted(false);
  launch();
  qt_ui::QtStatusItem* item = machine.qtStatusBar().item();
  ASSERT_NE(item, nullptr);
  openMenu(item->attachedMenu()->qmenu(), "menu-unauthorized");
  EXPECT_NE(entry(item->attachedMenu()->qmenu(), "Quit Tavrin"), nullptr);
  // No call opens this window here: the launch without permission does it.
  qt_ui::QtWindowController& permission = window("AccessibilityWindowController");
  EXPECT_TRUE(permission.widget()->isVisible());
  EXPECT_EQ(control<QLabel>(permission, "sysPrefsPathField")->text(),
            "Go to System Settings → Privacy & Security → Accessibility");
  QTest::qWait(0);
  test::saveScreen(test::desktopPicture({permission.widget()}), "permission");
  // The child starts afresh and runs the test up to here: forking the threaded Qt process is no
  // safe way to get there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The close happens in the child process only; in this process the window stays open and the
  // fixture is taken down as usual.
  EXPECT_EXIT(permission.widget()->close(), ::testing::ExitedWithCode(1), "")
      << "its close button ends the process with status 1";
}

TEST_F(QtShellTest, ThePermissionWindowWithTheInputPermissionsInstructions) {
  // The Linux port's own text, for a machine whose input service is installed (the sources hold
  // its units) but not switched on, without /dev/uinput or a readable pad.
  const linux_os::InputPermission permission("/nonexistent/uinput", {"/nonexistent/event7"},
                                             "/nonexistent/tavrin-inputd.socket",
                                             {TAVRIN_SOURCE_DIR "/Programs/share"});
  machine.simAccessibility().setTrusted(false);
  // Text and command are taken from the permission object instead of being written out, so the
  // checks below compare the window with the same source.
  machine.simAccessibility().setGrantInstructions(permission.instructions());
  machine.simAccessibility().setGrantCommand(permission.grantCommand());
  launch();
  // The local reference hides the method of the same name, so the call needs `this->`.
  qt_ui::QtWindowController& window = this->window("AccessibilityWindowController");
  EXPECT_TRUE(window.widget()->isVisible());
  auto* path = control<QLabel>(window, "sysPrefsPathField");
  EXPECT_EQ(path->text().toStdString(), permission.instructions());
  EXPECT_TRUE(path->isVisible());
  // The steps for the system settings do not apply once the instructions are given, so their
  // fields and the button must be gone.
  EXPECT_FALSE(control<QLabel>(window, "padlockField")->isVisible());
  EXPECT_FALSE(control<QLabel>(window, "enableAppField")->isVisible());
  EXPECT_FALSE(control<QPushButton>(window, "openSysPrefsButton")->isVisible());
  auto* command = control<QLineEdit>(window, "grantCommandField");
  EXPECT_TRUE(command->isVisible());
  EXPECT_EQ(command->text().toStdString(), *permission.grantCommand());
  // The smaller of the text's width and three quarters of the screen: on a screen 800 wide, a
  // command of 500 needs 500, and one of 900 is content with 600.
  EXPECT_GE(command->width(), std::min(command->fontMetrics().horizontalAdvance(command->text()),
                                       command->screen()->availableGeometry().width() * 3 / 4))
      << "the whole command on its one line, within most of the screen";
  // The clipboard must hold the whole command even if the field shows only part of it.
  control<QPushButton>(window, "copyCommandButton")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *permission.grantCommand());
  QWidget& top = *window.widget();
  // The instructions wrap, so the height needed depends on the width; the layout is asked for the
  // height at the width the window really has.
  EXPECT_GE(top.height(), top.layout()->totalHeightForWidth(top.width()))
      << "the window is tall enough for the last line";
  QTest::qWait(0);
  test::saveScreen(test::desktopPicture({window.widget()}), "permission-input-access");
  // The user grants it and asks again: the window goes, the application carries on.
  machine.simAccessibility().setTrusted(true);
  // No simulated time passes between click and check, so the button itself has to look for the
  // permission rather than leave it to a later poll.
  control<QPushButton>(window, "checkAgainButton")->click();
  EXPECT_FALSE(window.widget()->isVisible()) << "the grant found at once";
}

TEST_F(QtShellTest, TheTwoButtonAlertsAnswerReachesTheController) {
  launch();
  // Queued first, because the toggle below blocks in the alert until a button is pressed.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("Update Private Framework Setting"));
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == "Cancel") button->click();
    }
  });
  delegate->togglePrivateFramework();
  // Compared with no value at all: a stored false would mean that Cancel had written the setting.
  EXPECT_EQ(stored("usePrivateFramework"), std::nullopt) << "Cancel changes nothing";
}

TEST_F(QtShellTest, WithoutATrayTheUserIsToldOnceHowToReachThePreferences) {
  // The precondition of the whole test: with a tray there would be no notice to look for.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen desktop has no tray";
  // Started by hand rather than with launch(), which would close the notice before it could be
  // examined.
  delegate = std::make_unique<AppDelegate>(machine);
  delegate->applicationDidFinishLaunching();
  QMessageBox* notice = machine.qtStatusBar().noTrayAlert();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_FALSE(notice->isModal()) << "start-up goes on";
  EXPECT_TRUE(notice->informativeText().contains("start Tavrin again"));
  machine.runFor(0.01);  // the log is written on its own queue
  int logged = 0;
  for (const sim::Json& record : machine.recorder().valuesOf("log")) {
    // Counts the records and not just finds one, so that a message logged twice fails too.
    logged += record.dump().find("shows no tray icons") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(logged, 1);
  test::saveScreen(test::windowPicture(*notice), "no-tray");
  notice->close();
  // A closed box is deleted through a posted event; delivering it here makes the pointer checked
  // below go empty without waiting for the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(machine.qtStatusBar().noTrayAlert(), nullptr) << "dismissed";
  // Asks for a status item once more, the step at which the notice could come up a second time.
  machine.qtStatusBar().statusItemWithLength(platform::kVariableStatusItemLength);
  EXPECT_EQ(machine.qtStatusBar().noTrayAlert(), nullptr) << "said once";
  // Starting the program again opens the preferences.
  delegate->applicationShouldHandleReopen();
  EXPECT_TRUE(window("PrefsWindowController").widget()->isVisible());
}

}  // namespace
}  // namespace tavrin
