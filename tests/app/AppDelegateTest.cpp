/*
 * Launches the application delegate on a simulated machine with a virtual clock and checks what it
 * did through the machine's records, settings and files and a few accessors. A test seeds settings
 * and machine state, calls launch(), moves the clock on and compares the records with the expected
 * ones, often as an exact list that fixes their order too. Seeding comes before launch() because
 * start-up acts on what it finds then. Derived fixtures change the machine's configuration, and
 * parameterised ones run a table of cases. The device listener, the logging and the viewer switch
 * are process-wide, so the fixture puts them back around each test.
 */
#include "Tavrin/AppDelegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/touch/TouchViewer.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using sim::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// EachLaunchStartsANewLogFile fills this file before the launch, so it has to be the very path the
// application logs to under the default configuration.
constexpr const char* kLogPath = "/home/user/Library/Application Support/Tavrin/tavrin.log";
constexpr const char* kModeler = "com.example.Modeler";

// Holds one machine and at most one delegate. The constructor leaves app empty so that a test can
// still seed settings, trust and running applications before anything reads them.
class AppDelegateTest : public ::testing::Test {
 protected:
  // The configuration comes in as a parameter because sim is built before any constructor body
  // runs: a derived fixture could not change it later.
  explicit AppDelegateTest(sim::SimMachineConfig config = {}) : sim(std::move(config)) {
    DeviceListener::resetForTesting();  // its queue belongs to the machine of its first use
    sim.machine.simWorkspace().bringToFront({kModeler, "Modeler"});
  }
  // The order matters: the delegate goes first, while the machine it refers to and the
  // process-wide objects it uses are still there. The viewer switch is cleared because
  // LaunchViewerOnStartSwitchesTheViewerOnWithTheCore leaves it on, and that same test expects it
  // off after its launch.
  ~AppDelegateTest() override {
    app.reset();
    DeviceListener::resetForTesting();
    Logging::detachAllForTesting();
    viewerActive().store(false);
  }

  // Running for 0 seconds carries out the work that is already due without moving the clock. The
  // absolute times the tests pass to runUntil() therefore count from the launch.
  void launch() {
    app = std::make_unique<AppDelegate>(sim.machine);
    app->applicationDidFinishLaunching();
    sim.machine.runFor(0);
  }

  // Every record as "key value", in order, optionally only those of one key.
  std::vector<std::string> records(const std::string& only = "") const {
    // The JSON text keeps the fields in the order they were recorded ("op" stands before "id"), so
    // an expected string must have the same field order and no spaces between fields.
    std::vector<std::string> lines;
    for (const auto& record : sim.machine.recorder().records()) {
      if (only.empty() || record.key == only)
        lines.push_back(record.key + " " + record.value.dump());
    }
    return lines;
  }

  // The level and message of each line appended to tavrin.log, without time, file and line:
  // "WARNING Still unable to set launch on login".
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const Json& record : sim.machine.recorder().valuesOf("log")) {
      // A failure here is reported but does not stop the helper: the ASSERT macros cannot be used
      // in a function that returns a value.
      EXPECT_EQ(record["file"], "tavrin.log");
      const std::string line = record["line"].get<std::string>();
      // The level is the second word and the message follows the first " - ". In "12:00 INFO
      // A.cpp:3 - build 57" the level runs from 6 to 10 and the message starts at 18 + 3, which
      // gives "INFO build 57". This relies on a time without spaces and on no earlier " - " in the
      // line.
      const std::size_t levelStart = line.find(' ') + 1;
      const std::size_t levelEnd = line.find(' ', levelStart);
      const std::size_t message = line.find(" - ");
      lines.push_back(line.substr(levelStart, levelEnd - levelStart) + " " +
                      line.substr(message + 3));
    }
    return lines;
  }

  std::vector<std::string> syslogTexts() const {
    std::vector<std::string> texts;
    for (const Json& record : sim.machine.recorder().valuesOf("syslog")) {
      texts.push_back(record["text"].get<std::string>());
    }
    return texts;
  }

  // Declared before app, so it is destroyed after it: the delegate keeps using this machine until
  // it is gone.
  test::SimEngine sim;
  std::unique_ptr<AppDelegate> app;
};

// The full list of a trusted start. No version is stored, so the first-run default is written
// before the version. The login item is called twice although launchOnLogin is off: the first call
// unregisters, the second applies the setting. The log line is matched in part because it also
// carries a time.
TEST_F(AppDelegateTest, TrustedStartRecordsEveryStepInOrder) {
  sim.seed("trackpadThreeClick", true);
  sim.machine.simAccessibility().setTrusted(true);
  launch();
  EXPECT_THAT(
      records(),
      ElementsAre(
          R"(store {"key":"wideOneCenterClick","value":1})",
          R"(store {"key":"lastVersion","value":"57"})", R"(statusItem {"op":"create"})",
          R"(statusItem {"op":"visible","visible":true})",
          R"(loginItem {"bundleId":"com.brackwell.TavrinLauncher","enabled":false,"ok":true})",
          R"(loginItem {"bundleId":"com.brackwell.TavrinLauncher","enabled":false,"ok":true})",
          R"(tap {"op":"create","mask":536871006})", R"(tap {"op":"enable"})",
          R"(menu {"attached":"main"})", R"(update {"op":"automaticChecks","enabled":false})",
          HasSubstr("INFO AppDelegate.initializeLogging()")));
  EXPECT_THAT(logLines(), ElementsAre("INFO build 57"));
  ASSERT_NE(app->applicationToggle(), nullptr);
  ASSERT_NE(app->mainEventTap(), nullptr);
}

// Without trust the start stops at the accessibility window and the reduced menu, and neither the
// toggle nor the tap object exists. The recorder is cleared after that, so the second list holds
// only what the arrival of trust sets off.
TEST_F(AppDelegateTest, UntrustedStartWaitsAndStartsTheCoreWhenTrustArrives) {
  sim.seed("trackpadThreeClick", true);
  launch();
  EXPECT_THAT(records("window"),
              ElementsAre(R"(window {"op":"show","id":"AccessibilityWindowController"})"));
  EXPECT_THAT(records("menu"), ElementsAre(R"(menu {"attached":"unauthorized"})"));
  EXPECT_EQ(app->applicationToggle(), nullptr);
  EXPECT_EQ(app->mainEventTap(), nullptr);
  sim.machine.recorder().clear();

  sim.machine.runUntil(2.0);
  sim.machine.simAccessibility().setTrusted(true);
  // Trust given at 2.0 s has to be noticed by 2.1 s, with the old window closed before the
  // preferences are shown and the tap created last.
  sim.machine.runUntil(2.1);
  EXPECT_THAT(records(),
              ElementsAre(R"(window {"op":"close","id":"AccessibilityWindowController"})",
                          R"(activate {"ignoringOtherApps":true})",
                          HasSubstr(R"(controls {"id":"PrefsWindowController")"),
                          R"(window {"op":"show","id":"PrefsWindowController"})",
                          R"(menu {"attached":"main"})", R"(tap {"op":"create","mask":536871006})",
                          R"(tap {"op":"enable"})"));
  EXPECT_NE(app->applicationToggle(), nullptr);
}

// A first run is recognised by the missing lastVersion. Both launches use the same machine, so the
// settings written by the first are what the second finds.
TEST_F(AppDelegateTest, FirstLaunchMarksItselfAndTheSecondDoesNot) {
  launch();
  EXPECT_TRUE(app->firstRun());
  EXPECT_THAT(records("store"), ElementsAre(R"(store {"key":"wideOneCenterClick","value":1})",
                                            R"(store {"key":"lastVersion","value":"57"})"));
  EXPECT_EQ(sim.machine.simSettings().integerForKey("wideOneCenterClick"), 1);
  EXPECT_EQ(sim.machine.simSettings().stringForKey("lastVersion"), "57");

  // The second launch finds the version the first one stored.
  app.reset();
  // Both launches share one process, so the log outputs and the settings catalogue of the first
  // are dropped before the second starts.
  Logging::detachAllForTesting();
  SettingsCatalogue::resetForTesting();
  // The default is turned to false on purpose: were the second launch taken for a first run, it
  // would store 1 again and the last check would fail.
  sim.machine.simSettings().seed("wideOneCenterClick", platform::SettingsValue(false));
  sim.machine.recorder().clear();
  launch();
  EXPECT_FALSE(app->firstRun());
  EXPECT_THAT(records("store"), ElementsAre(R"(store {"key":"lastVersion","value":"57"})"));
  EXPECT_FALSE(sim.machine.simSettings().boolForKey("wideOneCenterClick"));
}

// Any stored version rules out a first run, even one that differs from the bundle's: "56" is
// replaced by "57", and the wideOneCenterClick default is not written.
TEST_F(AppDelegateTest, LaunchAfterAnOlderVersionIsNoFirstRun) {
  sim.seed("lastVersion", std::string("56"));
  launch();
  EXPECT_FALSE(app->firstRun());
  EXPECT_THAT(records("store"), ElementsAre(R"(store {"key":"lastVersion","value":"57"})"));
}

class AppDelegateWithoutVersionTest : public AppDelegateTest {
 protected:
  // Static because it is called for the base class's argument, before the base is constructed,
  // when no non-static member function may be called yet.
  static sim::SimMachineConfig config() {
    sim::SimMachineConfig config;
    config.bundleVersion = std::nullopt;
    return config;
  }
  AppDelegateWithoutVersionTest() : AppDelegateTest(config()) {}
};

// The first-run test looks at the stored version, not at the bundle's: "56" is there, so this is
// no first run although the bundle has none. The missing version is then stored as null, which
// leaves no old number behind.
TEST_F(AppDelegateWithoutVersionTest, EmptiesTheStoredVersionAndLogsNoBuild) {
  sim.seed("lastVersion", std::string("56"));
  launch();
  EXPECT_FALSE(app->firstRun());
  EXPECT_THAT(records("store"), ElementsAre(R"(store {"key":"lastVersion","value":null})"));
  EXPECT_THAT(logLines(), IsEmpty());
}

// The toggle and the tap object exist at once; only the system tap waits. Checking at 2.999 s and
// at 3.0 s pins the delay to the millisecond. The mask is 64 less than with trackpadThreeClick, so
// the events asked for depend on the gesture that is switched on.
TEST_F(AppDelegateTest, TouchListenerDelayPostponesOnlyTheTap) {
  sim.seed("trackpadThreeTap", true);
  sim.seed("touchListenerDelay", std::int64_t{3});
  sim.machine.simAccessibility().setTrusted(true);
  launch();
  EXPECT_NE(app->applicationToggle(), nullptr);
  EXPECT_NE(app->mainEventTap(), nullptr);
  EXPECT_THAT(records("tap"), IsEmpty());
  sim.machine.runUntil(2.999);
  EXPECT_THAT(records("tap"), IsEmpty());
  sim.machine.runUntil(3.0);
  EXPECT_THAT(records("tap"),
              ElementsAre(R"(tap {"op":"create","mask":536870942})", R"(tap {"op":"enable"})"));
}

// A delay beyond the simulated clock's range must not wrap round to "at once".
TEST_F(AppDelegateTest, TouchListenerDelayBeyondTheClockNeverStartsTheTap) {
  sim.seed("trackpadThreeTap", true);
  // In nanoseconds this is 9.3e18, more than the 9.22e18 a signed 64-bit count can hold. The run
  // to 9.2e9 s below still fits and goes almost to the end of that range.
  sim.seed("touchListenerDelay", std::int64_t{9300000000});
  sim.machine.simAccessibility().setTrusted(true);
  launch();
  sim.machine.runUntil(9.2e9);
  EXPECT_THAT(records("tap"), IsEmpty());
}

struct LoginItemCase {
  const char* name;
  bool launchOnLogin;
  int failures;  // of the next login-item calls, the first being the unregistration
  std::vector<std::string> calls;
  // The expected lines after the build line, which the test removes.
  std::vector<std::string> log;
};

class AppDelegateLoginItemTest : public AppDelegateTest,
                                 public ::testing::WithParamInterface<LoginItemCase> {};

TEST_P(AppDelegateLoginItemTest, RetriesOnceAfterATenthOfASecond) {
  const LoginItemCase& c = GetParam();
  sim.seed("launchOnLogin", c.launchOnLogin);
  sim.machine.simLoginItems().failNextCalls(c.failures);
  launch();
  sim.machine.runUntil(0.099);
  // Just before the retry is due only the two start-up calls may have been made: a case with three
  // calls shows 2 here, and so does a case with two.
  EXPECT_EQ(records("loginItem").size(), std::min<std::size_t>(2, c.calls.size()));
  // Long enough for a second retry to show up as an extra call, which no case expects.
  sim.machine.runUntil(1.0);
  std::vector<std::string> calls;
  for (const auto& record : sim.machine.recorder().records()) {
    if (record.key != "loginItem") continue;
    EXPECT_EQ(record.value["bundleId"], "com.brackwell.TavrinLauncher");
    // jsonNumber() writes a whole number without a fraction, so the start-up calls end in "@0" and
    // not "@0.0".
    calls.push_back(record.value["enabled"].dump() +
                    (record.value["ok"] == true ? " ok" : " fail") + "@" +
                    Json(sim::jsonNumber(sim::nanosToSeconds(record.time))).dump());
  }
  EXPECT_EQ(calls, c.calls);
  std::vector<std::string> log = logLines();
  // Erasing from an empty vector is undefined, so this needs the build line, which a launch logs
  // whenever the bundle has a version.
  log.erase(log.begin());  // the build line
  EXPECT_EQ(log, c.log);
}

// The failures are used up in call order. One hits only the unregistration and has no effect. Two
// hit the registration as well, which logs a warning and brings one retry. Three hit that retry
// too, which logs a second warning and ends the attempts. The retry repeats only the failed
// setting and does not unregister again.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegateLoginItemTest,
    ::testing::Values(
        LoginItemCase{"Succeeds", true, 0, {"false ok@0", "true ok@0"}, {}},
        LoginItemCase{"UnregistrationFailureIsIgnored", true, 1, {"false fail@0", "true ok@0"}, {}},
        LoginItemCase{"RetrySucceeds",
                      true,
                      2,
                      {"false fail@0", "true fail@0", "true ok@0.1"},
                      {"WARNING Unable to set launch on login to true. Retrying in 0.1s"}},
        LoginItemCase{"RetryFailsToo",
                      false,
                      3,
                      {"false fail@0", "false fail@0", "false fail@0.1"},
                      {"WARNING Unable to set launch on login to false. Retrying in 0.1s",
                       "WARNING Still unable to set launch on login"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A program started from the desktop's menu has no terminal: settings that could not be read are
// told once in a dialog and in the log; a store that read everything says nothing.
TEST_F(AppDelegateTest, UnreadableSettingsAreToldOnceInADialogAndInTheLog) {
  const std::string what =
      "Some settings in /c/tavrin.json could not be read (\"bad\" holds a null)";
  // Set before the launch, since the delegate asks about the settings while it starts.
  sim.machine.simSettings().setUnreadableAtStart(what);
  launch();
  // Five seconds give a repeated dialog or log line the time to appear; both counts must still be
  // 1.
  sim.machine.runFor(5.0);
  const std::vector<Json> alerts = sim.machine.recorder().valuesOf("alert");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]["title"], AppDelegate::kUnreadableSettingsTitle);
  EXPECT_EQ(alerts[0]["message"], what);
  EXPECT_EQ(alerts[0]["buttons"], Json::array({"OK"}));
  const std::vector<std::string> log = logLines();
  EXPECT_EQ(std::count(log.begin(), log.end(), "WARNING " + what), 1);
}

TEST_F(AppDelegateTest, SettingsReadWholeShowNoDialog) {
  launch();
  EXPECT_THAT(records("alert"), IsEmpty());
}

// The user ticks the box, the service fails twice, and 50 ms later the user unticks it (failing
// twice too): the first choice's retry comes due first but must not register the launcher after
// the box says off.
TEST_F(AppDelegateTest, OnlyTheLatestLaunchAtLoginChoiceIsRetried) {
  // With the launch at 0, the first choice's retry is due at 0.1 s and the second's at 0.15 s. The
  // retry at 0.1 s must make no call at all, so the last entry is the single "false ok" of the
  // second. Each pair of failures is used up by the unregistration and the setting of its own
  // choice.
  launch();
  sim.machine.simLoginItems().failNextCalls(2);
  AppDelegate::setLaunchOnLogin(true);
  sim.machine.runFor(0.05);
  sim.machine.simLoginItems().failNextCalls(2);
  AppDelegate::setLaunchOnLogin(false);
  sim.machine.runFor(1.0);
  std::vector<std::string> calls;
  for (const Json& record : sim.machine.recorder().valuesOf("loginItem")) {
    calls.push_back(record["enabled"].dump() + (record["ok"] == true ? " ok" : " fail"));
  }
  EXPECT_THAT(calls, ElementsAre("false ok", "false ok",  // start-up: launchOnLogin off
                                 "false fail", "true fail", "false fail", "false fail",
                                 "false ok"));  // the latest choice's retry alone
}

TEST_F(AppDelegateTest, TellsARunningLauncherToQuit) {
  sim.machine.simWorkspace().addRunning({"com.brackwell.TavrinLauncher", "TavrinLauncher"});
  launch();
  EXPECT_THAT(
      records("distributedPost"),
      ElementsAre(
          R"(distributedPost {"name":"com.brackwell.Tavrin.terminateLauncher","object":"com.brackwell.Tavrin"})"));
  EXPECT_THAT(logLines(),
              ElementsAre("INFO build 57", "INFO Sending terminate message to launcher"));
}

// The running application's identifier starts with the launcher's, so a comparison by prefix would
// wrongly send it the message.
TEST_F(AppDelegateTest, LeavesOtherApplicationsAlone) {
  sim.machine.simWorkspace().addRunning({"com.brackwell.TavrinLauncherX", "Other"});
  launch();
  EXPECT_THAT(records("distributedPost"), IsEmpty());
}

// The machine does not trust the application here, so the core has not started. The request must
// neither start it nor leave any record within a second.
TEST_F(AppDelegateTest, DeviceListenerRequestBeforeTheCoreIsIgnored) {
  launch();
  sim.machine.recorder().clear();
  sim.machine.notificationCenter().post("startDeviceListener");
  sim.machine.runFor(1);
  EXPECT_EQ(app->applicationToggle(), nullptr);
  EXPECT_THAT(records(), IsEmpty());
}

struct UpdateCase {
  // No value means the setting was never stored, which is a different case from a stored false.
  std::optional<bool> stored;
  bool before;
  bool after;
};

class AppDelegateUpdateTest : public AppDelegateTest,
                              public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(AppDelegateUpdateTest, SwitchesAutomaticChecksToTheStoredSetting) {
  if (GetParam().stored) sim.seed("SUEnableAutomaticChecks", *GetParam().stored);
  sim.machine.simSoftwareUpdate().setAutomaticallyChecksForUpdates(GetParam().before);
  launch();
  EXPECT_EQ(sim.machine.simSoftwareUpdate().automaticallyChecksForUpdates(), GetParam().after);
}

// A missing setting counts as off: the last case starts with the checks on and still expects them
// off after the launch.
INSTANTIATE_TEST_SUITE_P(Cases, AppDelegateUpdateTest,
                         ::testing::Values(UpdateCase{true, false, true},
                                           UpdateCase{false, true, false},
                                           UpdateCase{std::nullopt, true, false}));

struct SubscriptionCase {
  const char* name;
  std::optional<bool> sessionActive;          // autoRestartOnSessionActive
  std::optional<std::int64_t> displayChange;  // restartOnDisplayChange
  bool sessionHeard;
  bool displayHeard;
};

class AppDelegateSubscriptionTest : public AppDelegateTest,
                                    public ::testing::WithParamInterface<SubscriptionCase> {};

TEST_P(AppDelegateSubscriptionTest, SubscribesAsTheSettingsSay) {
  const SubscriptionCase& c = GetParam();
  if (c.sessionActive) sim.seed("autoRestartOnSessionActive", *c.sessionActive);
  if (c.displayChange) sim.seed("restartOnDisplayChange", *c.displayChange);
  launch();
  // Waking is heard whatever the settings say; it accounts for the constant 1 in the count below.
  sim.machine.simWorkspace().post({platform::WorkspaceNotificationName::didWake, {}});
  sim.machine.simWorkspace().post(
      {platform::WorkspaceNotificationName::sessionDidBecomeActive, {}});
  sim.machine.runFor(0);
  // A display added and one removed: every mode that listens relaunches on it.
  sim.machine.simDisplays().reconfigure(0x30);
  sim.machine.runFor(0);

  // Each trigger heard relaunches through the launcher, the default method.
  const auto lines = logLines();
  const auto relaunches = std::count(lines.begin(), lines.end(), "INFO Launching Tavrin helper");
  // With SessionOn this is 1 + 1 + 0 = 2: the wake and the session, but not the display change.
  EXPECT_EQ(relaunches, 1 + (c.sessionHeard ? 1 : 0) + (c.displayHeard ? 1 : 0));
  // Only the session trigger also writes to the system log, so the text must be missing when that
  // subscription is off.
  EXPECT_EQ(syslogTexts(), c.sessionHeard
                               ? std::vector<std::string>{"com-brackwell-Tavrin sessionActive"}
                               : std::vector<std::string>{});
}

// For the display setting, 1 and 3 subscribe, while 0, -1 and a missing value do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegateSubscriptionTest,
    ::testing::Values(SubscriptionCase{"Defaults", std::nullopt, std::nullopt, false, false},
                      SubscriptionCase{"SessionOff", false, 0, false, false},
                      SubscriptionCase{"SessionOn", true, 0, true, false},
                      SubscriptionCase{"DisplayOne", std::nullopt, 1, false, true},
                      SubscriptionCase{"DisplayThree", std::nullopt, 3, false, true},
                      SubscriptionCase{"DisplayNegative", std::nullopt, -1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A subscription that outlived the delegate would call into a destroyed object. Clearing the
// recorder after the destruction leaves only what the later triggers cause, which must be nothing.
TEST_F(AppDelegateTest, StopsListeningForTheWorkspaceAndDisplaysWhenDestroyed) {
  sim.seed("autoRestartOnSessionActive", true);
  sim.seed("restartOnDisplayChange", std::int64_t{1});
  launch();
  app.reset();
  sim.machine.recorder().clear();
  sim.machine.simWorkspace().post({platform::WorkspaceNotificationName::didWake, {}});
  sim.machine.simDisplays().reconfigure(0x10);
  sim.machine.runFor(1);
  EXPECT_THAT(records(), IsEmpty());
}

class AppDelegateWithoutSupportDirectoryTest : public AppDelegateTest {
 protected:
  static sim::SimMachineConfig config() {
    sim::SimMachineConfig config;
    config.supportDir = std::nullopt;
    return config;
  }
  AppDelegateWithoutSupportDirectoryTest() : AppDelegateTest(config()) {}
};

// Only the log depends on the support directory: the tap is still created and enabled, which makes
// two records, and the running launcher is still told to quit.
TEST_F(AppDelegateWithoutSupportDirectoryTest, StartsWithoutALogFile) {
  sim.seed("trackpadThreeClick", true);
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.simWorkspace().addRunning({"com.brackwell.TavrinLauncher", "TavrinLauncher"});
  launch();
  sim.machine.runFor(1);
  EXPECT_THAT(records("log"), IsEmpty());
  EXPECT_EQ(records("tap").size(), 2u);
  EXPECT_EQ(records("distributedPost").size(), 1u);
}

TEST_F(AppDelegateTest, EachLaunchStartsANewLogFile) {
  sim.machine.simFiles().putFile(kLogPath, "old run\n");
  launch();
  sim.machine.runFor(1);
  const auto contents = sim.machine.simFiles().contents(kLogPath);
  // Stops the test if there is no file, because the lines below dereference the result.
  ASSERT_TRUE(contents);
  EXPECT_THAT(*contents, ::testing::Not(HasSubstr("old run")));
  EXPECT_THAT(*contents, HasSubstr("build 57"));
}

// The setting takes effect with the core and not with the launch, so the viewer stays off until
// trust arrives.
TEST_F(AppDelegateTest, LaunchViewerOnStartSwitchesTheViewerOnWithTheCore) {
  sim.seed("launchViewerOnStart", true);
  launch();
  EXPECT_FALSE(viewerActive().load());
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.runFor(0.3);
  EXPECT_TRUE(viewerActive().load());
}

// The old tap has to be disabled and invalidated before the new one is created; otherwise both
// would see the same events.
TEST_F(AppDelegateTest, ASecondCoreStartReplacesTheTapCleanly) {
  sim.seed("trackpadThreeClick", true);
  sim.machine.simAccessibility().setTrusted(true);
  launch();
  app->startCore();
  sim.machine.runFor(0);
  EXPECT_THAT(records("tap"),
              ElementsAre(R"(tap {"op":"create","mask":536871006})", R"(tap {"op":"enable"})",
                          R"(tap {"op":"disable"})", R"(tap {"op":"invalidate"})",
                          R"(tap {"op":"create","mask":536871006})", R"(tap {"op":"enable"})"));
  sim.machine.recorder().clear();
  platform::EventRecord press;
  press.type = platform::EventType::leftMouseDown;
  press.clickState = 1;
  // One press must be delivered once, and the disabling that follows must bring one disable and
  // one enable. A leftover first tap would add records of its own.
  sim.machine.simEvents().enterHardwareEvent(press);
  sim.machine.simEvents().disableTaps(platform::EventType::tapDisabledByTimeout);
  sim.machine.runFor(0);
  EXPECT_EQ(records("deliver").size(), 1u);
  // Only the live tap is switched off and brought back.
  EXPECT_THAT(records("tap"), ElementsAre(R"(tap {"op":"disable"})", R"(tap {"op":"enable"})"));
}

}  // namespace
}  // namespace tavrin
