/*
 * These tests drive a SimMachine and check its application, workspace, login item and system
 * version ports, reading results from the recorder or from the ports' own getters. Calls that the
 * program itself would make go through the plain accessors, while simWorkspace() and
 * simLoginItems() set up what the outside world does. Each machine is local to a test or table
 * row, so records and queued notifications don't carry over. Workspace notifications wait on the
 * main queue until runFor is called.
 */
#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {
namespace {

TEST(SimApplication, TerminationPrintsItsRecordAndNothingAfterIt) {
  SimMachine machine;
  // This call leaves the first record and terminate the second. The two calls made after
  // termination must add none, so the count stays at two.
  machine.loginItems().SMLoginItemSetEnabled("com.brackwell.TavrinLauncher", true);
  // terminate leaves by throwing, so the test has to catch it before it can go on using the
  // machine. A missing status is recorded as JSON null.
  EXPECT_THROW(machine.application().terminate(std::nullopt), Terminated);
  machine.loginItems().SMLoginItemSetEnabled("com.brackwell.TavrinLauncher", false);
  machine.statusBar().statusItemWithLength(platform::kVariableStatusItemLength);
  ASSERT_EQ(machine.recorder().records().size(), 2u);
  EXPECT_EQ(machine.recorder().records().back().key, "terminate");
  EXPECT_EQ(machine.recorder().records().back().value, (Json{{"status", nullptr}}));
}

TEST(SimWorkspace, FrontReachesTheObserversOfItsMomentOnTheMainQueue) {
  SimMachine machine;
  SimWorkspace& workspace = machine.simWorkspace();
  std::vector<std::string> seen;
  const auto observe = [&](const std::string& who) {
    return machine.workspace().addObserver(
        platform::WorkspaceNotificationName::didActivateApplication,
        [&, who](const platform::WorkspaceNotification& note) {
          EXPECT_TRUE(machine.dispatch().isMainThread());
          const auto& app = std::get<platform::RunningApplication>(
              note.userInfo.at(platform::kWorkspaceApplicationKey));
          seen.push_back(who + ":" + app.bundleIdentifier.value_or("-"));
        });
  };
  workspace.bringToFront({"com.example.Early", "Early"});  // before anyone listens
  const auto first = observe("first");
  const auto gone = observe("gone");
  workspace.bringToFront({"com.example.Modeler", "Modeler"});
  // Registered after the activation, so it gets nothing, although it is listening by the time the
  // queue runs. The observer "gone" was there in time but is removed before delivery, so it is
  // dropped too.
  observe("late");
  machine.workspace().removeObserver(gone);
  EXPECT_TRUE(seen.empty()) << "delivered later, from the main queue";
  machine.runFor(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"first:com.example.Modeler"}));
  EXPECT_EQ(machine.workspace().frontmostApplication()->localizedName, "Modeler");
  EXPECT_EQ(machine.workspace().runningApplications().size(), 2u);
  // Bringing a running application forward again adds no second entry, so removing Early leaves
  // exactly one.
  workspace.bringToFront({"com.example.Modeler", "Modeler"});
  workspace.removeRunning("com.example.Early");
  EXPECT_EQ(machine.workspace().runningApplications(),
            (std::vector<platform::RunningApplication>{{"com.example.Modeler", "Modeler"}}));
  machine.workspace().removeObserver(first);
}

TEST(SimLoginItems, TheNextCallsFailWhenToldAndRecordTheirResult) {
  SimMachine machine;
  // The budget of two is used up by the first two calls, so the third succeeds and the last record
  // carries ok as true.
  machine.simLoginItems().failNextCalls(2);
  std::vector<bool> results;
  for (int i = 0; i < 3; ++i) {
    results.push_back(
        machine.loginItems().SMLoginItemSetEnabled("com.brackwell.TavrinLauncher", true));
  }
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(machine.recorder().valuesOf("loginItem").back(),
            (Json{{"bundleId", "com.brackwell.TavrinLauncher"}, {"enabled", true}, {"ok", true}}));
}

TEST(SimSystemVersion, ReadsTheMachineVersionAndComparesItWithVentura) {
  struct Case {
    const char* text;
    platform::OperatingSystemVersion version;
    bool atLeast13;
  };
  // Missing or unreadable parts count as zero: "13.x" becomes 13.0.0 and still passes, while
  // "beta" becomes 0.0.0 and does not.
  for (const Case& c : {Case{"14.2.0", {14, 2, 0}, true}, Case{"13", {13, 0, 0}, true},
                        Case{"12.7.6", {12, 7, 6}, false}, Case{"13.x", {13, 0, 0}, true},
                        Case{"beta", {0, 0, 0}, false}}) {
    SimMachineConfig config;
    config.osVersion = c.text;
    SimMachine machine(config);
    EXPECT_EQ(machine.systemVersion().operatingSystemVersion(), c.version) << c.text;
    EXPECT_EQ(machine.systemVersion().isOperatingSystemAtLeast(platform::kVentura), c.atLeast13);
  }
}

}  // namespace
}  // namespace tavrin::sim
