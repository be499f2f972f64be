#include <gtest/gtest.h>

#include "tests/relaunch/RelaunchTestSupport.h"

namespace tavrin {
namespace {

using sim::Json;
using test::kLauncher;
using test::TraceRun;

// A trusted application launched at 0 with these settings, then the given lines.
std::string appTrace(const std::string& defaults, const std::string& rest) {
  // The defaults line comes before the launch line, so the settings are in the store when the
  // application starts. Both arguments are spliced in as raw text: defaults must be a whole JSON
  // object, {} for none, and rest must be complete lines.
  return "{\"t\":0,\"trusted\":true}\n{\"t\":0,\"defaults\":" + defaults +
         "}\n{\"t\":0,\"launch\":{}}\n" + rest;
}

std::string menu(double t, const char* item) {
  return "{\"t\":" + Json(t).dump() + ",\"ui\":{\"do\":\"menu\",\"item\":\"" + item + "\"}}\n";
}

// The seconds are text because program arguments are strings.
Json openLauncher(double t, const char* seconds) {
  return Json{{"t", t}, {"open", {{"path", kLauncher}, {"args", {"relaunch", seconds}}}}};
}

Json shell(double t, const std::string& command) {
  return Json{{"t", t}, {"exec", {{"path", "/bin/sh"}, {"args", {"-c", command}}, {"wait", true}}}};
}

// Leaves out stores, alerts, log lines and posts, so a test can compare the whole sequence and
// catch an extra relaunch as well as a missing one.
std::vector<Json> relaunches(const TraceRun& run) {
  return run.records({"exec", "open", "terminate"});
}

// With an empty store, wake restarts are on, the helper method is used and the delay is 1 s. The
// wake at 5 only opens the launcher; termination waits for the pong at 5.5.
TEST(RestartTriggers, AWakeWithTheSettingNeverSetRelaunchesThroughTheLauncherAfterOneSecond) {
  TraceRun run(test::application(),
               appTrace("{}",
                        "{\"t\":5,\"wake\":{}}\n"
                        "{\"t\":5.5,\"distributed\":{\"name\":\"com.brackwell.Tavrin.pong\","
                        "\"object\":\"com.brackwell.Tavrin\"}}\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(relaunches(run),
            (std::vector<Json>{openLauncher(5, "1"),
                               Json::parse(R"({"t":5.5,"terminate":{"status":null}})")}));
  EXPECT_EQ(run.records({"distributedPost"}).back()["distributedPost"]["name"],
            "com.brackwell.Tavrin.terminateLauncher");
}

TEST(RestartTriggers, DisabledNeverRelaunchesFromATriggerButTheMenuCommandsStillDo) {
  const char* const triggers[] = {
      "{\"t\":1,\"wake\":{}}\n",
      "{\"t\":1,\"sessionActive\":{}}\n",
      "{\"t\":1,\"display\":{\"flags\":16}}\n",
      "{\"t\":1,\"display\":{\"flags\":32}}\n",
      ("{\"t\":1,\"ui\":{\"do\":\"alert\",\"button\":\"OK\"}}\n"
       "{\"t\":1,\"ui\":{\"do\":\"menu\",\"item\":\"togglePrivateFramework\"}}\n"),
  };
  const std::string defaults =
      R"({"helperRelaunch":2,"autoRestartOnWake":1,"autoRestartOnSessionActive":1,)"
      R"("restartOnDisplayChange":1})";
  for (const char* trigger : triggers) {
    SCOPED_TRACE(trigger);
    TraceRun run(test::application(), appTrace(defaults, trigger));
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(relaunches(run).empty());
  }

  TraceRun run(
      test::application(),
      appTrace(defaults, menu(1, "relaunchUsingHelper") + menu(2, "relaunchUsingProcessAndHelper") +
                             menu(3, "relaunchUsingProcess")));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(relaunches(run),
            (std::vector<Json>{openLauncher(1, "3"), shell(2, "sleep 2.0; open -a Tavrin"),
                               openLauncher(2, "5"), shell(3, "sleep 2.0; open -a Tavrin"),
                               Json::parse(R"({"t":3,"terminate":{"status":null}})")}));
}

TEST(RestartTriggers, PrivateFrameworkToggleAsksAndRelaunchesOnlyOnOk) {
  TraceRun cancelled(test::application(),
                     appTrace(R"({"helperRelaunch":1})",
                              "{\"t\":1,\"ui\":{\"do\":\"alert\",\"button\":\"Cancel\"}}\n" +
                                  menu(1, "togglePrivateFramework")));
  ASSERT_EQ(cancelled.status, 0) << cancelled.errors;
  EXPECT_TRUE(relaunches(cancelled).empty());
  EXPECT_TRUE(cancelled.records({"store"}).size() == 2u) << "only the start-up's own writes";
  EXPECT_EQ(cancelled.records({"alert"}),
            test::lines({R"({"t":1,"alert":{"style":"warning",)"
                         R"("title":"Update Private Framework Setting",)"
                         R"("message":"Tavrin will restart after applying this setting",)"
                         R"("buttons":["OK","Cancel"],"sheet":false}})"}));

  TraceRun accepted(test::application(),
                    appTrace(R"({"helperRelaunch":1})", menu(1, "togglePrivateFramework")));
  ASSERT_EQ(accepted.status, 0) << accepted.errors;
  std::vector<Json> afterStart = accepted.records({"store", "exec", "terminate"});
  afterStart.erase(afterStart.begin(), afterStart.begin() + 2);  // the start-up's own writes
  EXPECT_EQ(
      afterStart,
      (std::vector<Json>{
          Json::parse(R"({"t":1,"store":{"key":"usePrivateFramework","value":true}})"),
          Json{
              {"t", 1},
              {"exec",
               {{"path", "/bin/sh"},
                {"args", {"-c", "sleep 2.0; open \"$1\"", "sh", "/Applications/Tavrin.app"}},
                {"wait", true}}}},
          Json::parse(R"({"t":1,"terminate":{"status":null}})")}));
}

TEST(RestartTriggers, WakeRestartFollowsTheSwitchAtEachWake) {
  // Stored false: no restart; toggled on during the run: the next wake restarts.
  TraceRun run(test::application(), appTrace(R"({"autoRestartOnWake":2})",
                                             "{\"t\":1,\"wake\":{}}\n" + menu(2, "toggleRelaunch") +
                                                 "{\"t\":3,\"wake\":{}}\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  // A single opening at 3 also proves that the wake at 1 did nothing.
  EXPECT_EQ(relaunches(run), (std::vector<Json>{openLauncher(3, "1")}));
  EXPECT_EQ(run.records({"store"}).back(),
            Json::parse(R"({"t":2,"store":{"key":"autoRestartOnWake","value":1}})"));

  // Never set counts as on: the first toggle stores false.
  TraceRun fromEmpty(test::application(),
                     appTrace("{}", menu(1, "toggleRelaunch") + "{\"t\":2,\"wake\":{}}\n"));
  // The toggle at 1 turned the implied on into a stored 2, so the wake at 2 is ignored.
  EXPECT_TRUE(relaunches(fromEmpty).empty());
  EXPECT_EQ(fromEmpty.records({"store"}).back(),
            Json::parse(R"({"t":1,"store":{"key":"autoRestartOnWake","value":2}})"));
}

TEST(RestartTriggers, DisplayChangesRelaunchAfterTwoSecondsAsTheSettingSays) {
  struct Case {
    int mode;
    int flags;
    bool relaunches;
  };
  constexpr int kAdded = 0x10;
  constexpr int kRemoved = 0x20;
  // Mode 1 reacts to both flags, 2 to additions and 3 to removals; 0 and 4 react to neither. Both
  // flags together make 0x30, which mode 1 must still answer with a single relaunch. Flag 0x1
  // carries neither bit, so even mode 1 ignores it.
  const Case cases[] = {
      {1, kAdded, true},    {1, kRemoved, true},  {1, kAdded | kRemoved, true},
      {2, kAdded, true},    {2, kRemoved, false}, {2, kAdded | kRemoved, true},
      {3, kAdded, false},   {3, kRemoved, true},  {3, kAdded | kRemoved, true},
      {0, kAdded, false},   {0, kRemoved, false}, {4, kAdded, false},
      {4, kRemoved, false}, {1, 0x1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " flags " + std::to_string(c.flags));
    TraceRun run(test::application(),
                 appTrace("{\"restartOnDisplayChange\":" + std::to_string(c.mode) + "}",
                          "{\"t\":1,\"display\":{\"flags\":" + std::to_string(c.flags) + "}}\n"));
    ASSERT_EQ(run.status, 0) << run.errors;
    // One relaunch per matching callback, with the launcher after 2 s.
    EXPECT_EQ(relaunches(run),
              c.relaunches ? std::vector<Json>{openLauncher(1, "2")} : std::vector<Json>{});
  }
}

TEST(RestartTriggers, SessionActiveUsesOneSecondWhenTheDelayWasToggledToZeroWhileWakeUsesZero) {
  TraceRun run(test::application(),
               appTrace(R"({"helperRelaunch":4,"autoRestartOnSessionActive":1})",
                        menu(1, "toggleRelaunchDelay") +
                            "{\"t\":2,\"sessionActive\":{}}\n{\"t\":3,\"wake\":{}}\n" +
                            menu(4, "toggleRelaunchDelay") + "{\"t\":5,\"wake\":{}}\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(
      relaunches(run),
      (std::vector<Json>{shell(2, "sleep 1.0; open -a Tavrin"), openLauncher(2, "4"),
                         shell(3, "sleep 0.0; open -a Tavrin"), openLauncher(3, "3"),
                         shell(5, "sleep 5.0; open -a Tavrin"), openLauncher(5, "8")}));
  EXPECT_EQ(run.records({"syslog"}),
            test::lines({R"({"t":2,"syslog":{"level":"info",)"
                         R"("text":"com-brackwell-Tavrin sessionActive"}})"}));
  const auto stores = run.records({"store"});
  EXPECT_EQ(stores[stores.size() - 2],
            Json::parse(R"({"t":1,"store":{"key":"restartOnWakeDelay","value":0}})"));
  EXPECT_EQ(stores.back(),
            Json::parse(R"({"t":4,"store":{"key":"restartOnWakeDelay","value":5}})"));
}

TEST(RestartTriggers, SessionActiveIsFollowedOnlyWhenSwitchedOnAtStart) {
  TraceRun run(test::application(), appTrace("{}", "{\"t\":1,\"sessionActive\":{}}\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(relaunches(run).empty());
  // The missing log line shows that the event was not handled at all, rather than handled without
  // a relaunch.
  EXPECT_TRUE(run.records({"syslog"}).empty());
}

TEST(RestartTriggers, DisplayToggleLeavesExactlyOneCallbackWhenOn) {
  struct Case {
    std::int64_t stored;
    int toggles;
    std::int64_t value;  // stored after the toggles
  };
  // A toggle turns 1 or more into 0, and 0 or less into 3, so an earlier mode is not restored: 1
  // toggled four times runs 0, 3, 0, 3.
  const Case cases[] = {{0, 0, 0}, {0, 1, 3}, {0, 2, 0}, {0, 3, 3},  {3, 1, 0},
                        {3, 2, 3}, {1, 4, 3}, {7, 1, 0}, {-1, 1, 3}, {-1, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("stored " + std::to_string(c.stored) + ", " + std::to_string(c.toggles) +
                 " toggles");
    std::string rest;
    for (int i = 0; i < c.toggles; ++i) rest += menu(1, "toggleRelaunchOnDisplaysChanged");
    // Flag 32 is a removal, the change that mode 3 listens for.
    rest += "{\"t\":2,\"display\":{\"flags\":32}}\n";
    TraceRun run(test::application(),
                 appTrace("{\"restartOnDisplayChange\":" + std::to_string(c.stored) + "}", rest));
    ASSERT_EQ(run.status, 0) << run.errors;
    const bool on = c.value >= 1;
    // Counting registrations catches a callback left behind or added twice by repeated toggling,
    // which the stored value alone would not show.
    EXPECT_EQ(run.machine().simDisplays().registeredCount(), on ? 1u : 0u);
    // The removal relaunches once, from the one callback, when the option ends on (3).
    EXPECT_EQ(relaunches(run).size(), on ? 1u : 0u);
    // Without a toggle, the last store is not one of the toggle's, so there is nothing to compare.
    if (c.toggles > 0) {
      EXPECT_EQ(run.records({"store"}).back()["store"],
                (Json{{"key", "restartOnDisplayChange"}, {"value", c.value}}));
    }
  }
}

TEST(RestartTriggers, AnUnknownMenuItemEndsTheRunWithAMessage) {
  test::SimEngine engine;
  ApplicationHost host(engine.machine);
  sim::TraceRunner runner(engine.machine, host);
  addMachineInputs(runner, engine.machine);
  // The launch lines are the same as in the other tests, which leaves the unknown item as the
  // cause of the exception.
  std::istringstream trace(appTrace("{}", menu(1, "relaunchSideways")));
  std::ostringstream errors;
  EXPECT_THROW(runner.run(trace, errors), std::invalid_argument);
  // Done while the engine and host still exist, as both are destroyed when the test returns.
  Logging::detachAllForTesting();
}

}  // namespace
}  // namespace tavrin
