// Runs tavrin-sim on traces and checks what it prints. Each trace NAME.jsonl (in examples/ and in
// tests/traces/) sits next to NAME.expected.jsonl, its reviewed output, and, when the run
// complains, NAME.expected.stderr. A "# flags: ..." line gives the options (default
// --notifications), an "# exit: N" line the exit status (default 0). Regenerate the expected
// files with scripts/update-expected.sh and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path kSource = TAVRIN_SOURCE_DIR;

struct SimRun {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

SimRun runSim(const std::string& flags, const fs::path& trace) {
  const fs::path errors =
      fs::temp_directory_path() / ("tavrin-trace-" + std::to_string(::getpid()) + ".stderr");
  const std::string command = quoted(TAVRIN_SIM_PATH) + " " + flags + " " + quoted(trace.string()) +
                              " 2>" + quoted(errors.string());
  SimRun run;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return run;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = ::pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = splitLines(text);
  run.errors = readFile(errors);
  fs::remove(errors);
  return run;
}

// A header line "# key: value" of the trace, or the fallback.
std::string header(const fs::path& trace, const std::string& key, const std::string& fallback) {
  for (const std::string& line : splitLines(readFile(trace))) {
    const std::string prefix = "# " + key + ":";
    if (line.rfind(prefix, 0) == 0) {
      const std::size_t value = line.find_first_not_of(' ', prefix.size());
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return fallback;
}

SimRun runTrace(const fs::path& trace) {
  return runSim(header(trace, "flags", "--notifications"), trace);
}

// Log lines name the source line that wrote them; edits elsewhere in a file move it, so the
// comparison leaves it out.
std::string withoutSourceLine(const std::string& line) {
  static const std::regex sourceLine(R"(\(\):[0-9]+ - )");
  return std::regex_replace(line, sourceLine, "():N - ");
}

std::vector<fs::path> traces() {
  std::vector<fs::path> found;
  for (const fs::path& folder : {kSource / "examples", kSource / "tests" / "traces"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".jsonl" && name.find(".expected.") == std::string::npos) {
        found.push_back(entry.path());
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

fs::path withSuffix(const fs::path& trace, const std::string& suffix) {
  fs::path path = trace;
  path.replace_extension(suffix);
  return path;
}

class ExpectedOutput : public ::testing::TestWithParam<fs::path> {};

TEST_P(ExpectedOutput, MatchesTheReviewedRecords) {
  const fs::path& trace = GetParam();
  const fs::path expectedPath = withSuffix(trace, ".expected.jsonl");
  ASSERT_TRUE(fs::exists(expectedPath)) << "no " << expectedPath << " (scripts/update-expected.sh)";
  const SimRun run = runTrace(trace);
  EXPECT_EQ(run.status, std::stoi(header(trace, "exit", "0")));

  std::vector<std::string> actual;
  for (const std::string& line : run.lines) actual.push_back(withoutSourceLine(line));
  std::vector<std::string> expected;
  for (const std::string& line : splitLines(readFile(expectedPath))) {
    expected.push_back(withoutSourceLine(line));
  }
  EXPECT_EQ(actual, expected) << "tavrin-sim output of " << trace
                              << " differs; if the change is intended, run "
                                 "scripts/update-expected.sh and review the diff";
  const fs::path stderrPath = withSuffix(trace, ".expected.stderr");
  EXPECT_EQ(run.errors, fs::exists(stderrPath) ? readFile(stderrPath) : "");
}

INSTANTIATE_TEST_SUITE_P(Traces, ExpectedOutput, ::testing::ValuesIn(traces()),
                         [](const auto& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The records of one run, parsed.
struct Records {
  explicit Records(const SimRun& run) {
    for (const std::string& line : run.lines) {
      const Json record = Json::parse(line);
      const auto field = std::next(record.begin());
      items.push_back({record["t"].get<double>(), field.key(), field.value()});
    }
  }
  struct Item {
    double t;
    std::string key;
    Json value;
  };
  std::vector<Json> of(const std::string& key) const {
    std::vector<Json> values;
    for (const Item& item : items) {
      if (item.key == key) values.push_back(item.value);
    }
    return values;
  }
  // Every delivered mouse event (gesture and pressure events left out) as "type/button".
  std::vector<std::string> clicks() const {
    std::vector<std::string> seen;
    for (const Json& event : of("deliver")) {
      const int type = event["type"].get<int>();
      if (type == 29 || type == 34) continue;
      seen.push_back(std::to_string(type) + "/" + event["button"].dump() +
                     (event["synthetic"] == true ? " posted" : ""));
    }
    return seen;
  }
  std::vector<std::string> tapOps() const {
    std::vector<std::string> ops;
    for (const Json& tap : of("tap")) ops.push_back(tap["op"].get<std::string>());
    return ops;
  }
  std::vector<std::string> notifications(const std::string& name) const {
    std::vector<std::string> objects;
    for (const Json& note : of("notify")) {
      if (note["name"] == name) objects.push_back(note["object"].dump());
    }
    return objects;
  }
  std::vector<Item> items;
};

Records recordsOf(const std::string& trace) {
  return Records(runTrace(kSource / trace));
}

TEST(TraceClaims, RoadOfOneEvent) {
  const Records records = recordsOf("tests/traces/road-of-one-event.jsonl");
  // Changed in place: the hardware press and release, with their device and click state.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2", "1/0", "2/0"));
  for (const Json& event : records.of("deliver")) EXPECT_EQ(event["device"], 7);
  EXPECT_THAT(records.notifications("middleClick"), ElementsAre("\"down\"", "\"up\""));
}

TEST(TraceClaims, ListModes) {
  // Allow list: only the listed application; block list: all but the listed one.
  EXPECT_THAT(recordsOf("tests/traces/allow-list.jsonl").clicks(),
              ElementsAre("1/0", "2/0", "25/2", "26/2"));
  EXPECT_THAT(recordsOf("tests/traces/block-list.jsonl").clicks(),
              ElementsAre("25/2", "26/2", "1/0", "2/0"));
  const Records empty = recordsOf("tests/traces/allow-list-empty.jsonl");
  EXPECT_THAT(empty.clicks(), ElementsAre("1/0", "2/0", "1/0", "2/0"));
  EXPECT_THAT(empty.notifications("middleClick"), IsEmpty());
}

TEST(TraceClaims, SystemSettingsStopTheTapAndTheNextApplicationStartsIt) {
  const Records records = recordsOf("examples/system-settings-front.jsonl");
  EXPECT_THAT(records.tapOps(),
              ElementsAre("create", "enable", "disable", "invalidate", "create", "enable"));
  EXPECT_THAT(records.notifications("refreshEventTap"), ElementsAre("\"stop\"", "\"start\""));
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0", "25/2", "26/2"));
}

TEST(TraceClaims, ASwitchedOffTapComesBack) {
  for (const char* trace : {"tests/traces/tap-switched-off.jsonl",
                            "tests/traces/tap-switched-off-while-excluded.jsonl"}) {
    SCOPED_TRACE(trace);
    const Records records = recordsOf(trace);
    const std::vector<std::string> ops = records.tapOps();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(ops.begin(), ops.begin() + 4),
                ElementsAre("create", "enable", "disable", "enable"));
    const std::vector<std::string> clicks = records.clicks();
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(clicks.end() - 2, clicks.end()),
                ElementsAre("25/2", "26/2"));
  }
}

TEST(TraceClaims, NoGestureAndNoModifierMeansNoTap) {
  const Records records = recordsOf("tests/traces/no-gesture-no-tap.jsonl");
  EXPECT_THAT(records.tapOps(), IsEmpty());
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0"));
}

TEST(TraceClaims, AnExcludedFrontApplicationReachesNoRecognizer) {
  const Records records = recordsOf("tests/traces/excluded-front.jsonl");
  EXPECT_THAT(records.of("touchEvent"), IsEmpty());
  EXPECT_THAT(records.of("notify"), IsEmpty());
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0"));
}

TEST(TraceClaims, UntrustedStartWaitsForThePermission) {
  const Records records = recordsOf("examples/untrusted-start.jsonl");
  std::vector<std::string> shell;
  for (const auto& item : records.items) {
    if (item.key == "window" || item.key == "menu" || item.key == "tap") {
      shell.push_back(item.key + " " + item.value.dump() + " @" + Json(item.t).dump());
    }
  }
  EXPECT_THAT(
      shell,
      ElementsAre(R"(window {"op":"show","id":"AccessibilityWindowController"} @0.0)",
                  R"(menu {"attached":"unauthorized"} @0.0)",
                  R"(window {"op":"close","id":"AccessibilityWindowController"} @2.1)",
                  R"(window {"op":"show","id":"PrefsWindowController"} @2.1)",
                  R"(menu {"attached":"main"} @2.1)",
                  R"(tap {"op":"create","mask":536870942} @2.1)", R"(tap {"op":"enable"} @2.1)"));
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0", "25/2", "26/2"));
}

TEST(TraceClaims, TapCreationFailureTellsTheUserAndQuits) {
  const Records records = recordsOf("tests/traces/tap-creation-fails.jsonl");
  ASSERT_GE(records.items.size(), 4u);
  std::vector<std::string> last;
  for (auto it = records.items.end() - 4; it != records.items.end(); ++it) last.push_back(it->key);
  EXPECT_THAT(last, ElementsAre("tap", "alert", "openURL", "terminate"));
  const Json alert = records.of("alert").at(0);
  EXPECT_EQ(alert["style"], "warning");
  EXPECT_EQ(alert["title"], "Unable to listen to device input");
  EXPECT_EQ(alert["message"],
            "Tavrin is unable to listen to input from your devices.\n\nMake sure Tavrin is added "
            "and enabled in System Settings → Privacy & Security → Accessibility.\n\nTavrin will "
            "now quit and launch System Settings.");
  EXPECT_EQ(alert["buttons"], Json::array({"OK"}));
  EXPECT_EQ(records.of("openURL").at(0),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  EXPECT_EQ(records.of("tap").at(0)["op"], "fail");
  EXPECT_DOUBLE_EQ(records.items.back().t, 4.2);
}

TEST(TraceClaims, MalformedTraceIsRejectedAtItsLine) {
  const SimRun run = runTrace(kSource / "tests/traces/malformed.jsonl");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "line 9: `mouse` has an unknown field `colour`\n");
  const Records records(run);
  ASSERT_FALSE(records.items.empty());
  EXPECT_LT(records.items.back().t, 2.0);  // neither the bad line nor anything after it ran
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0"));
}

TEST(TraceClaims, TwoRunsPrintTheSameRecords) {
  for (const char* trace : {"examples/pan-mode-drag.jsonl", "tests/traces/touch-events.jsonl",
                            "examples/untrusted-start.jsonl"}) {
    SCOPED_TRACE(trace);
    const SimRun first = runSim("--notifications --touch-events", kSource / trace);
    const SimRun second = runSim("--notifications --touch-events", kSource / trace);
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.lines.empty());
    EXPECT_EQ(first.lines, second.lines);
  }
}

TEST(TraceClaims, TouchEventsListTheirTouchesById) {
  const Records records = recordsOf("tests/traces/touch-events.jsonl");
  const std::vector<Json> events = records.of("touchEvent");
  ASSERT_EQ(events.size(), 3u);
  std::vector<std::string> digests;
  for (const Json& event : events) {
    EXPECT_EQ(event["device"], 7);
    EXPECT_TRUE(event["deviceType"].is_null());
    std::vector<int> ids;
    for (const Json& touch : event["touches"]) ids.push_back(touch["id"].get<int>());
    EXPECT_THAT(ids, ElementsAre(1, 2, 3));
    digests.push_back(event["phaseHex"].dump() + (event["gestureEnded"] == true ? " ended" : "") +
                      (event["gestureMoved"] == true ? " moved" : ""));
  }
  EXPECT_THAT(digests, ElementsAre("3", "48 moved", "768 ended"));
  EXPECT_EQ(events[1]["touches"][0],
            Json::parse(R"({"id":1,"stringId":"1:1","phase":2,"rawPhase":2,"x":0.301,"y":0.5})"));
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

// The tool's own failures: each is reported, with a status that is not 0.
struct ShellRun {
  int status = -1;
  std::string errors;
};

// tavrin-sim with its standard output sent where `redirect` says ("> /dev/full", ">&-").
ShellRun runSimRedirected(const std::string& arguments, const std::string& redirect) {
  const fs::path errors =
      fs::temp_directory_path() / ("tavrin-trace-" + std::to_string(::getpid()) + ".stderr");
  const std::string command =
      quoted(TAVRIN_SIM_PATH) + " " + arguments + " " + redirect + " 2>" + quoted(errors.string());
  const int status = std::system(command.c_str());
  ShellRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = readFile(errors);
  fs::remove(errors);
  return run;
}

TEST(TraceTool, ADirectoryIsNoTrace) {
  const SimRun run = runSim("", kSource / "examples");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("cannot read"));
  EXPECT_THAT(run.lines, IsEmpty());
}

TEST(TraceTool, OutputThatCannotBeWrittenIsAFailure) {
  const std::string trace = quoted((kSource / "examples/three-finger-click.jsonl").string());
  for (const char* redirect : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(redirect);
    const ShellRun run = runSimRedirected(trace, redirect);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, ::testing::HasSubstr("tavrin-sim: cannot write the output"));
  }
}

TEST(TraceTool, AnUnknownOptionIsNamed) {
  const SimRun run = runSim("--colour", kSource / "examples/three-finger-click.jsonl");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, ::testing::StartsWith("tavrin-sim: unknown option --colour\n"));
  EXPECT_THAT(run.lines, IsEmpty());
}

// A long trace streams: what was printed is not kept, so memory stays flat however many records
// a run prints (200,000 frames with their touch events printed each).
TEST(TraceTool, MemoryStaysFlatWhileStreaming) {
  const fs::path trace =
      fs::temp_directory_path() / ("tavrin-long-" + std::to_string(::getpid()) + ".jsonl");
  {
    std::ofstream out(trace);
    out << R"({"t":0,"defaults":{"mouseThreeClick":true}})" << '\n'
        << R"({"t":0,"trusted":true})" << '\n'
        << R"({"t":0,"launch":{}})" << '\n'
        << R"({"t":0.5,"mtDevice":{"id":"0x0400000012345678","family":112,"width":10000,"height":5600}})"
        << '\n'
        << R"({"t":0.5,"hidArrive":{"locationId":305419896,"vendorId":76,"productId":617}})"
        << '\n';
    for (int i = 0; i < 200000; ++i) {
      const double x = 0.3 + 0.0001 * (i % 100);
      out << R"({"t":)" << 2 + i * 0.01 << R"(,"frame":{"device":"0x0400000012345678","contacts":[)"
          << R"({"pathIndex":1,"stage":4,"x":)" << x << R"(,"y":0.5,"zTotal":1},)"
          << R"({"pathIndex":2,"stage":4,"x":)" << x + 0.2 << R"(,"y":0.5,"zTotal":1},)"
          << R"({"pathIndex":3,"stage":4,"x":)" << x + 0.4 << R"(,"y":0.5,"zTotal":1}]}})" << '\n';
    }
  }
  const ShellRun run = runSimRedirected("--touch-events " + quoted(trace.string()), ">/dev/null");
  fs::remove(trace);
  EXPECT_EQ(run.status, 0) << run.errors;
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB at most of any run so far";
}

}  // namespace
