/*
 * Replays traces for the application and for the launcher, and compares what they open, run, post
 * and terminate. A run has one of the two sides on a fresh machine; what the other side would
 * send, such as the pong, is a line of the trace. The first test plays the example files, the
 * others write their traces in place.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/relaunch/RelaunchTestSupport.h"

namespace tavrin {
namespace {

using sim::Json;
using test::TraceRun;

// A file that cannot be opened gives an empty string, which the caller has to check for.
std::string example(const std::string& name) {
  std::ifstream file(std::string(TAVRIN_EXAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(RelaunchExamples, EachExamplePrintsItsRelaunchRecords) {
  const char* const kLauncherPath =
      R"("/Applications/Tavrin.app/Contents/Library/LoginItems/TavrinLauncher.app")";
  // Like `pong` and `openApp`, the tail of a record: the caller puts the opening brace and the
  // time in front.
  const std::string killLauncher =
      R"("distributedPost":{"name":"com.brackwell.Tavrin.terminateLauncher","object":"com.brackwell.Tavrin"}})";
  const std::string pong =
      R"("distributedPost":{"name":"com.brackwell.Tavrin.pong","object":"com.brackwell.Tavrin"}})";
  const std::string openApp =
      R"("open":{"path":"/Applications/Tavrin.app/Contents/MacOS/Tavrin","args":[]}})";
  const std::string wakeOpen =
      std::string(R"({"t":30,"open":{"path":)") + kLauncherPath + R"(,"args":["relaunch","1"]}})";
  const std::string displayOpen =
      std::string(R"({"t":10,"open":{"path":)") + kLauncherPath + R"(,"args":["relaunch","2"]}})";
  // Row i belongs to files[i], so the two tables must stay in the same order; empty strings fill a
  // row up to four. On a wake at 30 the application tells an old launcher to quit, opens a new one
  // with 1 s and ends at 30.2; the launcher's side opens the application at 30 + 1 = 31 and ends
  // at 31 + 8 = 39.
  const std::string texts[][4] = {
      {R"({"t":30,)" + killLauncher, wakeOpen, R"({"t":30.2,"terminate":{"status":null}})", ""},
      {R"({"t":30,)" + pong, R"({"t":31,)" + openApp, R"({"t":39,"terminate":{"status":null}})",
       ""},
      {R"({"t":10,)" + killLauncher, displayOpen, R"({"t":10.2,"terminate":{"status":null}})", ""},
      {R"({"t":0,)" + pong, R"({"t":8,"terminate":{"status":null}})", "", ""},
      {R"({"t":0,)" + pong, R"({"t":5,)" + openApp, R"({"t":13,"terminate":{"status":null}})", ""},
  };
  const std::pair<const char*, TraceRun::Deliverable> files[] = {
      {"relaunch-wake-app.jsonl", test::application()},
      {"relaunch-wake-launcher.jsonl", test::launcherSide()},
      {"relaunch-display-removed.jsonl", test::application()},
      {"launcher-login-running.jsonl", test::launcherSide()},
      {"launcher-relaunch-slow-quit.jsonl", test::launcherSide()},
  };
  for (std::size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(files[i].first);
    const std::string trace = example(files[i].first);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.rfind("# ", 0), 0u) << "opens with a comment line";
    TraceRun run(files[i].second, trace);
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<Json> expected;
    for (const std::string& text : texts[i]) {
      if (!text.empty()) expected.push_back(Json::parse(text));
    }
    // No row expects an `exec`; the key is asked for so that a shell command run by mistake would
    // show.
    EXPECT_EQ(run.records({"open", "exec", "distributedPost", "terminate"}), expected);
  }
}

TEST(RelaunchTrace, AHostileBundlePathIsRelaunchedAsItStandsAndRunsNothingElse) {
  // Holds what a shell would act on: spaces, quotes, two command substitutions and a variable.
  const std::string path = "/Users/x/Tools \"$(touch /tmp/pwned)\" `id` $HOME/Tavrin.app";
  struct Case {
    int method;
    std::string command;
  };
  // The command text is fixed and names the path as "$1" in quotes. In the arguments below, "sh"
  // fills $0 and the path $1, so the shell takes the path as one word and does not expand what is
  // in it.
  for (const Case& c :
       {Case{1, "sleep 1.0; open \"$1\""}, Case{6, "kill -9 4242; open \"$1\""}}) {
    SCOPED_TRACE(c.method);
    // Json escapes the quotes in the path for the trace. The path and the setting stand before the
    // launch, and the wake at 5 sets off the relaunch.
    TraceRun run(test::application(),
                 "{\"t\":0,\"machine\":{\"bundlePath\":" + Json(path).dump() + "}}\n" +
                     "{\"t\":0,\"trusted\":true}\n{\"t\":0,\"defaults\":{\"helperRelaunch\":" +
                     std::to_string(c.method) + "}}\n{\"t\":0,\"launch\":{}}\n" +
                     "{\"t\":5,\"wake\":{}}\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto execs = run.records({"exec", "open"});
    // One record for both keys: the shell command takes the place of opening the launcher.
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0]["exec"],
              (Json{{"path", "/bin/sh"}, {"args", {"-c", c.command, "sh", path}}, {"wait", true}}));
  }
}

// The application quits only once its launcher is open, so a failed open must leave it running.
// The failure is set at 1, before the menu asks for the launcher at 2.
TEST(RelaunchTrace, AFailedLauncherOpenKeepsTheApplicationAndIgnoresTheLatePong) {
  TraceRun run(test::application(),
               "{\"t\":0,\"trusted\":true}\n{\"t\":0,\"launch\":{}}\n"
               "{\"t\":1,\"openFails\":{\"error\":\"The application is damaged.\"}}\n"
               "{\"t\":2,\"ui\":{\"do\":\"menu\",\"item\":\"relaunchUsingHelper\"}}\n"
               "{\"t\":3,\"distributed\":{\"name\":\"com.brackwell.Tavrin.pong\","
               "\"object\":\"com.brackwell.Tavrin\"}}\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(run.records({"terminate"}).empty());
  const auto messages = test::logMessages(run.machine(), "tavrin.log");
  // Still the last message after the pong at 3, so the pong had no effect that was logged.
  EXPECT_EQ(messages.back(), "Unable to open helper: The application is damaged.");
}

// The field is `error` in the other traces. A wrong one stops the run with status 2 and a message
// naming the line and the field, rather than being passed over.
TEST(RelaunchTrace, OpenFailsIsCheckedLikeEveryInput) {
  TraceRun run(test::application(), "{\"t\":0,\"openFails\":{\"reason\":\"x\"}}\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "line 1: `openFails` has an unknown field `reason`\n");
}

}  // namespace
}  // namespace tavrin
