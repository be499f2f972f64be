#include "Tavrin/shell/Relauncher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Logging/FileDestination.h"
#include "Tavrin/AppDelegate.h"
#include "tests/relaunch/RelaunchTestSupport.h"

namespace tavrin {
namespace {

using sim::Json;
using test::kLauncher;
using test::lines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A relauncher on a fresh machine; calls that end the application are caught as the trace
// runner catches them.
class RelauncherTest : public ::testing::Test {
 protected:
  // The machine takes its configuration at construction, so a derived fixture has to pass a
  // different one through here.
  explicit RelauncherTest(sim::SimMachineConfig config = {}) : sim(std::move(config)) {}
  // The destructor body runs before the members are destroyed, so destinations built on
  // `sim.machine` are detached while that machine still exists.
  ~RelauncherTest() override { Logging::detachAllForTesting(); }

  // Built on the first call, so a test can advance the clock or arm a failing open beforehand.
  // Later calls return the same object, which keeps its waiting state between the steps of a test.
  Relauncher& relauncher() {
    if (!relauncher_) {
      relauncher_.emplace(sim.machine, sim.settings(), "TavrinLauncher",
                          [] { AppDelegate::killLauncher(); });
    }
    return *relauncher_;
  }

  // Runs the step; true when it ended the application.
  template <class Step>
  bool ends(Step step) {
    // Other exceptions pass through and fail the test; only the end of the application counts as
    // an answer.
    try {
      step();
    } catch (const sim::Terminated&) {
      return true;
    }
    return false;
  }
  // With 0 the clock stays where it is and only work already due is run, which is how the tests
  // deliver a pong or the result of an open.
  bool runFor(double seconds) {
    return ends([&] { sim.machine.runFor(seconds); });
  }

  // Effects come back in the order they were recorded, so tests can index them: for the helper
  // methods, [0] is the terminate message to the launcher and [1] is the open.
  std::vector<Json> effects() const {
    return test::recordsOf(sim.machine, {"exec", "open", "distributedPost", "terminate"});
  }

  test::SimEngine sim;
  // Declared after `sim` so that it is destroyed first, while the machine it was given still
  // exists.
  std::optional<Relauncher> relauncher_;
};

TEST(RelauncherText,
     DelaysAreShortestDecimalsWithAFractionBoundedToADayAndNonFiniteOnesReadAsOneSecond) {
  struct Case {
    double seconds;
    const char* shell;
    const char* whole;
  };
  // The shell text keeps a fraction, while the whole text drops it without rounding: 1.5 gives
  // "1.5" and "1". Negative values become zero and larger ones stop at 86400. 0.2f widened to
  // double is about 0.200000003, yet it has to print as "0.2".
  const Case cases[] = {
      {2.0, "2.0", "2"},
      {1.5, "1.5", "1"},
      {0.2, "0.2", "0"},
      {static_cast<double>(0.2f), "0.2", "0"},  // as the float setting holds it
      {5.0, "5.0", "5"},
      {0.0, "0.0", "0"},
      {-0.0, "0.0", "0"},
      {-1.5, "0.0", "0"},
      {0.0000001, "0.0000001", "0"},
      {12345.678, "12345.678", "12345"},
      {86400.0, "86400.0", "86400"},
      {86400.5, "86400.0", "86400"},
      {1e19, "86400.0", "86400"},  // not "9999999980506447872", which the launcher cannot read
      {kNaN, "1.0", "1"},
      {kInfinity, "1.0", "1"},
      {-kInfinity, "1.0", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Relauncher::delayText(c.seconds), c.shell) << c.seconds;
    EXPECT_EQ(Relauncher::wholeSecondsText(c.seconds), c.whole) << c.seconds;
  }
}

// Each method through `relaunchWithChosenMethod(2.0)`, with 10 s to run what it scheduled and
// no pong from the launcher.
TEST_F(RelauncherTest, EveryMethodStartsItsCommandsAndOpens) {
  struct Case {
    RestartOnWake method;
    std::vector<Json> effects;
  };
  const Json terminateLauncher =
      Json::parse(R"({"t":0,"distributedPost":{"name":"com.brackwell.Tavrin.terminateLauncher",)"
                  R"("object":"com.brackwell.Tavrin"}})");
  const auto openLauncher = [](const char* seconds) {
    return Json{{"t", 0}, {"open", {{"path", kLauncher}, {"args", {"relaunch", seconds}}}}};
  };
  const auto shell = [](double t, const std::vector<std::string>& args) {
    return Json{{"t", t}, {"exec", {{"path", "/bin/sh"}, {"args", args}, {"wait", true}}}};
  };
  const Json terminateNow = Json::parse(R"({"t":0,"terminate":{"status":null}})");
  const std::string bundle = "/Applications/Tavrin.app";
  const Case cases[] = {
      {RestartOnWake::process,
       {shell(0, {"-c", "sleep 2.0; open \"$1\"", "sh", bundle}), terminateNow}},
      {RestartOnWake::disabled, {}},
      {RestartOnWake::helper, {terminateLauncher, openLauncher("2")}},
      {RestartOnWake::processThenHelper,
       {shell(0, {"-c", "sleep 2.0; open -a Tavrin"}), terminateLauncher,
        openLauncher("5")}},
      {RestartOnWake::launchedProcess,
       lines({R"({"t":0,"exec":{"path":"/usr/bin/open","args":["-b","com.brackwell.Tavrin"],)"
              R"("wait":false}})",
              R"({"t":0,"terminate":{"status":null}})"})},
      {RestartOnWake::killAndOpen,
       {shell(0, {"-c", "kill -9 4242; open \"$1\"", "sh", bundle})}},
      {RestartOnWake::processOpenA,
       {shell(0, {"-c", "sleep 2.0; open -a Tavrin"}), terminateNow}},
      {RestartOnWake::helperThenOpenA,
       {terminateLauncher, openLauncher("2"), shell(5, {"-c", "sleep 1.0; open -a Tavrin"}),
        Json::parse(R"({"t":5,"terminate":{"status":null}})")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.method));
    test::SimEngine engine;
    engine.seed("helperRelaunch", static_cast<std::int64_t>(c.method));
    Relauncher relauncher(engine.machine, engine.settings(), "TavrinLauncher",
                          [] { AppDelegate::killLauncher(); });
    try {
      relauncher.relaunchWithChosenMethod(2.0);
      engine.machine.runFor(10);
    } catch (const sim::Terminated&) {
    }
    EXPECT_EQ(test::recordsOf(engine.machine, {"exec", "open", "distributedPost", "terminate"}),
              c.effects);
    Logging::detachAllForTesting();
  }
}

TEST_F(RelauncherTest, HelperWaitsForThePongThenTerminates) {
  // Starting at 3 makes the times traceable: one second of silence, one second after the foreign
  // pong, then the right pong at 5, where the terminate record is expected.
  sim.machine.runUntil(3);
  relauncher().helperRelaunch(3.0);
  EXPECT_TRUE(relauncher().terminateOnHelperPong());
  EXPECT_FALSE(runFor(1));
  // A pong for another application does not reach the subscription.
  sim.machine.simDistributed().postFromOtherProcess(Relauncher::kPongName,
                                                    std::string("com.example.Other"));
  EXPECT_FALSE(runFor(1));
  sim.machine.simDistributed().postFromOtherProcess(Relauncher::kPongName,
                                                    std::string("com.brackwell.Tavrin"));
  EXPECT_TRUE(runFor(0));
  EXPECT_EQ(effects().back(), Json::parse(R"({"t":5,"terminate":{"status":null}})"));
  EXPECT_EQ(effects()[1]["open"]["args"], (Json{"relaunch", "3"}));
}

TEST_F(RelauncherTest, APongWhileNotWaitingIsIgnored) {
  Logging::attachDestination(std::make_shared<FileDestination>("/tmp/relaunch.log", sim.machine));
  // Calls the handler directly, with no relaunch started, so the waiting flag alone has to stop
  // it.
  EXPECT_FALSE(ends([&] { relauncher().receivePong(); }));
  // Subscribed, but the open fails, so the application is not waiting.
  sim.machine.simWorkspace().failNextOpen("gone");
  relauncher().helperRelaunchWithBackup(2.0);
  // Lets the failed open be handled before the pong is posted, so that the pong meets an
  // application that is not waiting.
  EXPECT_FALSE(runFor(0));
  sim.machine.simDistributed().postFromOtherProcess(Relauncher::kPongName,
                                                    std::string("com.brackwell.Tavrin"));
  EXPECT_FALSE(runFor(10));
  EXPECT_FALSE(relauncher().terminateOnHelperPong());
  const auto messages = test::logMessages(sim.machine, "relaunch.log");
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "Received response from launcher, terminating"),
      0);
  EXPECT_EQ(messages.back(), "Unable to open helper: gone");
}

TEST_F(RelauncherTest, AFailedHelperOpenIsLoggedAndKeepsTheApplicationRunning) {
  Logging::attachDestination(std::make_shared<FileDestination>("/tmp/relaunch.log", sim.machine));
  sim.machine.simWorkspace().failNextOpen("The application cannot be opened.");
  relauncher().helperRelaunch(2.0);
  // helperRelaunch sets the flag before the result of the open is known, so a failure has to clear
  // it again; the check after runFor(0) covers that.
  EXPECT_TRUE(relauncher().terminateOnHelperPong()) << "set before the open is handled";
  EXPECT_FALSE(runFor(0));
  EXPECT_FALSE(relauncher().terminateOnHelperPong());
  sim.machine.simDistributed().postFromOtherProcess(Relauncher::kPongName,
                                                    std::string("com.brackwell.Tavrin"));
  EXPECT_FALSE(runFor(10));
  EXPECT_EQ(
      test::logMessages(sim.machine, "relaunch.log"),
      (std::vector<std::string>{"Sending terminate message to launcher", "Launching Tavrin helper",
                                "Unable to open helper: The application cannot be opened."}));
}

TEST_F(RelauncherTest, BackupRelaunchesByNameFiveSecondsAfterASuccessfulOpenWithoutPong) {
  sim.machine.runUntil(10);
  relauncher().helperRelaunchWithBackup(2.0);
  EXPECT_FALSE(relauncher().terminateOnHelperPong()) << "only once the open has succeeded";
  EXPECT_FALSE(runFor(4.9));
  EXPECT_TRUE(relauncher().terminateOnHelperPong());
  EXPECT_TRUE(runFor(0.1));
  EXPECT_FALSE(relauncher().terminateOnHelperPong());
  const auto last = effects();
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[2], Json::parse(R"({"t":15,"exec":{"path":"/bin/sh","args":["-c",)"
                                 R"("sleep 1.0; open -a Tavrin"],"wait":true}})"));
  EXPECT_EQ(last[3], Json::parse(R"({"t":15,"terminate":{"status":null}})"));
}

TEST_F(RelauncherTest, BackupDoesNotFireWhenThePongCame) {
  relauncher().helperRelaunchWithBackup(2.0);
  EXPECT_FALSE(runFor(1));
  sim.machine.simDistributed().postFromOtherProcess(Relauncher::kPongName,
                                                    std::string("com.brackwell.Tavrin"));
  // The pong arrives at 1, well before the backup would be due at 5, so the application ends with
  // no shell command recorded.
  EXPECT_TRUE(runFor(0));
  EXPECT_EQ(effects().back(), Json::parse(R"({"t":1,"terminate":{"status":null}})"));
  EXPECT_EQ(sim.machine.recorder().valuesOf("exec").size(), 0u);
}

TEST_F(RelauncherTest, BackupAfterAFailedOpenDoesNothingMore) {
  sim.machine.simWorkspace().failNextOpen("gone");
  relauncher().helperRelaunchWithBackup(2.0);
  // 20 seconds go far past the five-second backup, so a timer started despite the failed open
  // would show up as extra effects.
  EXPECT_FALSE(runFor(20));
  EXPECT_FALSE(relauncher().terminateOnHelperPong());
  EXPECT_EQ(effects().size(), 2u) << "the terminate message and the open only";
}

TEST_F(RelauncherTest, NonFiniteDelaysRelaunchAfterOneSecond) {
  relauncher().helperRelaunch(kNaN);
  EXPECT_FALSE(ends([&] { relauncher().relaunchByOpenName(false, kInfinity); }));
  const auto all = effects();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["open"]["args"], (Json{"relaunch", "1"}));
  EXPECT_EQ(all[2]["exec"]["args"], (Json{"-c", "sleep 1.0; open -a Tavrin"}));
}

TEST_F(RelauncherTest, AnOutOfRangeDelayIsBoundedAndSaysSo) {
  Logging::attachDestination(std::make_shared<FileDestination>("/tmp/relaunch.log", sim.machine));
  // No method is seeded here, so this goes through the default setting, and the open at [1] shows
  // that it uses the launcher.
  relauncher().relaunchWithChosenMethod(1e19);
  Logging::flush();
  const auto all = effects();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[1]["open"]["args"], (Json{"relaunch", "86400"}));
  bool told = false;
  for (const Json& log : sim.machine.recorder().valuesOf("log")) {
    // A substring search, because the logged line carries more than the message. The rejected
    // delay is printed in full, 1 followed by 19 zeros, next to the 86400.0 used in its place.
    told = told || log["line"].get<std::string>().find(
                       "Relaunch delay 10000000000000000000 is "
                       "out of range; using 86400.0 seconds") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

// A bundle path that would run commands if it were spliced into the shell's text.
sim::SimMachineConfig hostileBundle() {
  sim::SimMachineConfig config;
  // The quotes would close a double-quoted shell string, `$(...)` and the backquotes would run
  // commands even inside one, and the semicolons would start new commands.
  config.bundlePath = "/Users/x/a\"b$(touch /tmp/pwned)`id`\"; rm -rf ~;\"/Tavrin.app";
  return config;
}

class HostileBundleTest : public RelauncherTest {
 protected:
  HostileBundleTest() : RelauncherTest(hostileBundle()) {}
};

TEST_F(HostileBundleTest, KillPassesThePathOnlyAsThePositionalParameter) {
  relauncher().relaunchByKill();
  const std::vector<Json> execs = sim.machine.recorder().valuesOf("exec");
  ASSERT_EQ(execs.size(), 1u) << "nothing else runs";
  EXPECT_EQ(execs[0]["args"],
            (Json{"-c", "kill -9 4242; open \"$1\"", "sh", hostileBundle().bundlePath}));
}

TEST_F(HostileBundleTest, OpenPathCommandTextHoldsNoPartOfThePath) {
  const std::string path = hostileBundle().bundlePath;
  EXPECT_TRUE(ends([&] { relauncher().relaunchByOpenPath(true, 2.0); }));
  const std::vector<Json> execs = sim.machine.recorder().valuesOf("exec");
  ASSERT_EQ(execs.size(), 1u) << "nothing else runs";
  EXPECT_EQ(execs[0]["path"], "/bin/sh");
  EXPECT_EQ(execs[0]["args"], (Json{"-c", "sleep 2.0; open \"$1\"", "sh", path}));
  const std::string command = execs[0]["args"][1].get<std::string>();
  for (const char* piece : {"$(", "`", "rm -rf", "Tavrin.app"}) {
    EXPECT_EQ(command.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace tavrin
