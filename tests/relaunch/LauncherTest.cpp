/*
 * Checks the launcher's argument and path helpers by calling them, and its whole behaviour by
 * replaying traces on a simulated machine. A trace is one JSON object a line, with its virtual
 * time in seconds as `t`; TraceRun plays it to the end, and the tests compare the records it
 * leaves, such as `open`, `terminate` and `log`. Order counts among lines with the same `t`: what
 * the launcher is to find at its start, such as a running application or starts that will fail,
 * stands before the `launch` line. The clock runs on after the last line, so a trace that ends at
 * 0 still gives the `terminate` at 8.
 */
#include "TavrinLauncher/AppDelegate.h"

#include <gtest/gtest.h>

#include "tests/relaunch/RelaunchTestSupport.h"

namespace tavrin {
namespace {

using launcher::AppDelegate;
using sim::Json;
using test::TraceRun;

// The launcher's own executable. It comes first in the arguments the launcher logs, though the
// `launch` lines of the traces leave it out.
constexpr const char* kExecutable =
    "/Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app/Contents/MacOS/"
    "TavrinLauncher";
// Ends in a line break, so that launchWith can follow it directly and the launcher finds the
// application running at its start.
constexpr const char* kApplicationRunning =
    "{\"t\":0,\"running\":{\"add\":{\"bundleId\":\"com.brackwell.Tavrin\",\"name\":\"Tavrin\"}}}\n";

// A `launch` line at time 0: {"relaunch", "0"} gives {"t":0,"launch":{"args":["relaunch","0"]}}.
// Json does the quoting, so an empty argument still makes a valid line.
std::string launchWith(const std::vector<std::string>& args) {
  return "{\"t\":0,\"launch\":{\"args\":" + Json(args).dump() + "}}\n";
}

// The launcher's messages with the time each was logged to its file.
std::vector<std::string> timedMessages(const TraceRun& run) {
  std::vector<std::string> messages;
  for (const Json& record : run.records({"log"})) {
    const std::string line = record["log"]["line"].get<std::string>();
    // The text starts after the first " - ", which ends the logger's prefix; a line ending in " -
    // Terminating Helper" logged at 11 s becomes "11 Terminating Helper".
    messages.push_back(record["t"].dump() + " " + line.substr(line.find(" - ") + 3));
  }
  return messages;
}

// What the launcher does to other processes and to itself. Both keys are picked in one pass over
// the records, so an `open` and a `terminate` keep the order in which they happened.
std::vector<Json> effects(const TraceRun& run) {
  return run.records({"open", "terminate"});
}

// The two questions are asked apart, because the word can be there without a readable number after
// it: the launcher then knows it was asked to relaunch, but not when.
TEST(LauncherArguments, SecondsAfterTheFirstRelaunchReadAsAWholeBase10Integer) {
  struct Case {
    std::vector<std::string> args;
    bool containsRelaunch;
    std::optional<std::int64_t> seconds;
  };
  // The whole argument has to be the number: one sign and leading zeros are fine, while spaces,
  // fractions and hex digits give none. A number past 64 bits gives none either, rather than the
  // nearest limit: 9223372036854775807 is read, one more is not. The word itself is matched with
  // its case, and a number before it is passed over.
  const Case cases[] = {
      {{"/x"}, false, std::nullopt},
      {{"/x", "relaunch", "2"}, true, 2},
      {{"/x", "relaunch", "0"}, true, 0},
      {{"/x", "relaunch", "+7"}, true, 7},
      {{"/x", "relaunch", "-3"}, true, -3},
      {{"/x", "relaunch", "007"}, true, 7},
      {{"/x", "relaunch", "9223372036854775807"}, true, INT64_MAX},
      {{"/x", "relaunch", "-9223372036854775808"}, true, INT64_MIN},
      {{"/x", "relaunch", "9223372036854775808"}, true, std::nullopt},
      {{"/x", "relaunch", "abc"}, true, std::nullopt},
      {{"/x", "relaunch", ""}, true, std::nullopt},
      {{"/x", "relaunch", "1.5"}, true, std::nullopt},
      {{"/x", "relaunch", " 2"}, true, std::nullopt},
      {{"/x", "relaunch", "2 "}, true, std::nullopt},
      {{"/x", "relaunch", "+"}, true, std::nullopt},
      {{"/x", "relaunch", "+-2"}, true, std::nullopt},
      {{"/x", "relaunch", "0x10"}, true, std::nullopt},
      {{"/x", "relaunch"}, true, std::nullopt},
      {{"/x", "relaunch", "abc", "relaunch", "4"}, true, std::nullopt},  // the first one counts
      {{"/x", "2", "relaunch", "5"}, true, 5},
      {{"/x", "Relaunch", "5"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AppDelegate::argumentsText(c.args));
    EXPECT_EQ(AppDelegate::containsRelaunch(c.args), c.containsRelaunch);
    EXPECT_EQ(AppDelegate::relaunchSeconds(c.args), c.seconds);
  }
}

// The launcher logs its arguments in this form at start, so
// UnreadableSecondsLaunchNothingAndScheduleNothing builds its expected message with the same
// function.
TEST(LauncherArguments, ArgumentsAreListedQuotedInBrackets) {
  EXPECT_EQ(AppDelegate::argumentsText({"/p", "relaunch", "2"}), R"(["/p", "relaunch", "2"])");
  EXPECT_EQ(AppDelegate::argumentsText({}), "[]");
}

// The results are those of going up three levels from the launcher's bundle and then down into
// MacOS: from /Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app to
// /Applications/Tavrin.app/Contents, then MacOS/Tavrin.
TEST(LauncherPath, TheApplicationExecutableIsFoundFromTheLauncherBundle) {
  struct Case {
    const char* launcherBundle;
    const char* executable;
  };
  // A slash at the end is not a level of its own, and spaces stay as they are. The last two paths
  // have three levels and one; both end at the root, so a path that is too short stops there.
  const Case cases[] = {
      {"/Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app",
       "/Applications/Tavrin.app/Contents/MacOS/Tavrin"},
      {"/Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app/",
       "/Applications/Tavrin.app/Contents/MacOS/Tavrin"},
      {"/Users/a b/Apps/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app",
       "/Users/a b/Apps/Tavrin.app/Contents/MacOS/Tavrin"},
      {"/Library/LoginItems/TavrinLauncher.app", "/MacOS/Tavrin"},
      {"/TavrinLauncher.app", "/MacOS/Tavrin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppDelegate::mainExecutablePath(c.launcherBundle, "Tavrin"), c.executable)
        << c.launcherBundle;
  }
}

// The application never quits here, since the `remove` at 20 names another one. The checks fall at
// 0, 0 + 1 and 1 + 2 = 3 s; the third gives up and sets the deadline 8 s later, at 11.
TEST(Launcher, RelaunchZeroChecksAtOnceThenAfterOneAndTwoMoreSeconds) {
  TraceRun run(test::launcherSide(),
               std::string(kApplicationRunning) + launchWith({"relaunch", "0"}) +
                   "{\"t\":20,\"running\":{\"remove\":\"com.example.None\"}}\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto messages = timedMessages(run);
  // Leaves out the four messages of the start, from the build number to the arguments.
  const std::vector<std::string> tail(messages.end() - 6, messages.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "0 Relaunching app after seconds: 0",
                      "0 Already running, waiting and retrying",
                      "1 Still running after 2nd attempt. Trying one more time.",
                      "3 Still running after 3rd attempt. Terminating.",
                      "11 Terminating after deadline",
                      "11 Terminating Helper",
                  }));
  // No `open` among the effects: a launcher that gives up does not start a second instance beside
  // the running one.
  EXPECT_EQ(effects(run), test::lines({R"({"t":11,"terminate":{"status":null}})"}));
}

// The given seconds count in the later waits too: after n seconds the next check comes n + 1 later
// and the last n + 2 after that. For 2 the checks fall at 2, 5 and 9, for 0 at 0, 1 and 3, for 1
// at 1, 3 and 6.
TEST(Launcher, RelaunchLaunchesAtTheFirstCheckThatFindsTheApplicationGone) {
  struct Case {
    const char* seconds;
    double goneAt;    // when the old instance has quit
    double launchAt;  // the check that finds it gone
  };
  // With 2 s, an instance gone at 4 is missed by the check at 2 and found gone at 5; one gone at
  // 8.5 is just in time for the last check at 9.
  const Case cases[] = {{"2", 0, 2}, {"2", 4, 5}, {"2", 8.5, 9}, {"0", 0.5, 1}, {"+1", 2.5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + " gone at " + std::to_string(c.goneAt));
    TraceRun run(test::launcherSide(), std::string(kApplicationRunning) +
                                           launchWith({"relaunch", c.seconds}) +
                                           "{\"t\":" + Json(c.goneAt).dump() +
                                           ",\"running\":{\"remove\":\"com.brackwell.Tavrin\"}}\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    // The deadline counts from the launch, not from the launcher's start: a launch at 5 ends the
    // launcher at 13.
    EXPECT_EQ(
        effects(run),
        (std::vector<Json>{Json{{"t", c.launchAt},
                                {"open",
                                 {{"path", "/Applications/Tavrin.app/Contents/MacOS/Tavrin"},
                                  {"args", Json::array()}}}},
                           Json{{"t", c.launchAt + 8}, {"terminate", {{"status", nullptr}}}}}));
  }
}

// Seconds beyond the virtual clock's range (9.3e9 s is more nanoseconds than 64 bits hold) wait
// as long as the clock can count; they used to wrap round and launch at once.
TEST(Launcher, RelaunchSecondsBeyondTheClockNeverComeDue) {
  for (const char* seconds : {"9300000000", "9223372036854775807"}) {
    SCOPED_TRACE(seconds);
    // The line at 1000000 s carries the clock far on, so that a wait cut short by an overflow
    // would show as an `open`.
    TraceRun run(test::launcherSide(),
                 launchWith({"relaunch", seconds}) + "{\"t\":1000000,\"keys\":{\"flags\":0}}\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(effects(run).empty());
    // The last message is still the one from time 0, so no check has run since.
    EXPECT_EQ(timedMessages(run).back(),
              std::string("0 Relaunching app after seconds: ") + seconds);
  }
}

// A missing, empty or unreadable number is not taken as 0: the launcher neither checks nor
// launches.
TEST(Launcher, UnreadableSecondsLaunchNothingAndScheduleNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"relaunch", "abc"}, std::vector<std::string>{"relaunch"},
        std::vector<std::string>{"relaunch", ""}, std::vector<std::string>{"relaunch", "2.5"}}) {
    SCOPED_TRACE(AppDelegate::argumentsText(args));
    TraceRun run(test::launcherSide(), launchWith(args) + "{\"t\":100,\"keys\":{\"flags\":0}}\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(effects(run).empty());
    // Not even the 8 s deadline is set; the launcher stays until a terminate notification comes,
    // as in TheFirstOfTwoTerminateDeadlinesEndsTheProcess.
    EXPECT_FALSE(run.machine().scheduler().hasPendingTasks());
    EXPECT_EQ(timedMessages(run).back(),
              "0 Launcher initialized with args: " + AppDelegate::argumentsText([&] {
                // The executable goes in front, as in the launcher's own list.
                std::vector<std::string> all = {kExecutable};
                all.insert(all.end(), args.begin(), args.end());
                return all;
              }()));
  }
}

// Without `relaunch` there is one look at the running applications and no waiting for them to
// quit; a running one means no `open`, just the deadline at 0 + 8.
TEST(Launcher, LoginStartWithTheApplicationRunningClosesAfterEightSeconds) {
  TraceRun run(test::launcherSide(), std::string(kApplicationRunning) + launchWith({}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(effects(run), test::lines({R"({"t":8,"terminate":{"status":null}})"}));
  EXPECT_EQ(run.records({"exec"}).size(), 0u);
  const auto messages = timedMessages(run);
  // Searched for rather than taken from the end, because the two messages of the deadline follow
  // it.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "0 Already running, closing helper"),
            messages.end());
}

TEST(Launcher, LoginStartWithoutTheApplicationLaunchesItAndClosesAfterEightSeconds) {
  // The running application's identifier begins like the real one but goes on, so it must not
  // count as Tavrin: identifiers are compared whole.
  TraceRun run(test::launcherSide(),
               "{\"t\":0,\"running\":{\"add\":{\"bundleId\":\"com.brackwell.TavrinHelperX\"}}}\n" +
                   launchWith({}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(
      effects(run),
      test::lines(
          {R"({"t":0,"open":{"path":"/Applications/Tavrin.app/Contents/MacOS/Tavrin","args":[]}})",
           R"({"t":8,"terminate":{"status":null}})"}));
}

// The old instance is gone by the time the launcher starts the application: a start that fails
// is tried again after 1, 2 and 4 s, then given up with an error; one that was started from
// elsewhere meanwhile is not started twice.
TEST(Launcher, AStartThatFailsIsTriedAgainWithBackOffThenGivenUp) {
  struct Case {
    const char* name;
    int failures;
    const char* startedElsewhereAt;  // a `running` line, or none
    std::vector<double> opensAt;
    double terminateAt;
    const char* lastMessage;
  };
  // The waits of 1, 2 and 4 s put the tries at 0, 1, 3 and 7, and the deadline comes 8 s after the
  // last one: 1 + 8 = 9, 7 + 8 = 15. In "started elsewhere" the application appears at 2, so the
  // try due at 3 finds it running, opens nothing and ends at 3 + 8 = 11.
  const Case cases[] = {
      {"one failure",
       1,
       nullptr,
       {0, 1},
       9,
       "1 Launching at path /Applications/Tavrin.app/Contents/MacOS/Tavrin"},
      {"three failures",
       3,
       nullptr,
       {0, 1, 3, 7},
       15,
       "7 Launching at path /Applications/Tavrin.app/Contents/MacOS/Tavrin"},
      {"every start fails",
       9,
       nullptr,
       {0, 1, 3, 7},
       15,
       "7 Unable to launch Tavrin after 4 attempts, giving up: no such file"},
      {"started elsewhere", 2, "2", {0, 1}, 11, "3 Already running, closing helper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string trace;
    // One `openFails` line makes one start fail, and they have to come before the launch, whose
    // first try is at 0. Of the nine in "every start fails" four are used.
    for (int i = 0; i < c.failures; ++i)
      trace += R"({"t":0,"openFails":{"error":"no such file"}})"
               "\n";
    trace += launchWith({});
    if (c.startedElsewhereAt != nullptr) {
      trace += std::string("{\"t\":") + c.startedElsewhereAt +
               R"(,"running":{"add":{"bundleId":"com.brackwell.Tavrin","name":"Tavrin"}}})"
               "\n";
    }
    TraceRun run(test::launcherSide(), trace + "{\"t\":30,\"keys\":{\"flags\":0}}\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<Json> expected;
    for (const double t : c.opensAt) {
      expected.push_back(Json{
          {"t", t},
          {"open",
           {{"path", "/Applications/Tavrin.app/Contents/MacOS/Tavrin"}, {"args", Json::array()}}}});
    }
    expected.push_back(Json{{"t", c.terminateAt}, {"terminate", {{"status", nullptr}}}});
    EXPECT_EQ(effects(run), expected);
    const auto messages = timedMessages(run);
    ASSERT_GE(messages.size(), 3u);
    // The last two messages are those of the deadline, so the third from the end tells how the
    // tries ended.
    EXPECT_EQ(messages[messages.size() - 3], c.lastMessage);
  }
  // Each failure is logged with its wait; the last at error level, where the journal shows it.
  std::string everyStartFails;
  // Four failures are just enough to use up all the tries.
  for (int i = 0; i < 4; ++i)
    everyStartFails += R"({"t":0,"openFails":{"error":"gone."}})"
                       "\n";
  TraceRun run(test::launcherSide(),
               everyStartFails + launchWith({}) + "{\"t\":30,\"keys\":{\"flags\":0}}\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> failures;
  for (const std::string& message : timedMessages(run)) {
    if (message.find("Unable to launch") != std::string::npos) failures.push_back(message);
  }
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "0 Unable to launch Tavrin: gone. (retrying in 1s)",
                          "1 Unable to launch Tavrin: gone. (retrying in 2s)",
                          "3 Unable to launch Tavrin: gone. (retrying in 4s)",
                          "7 Unable to launch Tavrin after 4 attempts, giving up: gone.",
                      }));
  // Giving up still ends in the ordinary way, through the deadline.
  const std::string last = run.records({"log"}).back()["log"]["line"];
  EXPECT_NE(last.find("Terminating Helper"), std::string::npos);
  std::vector<std::string> levels;
  for (const Json& record : run.records({"syslog"})) {
    if (record["syslog"]["text"].get<std::string>().find("giving up") != std::string::npos) {
      levels.push_back(record["syslog"]["level"]);
    }
  }
  EXPECT_EQ(levels, std::vector<std::string>{"error"});
}

// The seconds "x" cannot be read, so the launcher has no deadline of its own and the notifications
// alone set them: 1 + 8 = 9 and 3 + 8 = 11. The one at 9 ends the process, and the one at 11
// leaves no record.
TEST(Launcher, TheFirstOfTwoTerminateDeadlinesEndsTheProcess) {
  // Starts with a comma because the caller writes the opening brace and the time in front of it.
  const std::string terminateNote =
      ",\"distributed\":{\"name\":\"com.brackwell.Tavrin.terminateLauncher\","
      "\"object\":\"com.brackwell.Tavrin\"}}\n";
  TraceRun run(test::launcherSide(), launchWith({"relaunch", "x"}) + "{\"t\":1" + terminateNote +
                                         "{\"t\":3" + terminateNote);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(effects(run), test::lines({R"({"t":9,"terminate":{"status":null}})"}));
  const auto messages = timedMessages(run);
  EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()),
            (std::vector<std::string>{"1 Received terminate notification",
                                      "3 Received terminate notification",
                                      "9 Terminating after deadline", "9 Terminating Helper"}));
}

// The name alone is not enough: the object must be the application's identifier, and null does not
// stand for any sender. `relaunch` without seconds schedules nothing itself, so a pending task
// could come only from these notifications.
TEST(Launcher, TerminateNotificationsForAnotherObjectAreIgnored) {
  TraceRun run(test::launcherSide(),
               launchWith({"relaunch"}) +
                   "{\"t\":1,\"distributed\":{\"name\":\"com.brackwell.Tavrin.terminateLauncher\","
                   "\"object\":\"com.example.Other\"}}\n"
                   "{\"t\":2,\"distributed\":{\"name\":\"com.brackwell.Tavrin.terminateLauncher\","
                   "\"object\":null}}\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(effects(run).empty());
  EXPECT_FALSE(run.machine().scheduler().hasPendingTasks());
}

TEST(Launcher, EveryLineGoesInOrderToItsFreshFileAndToTheUnifiedLogWithThePrefix) {
  test::SimEngine engine(LauncherHost::launcherMachine());
  const std::string logPath = "/home/user/Library/Application Support/Tavrin/tavrinHelper.log";
  // Put there before the launcher starts, which is why this test builds its machine by hand
  // instead of using TraceRun. The checks at the end expect this line to be gone: the file is
  // begun anew, not added to.
  engine.machine.simFiles().putFile(logPath, "a line of the last run\n");
  {
    LauncherHost host(engine.machine);
    sim::TraceRunner runner(engine.machine, host);
    addMachineInputs(runner, engine.machine);
    std::istringstream trace(std::string(kApplicationRunning) + launchWith({}));
    std::ostringstream errors;
    ASSERT_EQ(runner.run(trace, errors), 0) << errors.str();
  }
  // TraceRun does this in its destructor; here the test has to, so that no log destination of this
  // machine is left for the next test.
  Logging::detachAllForTesting();

  const std::vector<std::string> expected = {
      "build 57",
      "Pong sent",
      "Subscribed to terminate notification",
      std::string("Launcher initialized with args: [\"") + kExecutable + "\"]",
      "Already running, closing helper",
      "Terminating after deadline",
      "Terminating Helper",
  };
  EXPECT_EQ(test::logMessages(engine.machine, "tavrinHelper.log"), expected);

  std::vector<std::string> unified;
  for (const Json& value : engine.machine.recorder().valuesOf("syslog")) {
    EXPECT_EQ(value["level"], "info");
    const std::string text = value["text"].get<std::string>();
    ASSERT_EQ(text.rfind("com-brackwell-Tavrin ", 0), 0u) << text;
    unified.push_back(text.substr(text.find(" - ") + 3));
  }
  // The unified log has one line more, at its front, which does not reach the file; after it both
  // must agree line by line.
  std::vector<std::string> withSupportDir = {"Obtained support dir"};
  withSupportDir.insert(withSupportDir.end(), expected.begin(), expected.end());
  EXPECT_EQ(unified, withSupportDir);

  // Each line names its file, operation and line number.
  const std::string first = engine.machine.recorder().valuesOf("log")[1]["line"];
  EXPECT_NE(first.find("INFO AppDelegate.applicationDidFinishLaunching():"), std::string::npos)
      << first;
  // Counted from 0 as in `expected`: 1 is "Pong sent" and 5 is "Terminating after deadline".
  const std::string deadline = engine.machine.recorder().valuesOf("log")[5]["line"];
  EXPECT_NE(deadline.find("AppDelegate.delayedTerminate():"), std::string::npos) << deadline;

  const std::string contents = engine.machine.simFiles().contents(logPath).value_or("");
  EXPECT_EQ(contents.find("last run"), std::string::npos);
  EXPECT_NE(contents.find("Terminating Helper"), std::string::npos);
}

// The missing directory costs the launcher its file and nothing else: it still closes at 8 s. The
// unified log then begins with the build number, as there is no "Obtained support dir" before it.
TEST(Launcher, WithoutASupportDirectoryOnlyTheUnifiedLogIsWritten) {
  TraceRun run(test::launcherSide(), "{\"t\":0,\"machine\":{\"supportDir\":null}}\n" +
                                         std::string(kApplicationRunning) + launchWith({}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(run.records({"log"}).empty());
  const auto unified = run.records({"syslog"});
  ASSERT_FALSE(unified.empty());
  EXPECT_NE(unified.front()["syslog"]["text"].get<std::string>().find("build 57"),
            std::string::npos);
  EXPECT_EQ(effects(run), test::lines({R"({"t":8,"terminate":{"status":null}})"}));
}

// The pong does not depend on the application running, which it is not here. Its object is the
// application's identifier, not the launcher's own, which the last line shows to be different.
TEST(Launcher, ThePongGoesOutAtStartWithTheApplicationAsItsObject) {
  TraceRun run(test::launcherSide(), launchWith({}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.records({"distributedPost"}),
            test::lines({R"({"t":0,"distributedPost":{"name":"com.brackwell.Tavrin.pong",)"
                         R"("object":"com.brackwell.Tavrin"}})"}));
  EXPECT_EQ(run.machine().bundleInfo().bundleIdentifier(), "com.brackwell.TavrinLauncher");
}

}  // namespace
}  // namespace tavrin
