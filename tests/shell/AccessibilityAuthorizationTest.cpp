/*
 * Drives AccessibilityAuthorization on a simulated machine, from the first access check to the
 * moment trust is granted. An untrusted check shows a window and then waits, either polling or
 * watching for a change, until trust appears; the grant closes the window and runs the callback.
 * Tests advance the simulated clock themselves, so expected times are exact. Window effects are
 * read from the machine's recorder, grants from the times the callback pushes. Further tests press
 * the window's buttons, open addresses and compare the window's texts across system versions.
 */
#include "Tavrin/shell/AccessibilityAuthorization.h"

#include <gtest/gtest.h>

#include "Tavrin/shell/SystemPrefsUtil.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using sim::Json;

// One string serves as the controller's name in the "Main" resource, the key for looking up the
// window and the id in its records.
constexpr const char* kWindowId = "AccessibilityWindowController";

// Shares one engine, one authorization and the list of grant times between the steps of a test.
class AccessibilityAuthorizationTest : public ::testing::Test {
 protected:
  // Returns true when trust is already there. The callback stores the time instead of setting a
  // flag, so a test sees both when the grant came and whether it came twice.
  bool check() {
    return authorization.checkAccess(
        [this] { granted.push_back(sim.machine.clock().monotonicSeconds()); });
  }

  // Each `window` record as "op@t".
  std::vector<std::string> windowOps() const {
    std::vector<std::string> ops;
    for (const auto& record : sim.machine.recorder().records()) {
      if (record.key != "window") continue;
      // A record of some other window fails the test here instead of being skipped silently.
      EXPECT_EQ(record.value["id"], kWindowId);
      // Record times are nanoseconds. Going through JSON gives the short form the expectations
      // use: 900000000 becomes "0.9", and zero becomes "0".
      ops.push_back(record.value["op"].get<std::string>() + "@" +
                    Json(sim::jsonNumber(sim::nanosToSeconds(record.time))).dump());
    }
    return ops;
  }

  // Call only after a check has shown the window: the lookup gives null before that, and this
  // dereferences it.
  sim::SimWindowController& window() { return *sim.machine.simApplication().window(kWindowId); }

  // Must stay above `authorization`, which is built on its machine and has to be destroyed first.
  // The name hides the namespace `sim`, yet `sim::` still works, because a name before `::` is
  // looked up among namespaces and types only.
  test::SimEngine sim;
  AccessibilityAuthorization authorization{sim.machine};
  std::vector<double> granted;
};

TEST_F(AccessibilityAuthorizationTest, TrustedAtStartShowsNothingAndSchedulesNothing) {
  sim.machine.simAccessibility().setTrusted(true);
  EXPECT_TRUE(check());
  EXPECT_FALSE(sim.machine.scheduler().hasPendingTasks());
  EXPECT_EQ(sim.machine.simApplication().window(kWindowId), nullptr);
  EXPECT_EQ(sim.machine.simApplication().activationCount(), 0);
  // Ten seconds would bring out a late poll or a window that opens after the answer.
  sim.machine.runFor(10);
  // The return value is the whole answer here: the callback does not run as well, so a caller must
  // act on true itself.
  EXPECT_TRUE(granted.empty());
  EXPECT_TRUE(sim.machine.recorder().records().empty());
}

TEST_F(AccessibilityAuthorizationTest, UntrustedShowsTheWindowAndGrantsAtTheFirstCheckAfterTrust) {
  EXPECT_FALSE(check());
  EXPECT_EQ(windowOps(), (std::vector<std::string>{"show@0"}));
  EXPECT_EQ(sim.machine.simApplication().activationCount(), 1);
  EXPECT_TRUE(window().titlebarAppearsTransparent());
  ASSERT_NE(authorization.accessibilityWindowController(), nullptr);

  // Trust arrives between the checks at 0.6 and 0.9. Stopping at 0.899 shows that setting it wakes
  // nothing by itself; the grant waits for the next check.
  sim.machine.runUntil(0.65);
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.runUntil(0.899);
  EXPECT_TRUE(granted.empty());
  sim.machine.runUntil(0.9);  // checks at 0.3, 0.6, 0.9
  EXPECT_EQ(granted, (std::vector<double>{0.9}));
  EXPECT_EQ(windowOps(), (std::vector<std::string>{"show@0", "close@0.9"}));
  // The controller is given up with the grant, so a pointer fetched earlier should not be kept
  // across it.
  EXPECT_EQ(authorization.accessibilityWindowController(), nullptr);
  EXPECT_FALSE(sim.machine.scheduler().hasPendingTasks());
  // Five seconds would hold sixteen more checks at 0.3 apart; the count of one shows that polling
  // has ended.
  sim.machine.runFor(5);
  EXPECT_EQ(granted.size(), 1u);
}

// Where the system tells of changes, nothing is scheduled while the window waits: it wakes when
// told, or when the user asks it to check again.
TEST_F(AccessibilityAuthorizationTest, WhereTheSystemTellsOfChangesNothingPolls) {
  sim::SimAccessibility& accessibility = sim.machine.simAccessibility();
  // Set before the check, because that is when the wait begins and the watch takes the place of
  // the timer.
  accessibility.setReportsTrustChanges(true);
  EXPECT_FALSE(check());
  EXPECT_TRUE(accessibility.watching());
  EXPECT_FALSE(sim.machine.scheduler().hasPendingTasks()) << "no timer";
  accessibility.changeTrust(false);  // a change that grants nothing
  // Moves the clock to 60, which is why the grant below carries that time.
  sim.machine.runFor(60);
  EXPECT_TRUE(granted.empty());
  EXPECT_FALSE(sim.machine.scheduler().hasPendingTasks());

  accessibility.changeTrust(true);
  sim.machine.runFor(0);  // the check runs on the main queue
  EXPECT_EQ(granted, (std::vector<double>{60}));
  EXPECT_EQ(windowOps(), (std::vector<std::string>{"show@0", "close@60"}));
  EXPECT_FALSE(accessibility.watching()) << "the watch ends with the grant";
  // With trust present and the window gone, another check must not run the callback a second time.
  authorization.checkAgain();
  EXPECT_EQ(granted.size(), 1u) << "granted once";
}

TEST_F(AccessibilityAuthorizationTest, CheckAgainGrantsAtOnceWhenTheTrustIsThere) {
  EXPECT_FALSE(check());
  // Stops at 0.1, ahead of the first poll at 0.3, so a grant at 0.1 can only come from
  // checkAgain().
  sim.machine.runFor(0.1);
  authorization.checkAgain();
  EXPECT_TRUE(granted.empty()) << "still untrusted";
  sim.machine.simAccessibility().setTrusted(true);
  authorization.checkAgain();
  // The machine has not run since checkAgain(), so the callback was called directly and not
  // queued.
  EXPECT_EQ(granted, (std::vector<double>{0.1}));
  // Runs to 1.1, past the polls that would have been due at 0.3, 0.6 and 0.9.
  sim.machine.runFor(1);
  EXPECT_EQ(granted.size(), 1u) << "the poll that was due grants nothing more";
}

TEST_F(AccessibilityAuthorizationTest, TrustGrantedWhileMiniaturizedClosesTheWindowAtTheNextCheck) {
  check();
  ASSERT_TRUE(sim.machine.simApplication().miniaturizeWindow(kWindowId));
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.runFor(0.3);
  EXPECT_EQ(granted.size(), 1u);
  // No "deminiaturize" comes before the close: the grant closes the window from the Dock without
  // restoring it.
  EXPECT_EQ(windowOps(), (std::vector<std::string>{"show@0", "miniaturize@0", "close@0.3"}));
}

TEST_F(AccessibilityAuthorizationTest, WithoutTheControllerInTheResourcePollingStillGrants) {
  // Has to happen before the check, which is what asks the resource for the controller. The
  // application is still activated and polling still starts, only without a window to record.
  sim.machine.simApplication().removeController("Main", kWindowId);
  EXPECT_FALSE(check());
  EXPECT_EQ(sim.machine.simApplication().activationCount(), 1);
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.runFor(0.3);
  EXPECT_EQ(granted.size(), 1u);
  EXPECT_TRUE(windowOps().empty());
}

TEST_F(AccessibilityAuthorizationTest, BringWindowForwardRestoresOnlyAMiniaturizedWindow) {
  check();
  authorization.bringWindowForward();  // visible: only activates
  EXPECT_EQ(windowOps(), (std::vector<std::string>{"show@0"}));
  sim.machine.simApplication().miniaturizeWindow(kWindowId);
  authorization.bringWindowForward();
  EXPECT_FALSE(window().isMiniaturized());
  sim.machine.simAccessibility().setTrusted(true);
  sim.machine.runFor(0.3);
  authorization.bringWindowForward();  // closed by the grant: only activates
  EXPECT_EQ(windowOps(),
            (std::vector<std::string>{"show@0", "miniaturize@0", "deminiaturize@0", "close@0.3"}));
  // One activation from the check and one from each of the three bringWindowForward() calls,
  // whatever state the window was in.
  EXPECT_EQ(sim.machine.simApplication().activationCount(), 4);
}

TEST_F(AccessibilityAuthorizationTest, TheCloseButtonEndsTheProcessWithStatusOne) {
  check();
  // The simulation throws Terminated where a real process would exit, so reaching FAIL() means
  // that the close handler returned.
  try {
    sim.machine.simApplication().pressCloseButton(kWindowId);
    FAIL() << "the close button returned";
  } catch (const sim::Terminated& terminated) {
    EXPECT_EQ(terminated.status, 1);
  }
  EXPECT_EQ(sim.machine.recorder().records().back().key, "terminate");
  EXPECT_EQ(sim.machine.recorder().records().back().value, (Json{{"status", 1}}));
  EXPECT_TRUE(window().isVisible());  // not closed: the process ended first
}

TEST_F(AccessibilityAuthorizationTest, TheButtonOpensTheAccessibilityPane) {
  check();
  sim.machine.simApplication().openWindow(kWindowId).pressButton(
      AccessibilityViewController::openSysPrefsButton);
  // Compared with the constant itself, so the test ties the button to that address and not to a
  // second spelling of it.
  EXPECT_EQ(sim.machine.recorder().valuesOf("openURL"),
            (std::vector<Json>{std::string(SystemPrefsUtil::kAccessibilityPane)}));
}

// A system with instructions in place of a pane: the buttons copy the command and check again,
// and the tap's failure opens no pane address.
TEST_F(AccessibilityAuthorizationTest, WithInstructionsTheWindowOffersTheCommandAndOpensNoPane) {
  // Instructions and command are in place before the check, since the window takes its contents
  // from them when it is shown.
  sim.machine.simAccessibility().setGrantInstructions("Install the rule.");
  sim.machine.simAccessibility().setGrantCommand("sudo install rule /etc/udev/rules.d/");
  check();
  sim::SimWindowController& shown = sim.machine.simApplication().openWindow(kWindowId);
  shown.pressButton(AccessibilityViewController::copyCommandButton);
  EXPECT_EQ(sim.machine.recorder().valuesOf("pasteboard"),
            (std::vector<Json>{Json{{"text", "sudo install rule /etc/udev/rules.d/"}}}));
  sim.machine.simAccessibility().setTrusted(true);
  shown.pressButton(AccessibilityViewController::checkAgainButton);
  EXPECT_EQ(granted.size(), 1u) << "checked at once";
  authorization.openAccessibilityPane();
  EXPECT_TRUE(sim.machine.recorder().valuesOf("openURL").empty()) << "no pane to open";
}

TEST(SystemPrefsUtil, TextThatFormsNoAddressOpensNothing) {
  test::SimEngine sim;
  // In turn: nothing at all, no colon, a scheme that starts with a digit, a bare space, and a
  // percent escape with one hex digit where two are needed.
  for (const char* text : {"", "no scheme", "1x:y", "x-apple.systempreferences:a b", "a:%4"}) {
    SystemPrefsUtil::openAddress(sim.machine.workspace(), text);
  }
  EXPECT_TRUE(sim.machine.recorder().valuesOf("openURL").empty());
  // The counterpart that must open: the space is written as a full %20 escape, and a query and a
  // fragment are allowed.
  SystemPrefsUtil::openAddress(sim.machine.workspace(), "https://example.com/a%20b?q=1#f");
  EXPECT_EQ(sim.machine.recorder().valuesOf("openURL").size(), 1u);
}

TEST(AccessibilityViewController, TextsFollowTheSystemVersion) {
  struct Case {
    const char* osVersion;
    bool systemSettings;
  };
  // The wording changes at major version 13, so the cases stand on both sides of it and on 13.0.0
  // itself.
  for (const Case& c : {Case{"12.6.1", false}, Case{"13.0.0", true}, Case{"14.2.0", true}}) {
    sim::SimMachineConfig config;
    // The version goes in through the configuration because the machine is built from it; each
    // case therefore needs its own engine.
    config.osVersion = c.osVersion;
    test::SimEngine sim(config);
    AccessibilityAuthorization authorization{sim.machine};
    authorization.checkAccess([] {});
    sim::SimWindowController& window = *sim.machine.simApplication().window(kWindowId);
    using View = AccessibilityViewController;
    const std::string path = window.textField(View::sysPrefsPathField)->text();
    const std::string button = window.button(View::openSysPrefsButton)->title();
    if (c.systemSettings) {
      EXPECT_EQ(path, "Go to System Settings → Privacy & Security → Accessibility");
      EXPECT_EQ(button, "Open System Settings");
    } else {
      EXPECT_EQ(path, "Go to System Preferences → Security & Privacy → Privacy → Accessibility")
          << "the resource's own text stays";
      EXPECT_EQ(button, "Open System Preferences");
    }
    // The padlock is hidden exactly when the System Settings wording is used.
    EXPECT_EQ(window.view(View::padlockField)->isHidden(), c.systemSettings) << c.osVersion;
  }
}

TEST(AccessibilityViewController, TheSystemsOwnInstructionsReplaceTheWayToThePane) {
  // Whatever the version says: a system whose trust no settings pane grants.
  for (const char* osVersion : {"6.1.0", "14.2.0"}) {
    sim::SimMachineConfig config;
    config.osVersion = osVersion;
    test::SimEngine sim(config);
    sim.machine.simAccessibility().setGrantInstructions(
        "Install the access rule.\nThen log out and log in again.");
    AccessibilityAuthorization authorization{sim.machine};
    authorization.checkAccess([] {});
    sim::SimWindowController& window = *sim.machine.simApplication().window(kWindowId);
    using View = AccessibilityViewController;
    EXPECT_EQ(window.textField(View::sysPrefsPathField)->text(),
              "Install the access rule.\nThen log out and log in again.");
    // The field that normally gives the path now carries the instructions, so it must stay visible
    // while the pane's other views are hidden.
    EXPECT_FALSE(window.view(View::sysPrefsPathField)->isHidden());
    for (std::string_view paneOnly :
         {View::padlockField, View::enableAppField, View::openSysPrefsButton}) {
      EXPECT_TRUE(window.view(paneOnly)->isHidden()) << paneOnly << " on " << osVersion;
    }
    EXPECT_FALSE(window.view(View::needsPermissionField)->isHidden());
    EXPECT_FALSE(window.view(View::authorizeTitleField)->isHidden());
  }
}

}  // namespace
}  // namespace tavrin
