/*
 * Checks that the simulated workspace and process services write down what they are asked to open
 * or start instead of doing it. Opening reports back later through the main queue, while launching
 * a program answers at once with its return value.
 */
#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {
namespace {

using platform::ApplicationReference;

TEST(SimWorkspaceOpen, RecordsEachKindAndCompletesLaterOnTheMainQueueWithTheQueuedFailures) {
  SimMachine machine;
  std::vector<std::string> completions;
  const auto complete = [&](const char* who) {
    // Captures who by value because the outer call has returned by the time the completion runs.
    return [&, who](const std::optional<std::string>& error) {
      EXPECT_TRUE(machine.dispatch().isMainThread());
      completions.push_back(std::string(who) + ":" + error.value_or("ok"));
    };
  };
  machine.simWorkspace().failNextOpen("first failure");
  machine.simWorkspace().failNextOpen("second failure");
  machine.workspace().openApplication({ApplicationReference::Kind::path, "/A.app"}, {"x"},
                                      complete("path"));
  // Without a completion the open still takes the second failure, which is why the third one
  // reports ok.
  machine.workspace().openApplication({ApplicationReference::Kind::bundleIdentifier, "com.b"}, {},
                                      nullptr);  // uses up a failure unseen
  machine.workspace().openApplication({ApplicationReference::Kind::name, "C"}, {},
                                      complete("name"));
  EXPECT_TRUE(completions.empty()) << "never inside the call";
  // Lets the queued completions run without moving the clock on.
  machine.runFor(0);
  EXPECT_EQ(completions, (std::vector<std::string>{"path:first failure", "name:ok"}));
  EXPECT_EQ(machine.recorder().valuesOf("open"),
            (std::vector<Json>{Json{{"path", "/A.app"}, {"args", {"x"}}},
                               Json{{"bundleId", "com.b"}, {"args", Json::array()}},
                               Json{{"name", "C"}, {"args", Json::array()}}}));
  // A recorded open does not add a running application.
  EXPECT_TRUE(machine.workspace().runningApplications().empty());
}

TEST(SimProcesses, StartedProgramsAreRecordedWithTheirArgumentsAsTheyStand) {
  SimMachineConfig config;
  config.pid = 917;
  SimMachine machine(config);
  EXPECT_EQ(machine.processes().processIdentifier(), 917);
  EXPECT_TRUE(machine.processes().arguments().empty());
  machine.simProcesses().setArguments({"/p", "relaunch", "2"});
  EXPECT_EQ(machine.processes().arguments(), (std::vector<std::string>{"/p", "relaunch", "2"}));
  // The "$1" stays unexpanded and "a b" stays one argument, since no shell sees them.
  EXPECT_TRUE(machine.processes().launch("/bin/sh", {"-c", "echo \"$1\"", "sh", "a b"}, true));
  EXPECT_EQ(
      machine.recorder().valuesOf("exec"),
      (std::vector<Json>{Json{
          {"path", "/bin/sh"}, {"args", {"-c", "echo \"$1\"", "sh", "a b"}}, {"wait", true}}}));
}

}  // namespace
}  // namespace tavrin::sim
