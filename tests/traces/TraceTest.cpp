// Runs tavrin-sim on traces and checks what it prints. Each trace NAME.jsonl (in examples/ and in
// tests/traces/) sits next to NAME.expected.jsonl, its reviewed output, and, when the run
// complains, NAME.expected.stderr. A "# flags: ..." line gives the options (default
// --notifications), an "# exit: N" line the exit status (default 0). Regenerate the expected
// files with scripts/update-expected.sh and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Traces and expected files are read from the source tree at run time, so the test needs that tree
// where it was built from, but no rebuild after an expected file changes.
const fs::path kSource = TAVRIN_SOURCE_DIR;

struct SimRun {
  // Stays -1 when the program could not be started or did not exit normally. An exit status lies
  // in 0 to 255, so -1 never matches an expected one.
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

// A file that cannot be opened reads as empty text, not as an error. Callers that must tell the
// two apart check that the file exists first.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no empty last line, but blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Single quotes keep the shell from expanding anything in a path. The text itself must hold no
// single quote, since that would end the quoting early.
std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Run from the trace's folder, as a user names a trace: the messages then name the file as the
// expected files can hold it.
SimRun runSim(const std::string& flags, const fs::path& trace,
              const fs::path& program = TAVRIN_SIM_PATH) {
  // The process id keeps test processes that run in parallel from writing the same file. Within
  // one process the runs follow each other, and each removes the file before the next.
  const fs::path errors =
      fs::temp_directory_path() / ("tavrin-trace-" + std::to_string(::getpid()) + ".stderr");
  // The program path must be absolute, because the cd comes first. The flags are left unquoted so
  // that the shell splits "--notifications --touch-events" into two arguments, and 2> applies to
  // the program alone.
  const std::string command = "cd " + quoted(trace.parent_path().string()) + " && " +
                              quoted(program.string()) + " " + flags + " " +
                              quoted(trace.filename().string()) + " 2>" + quoted(errors.string());
  SimRun run;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return run;
  std::string text;
  char buffer[4096];
  // Reads to the end of the pipe before pclose waits for the child; a child blocked on a full pipe
  // would otherwise never finish.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = ::pclose(out);
  // pclose returns a wait status, not an exit status, so it has to be unpacked before it can be
  // compared with the trace's "# exit:" value.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = splitLines(text);
  // Read only after pclose, when the child has finished and everything it wrote to standard error
  // is in the file.
  run.errors = readFile(errors);
  fs::remove(errors);
  return run;
}

// A header line "# key: value" of the trace, or the fallback.
std::string header(const fs::path& trace, const std::string& key, const std::string& fallback) {
  // The whole trace is searched and the first match wins. For "# exit: 2" the prefix is the 7
  // characters "# exit:", the search for a non-space finds index 8, and the result is "2". A
  // header with nothing after the colon gives an empty string, not the fallback, so "# flags:"
  // alone means no options.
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
  // Turns "name():123 - text" into "name():N - text". Both the actual and the expected lines pass
  // through it, so the expected files may keep real numbers. The regex is static because compiling
  // it for each line would be slow.
  static const std::regex sourceLine(R"(\(\):[0-9]+ - )");
  return std::regex_replace(line, sourceLine, "():N - ");
}

std::vector<fs::path> traces() {
  std::vector<fs::path> found;
  for (const fs::path& folder : {kSource / "examples", kSource / "tests" / "traces"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      // An expected file NAME.expected.jsonl also has the extension .jsonl, so the name must be
      // searched for ".expected." or each one would be run as a trace.
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".jsonl" && name.find(".expected.") == std::string::npos) {
        found.push_back(entry.path());
      }
    }
  }
  // directory_iterator promises no order; sorting gives the tests the same order on every machine.
  std::sort(found.begin(), found.end());
  return found;
}

// Only the last extension is replaced: "pan.jsonl" with ".expected.stderr" becomes
// "pan.expected.stderr".
fs::path withSuffix(const fs::path& trace, const std::string& suffix) {
  fs::path path = trace;
  path.replace_extension(suffix);
  return path;
}

// Holds no state of its own; it exists to hand each test its trace path. A trace added to either
// folder becomes a test without a change here.
class ExpectedOutput : public ::testing::TestWithParam<fs::path> {};

TEST_P(ExpectedOutput, MatchesTheReviewedRecords) {
  const fs::path& trace = GetParam();
  const fs::path expectedPath = withSuffix(trace, ".expected.jsonl");
  // Stops here when the file is missing, since readFile would return empty text and the comparison
  // would then show a misleading difference.
  ASSERT_TRUE(fs::exists(expectedPath)) << "no " << expectedPath << " (scripts/update-expected.sh)";
  const SimRun run = runTrace(trace);
  EXPECT_EQ(run.status, std::stoi(header(trace, "exit", "0")));

  std::vector<std::string> actual;
  for (const std::string& line : run.lines) actual.push_back(withoutSourceLine(line));
  std::vector<std::string> expected;
  for (const std::string& line : splitLines(readFile(expectedPath))) {
    expected.push_back(withoutSourceLine(line));
  }
  // Compares the lists whole, so a missing, extra or reordered line fails as well as a changed
  // one.
  EXPECT_EQ(actual, expected) << "tavrin-sim output of " << trace
                              << " differs; if the change is intended, run "
                                 "scripts/update-expected.sh and review the diff";
  const fs::path stderrPath = withSuffix(trace, ".expected.stderr");
  // Without an .expected.stderr file the run must stay silent, so a new complaint on standard
  // error fails the test even when the records still match.
  EXPECT_EQ(run.errors, fs::exists(stderrPath) ? readFile(stderrPath) : "");
}

INSTANTIATE_TEST_SUITE_P(Traces, ExpectedOutput, ::testing::ValuesIn(traces()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "road-of-one-event" becomes "road_of_one_event".
                           // Names must also be unique: two traces in the two folders may not
                           // share a stem, nor differ in punctuation alone.
                           std::string name = info.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The records of one run, parsed.
struct Records {
  // Expects each line to be an object whose first member is "t" and whose second names the record,
  // as in {"t":1.2,"tap":{...}}, stored as 1.2, "tap" and the inner object. Taking the second
  // member relies on ordered_json keeping the printed order; the default json type sorts its keys,
  // and "tap" would then come after "t" but "deliver" before it. A line that is not JSON throws,
  // which fails the test.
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
  // Returns copies in printed order, and an empty list when no record has the key, so an IsEmpty
  // check also passes if the key is misspelt.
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
    // The events are const here, and operator[] on a const object requires the key to exist, so a
    // delivered event must carry "type", "button" and "synthetic".
    for (const Json& event : of("deliver")) {
      const int type = event["type"].get<int>();
      if (type == 29 || type == 34) continue;
      // A type 25 event with button 2 becomes "25/2", or "25/2 posted" when it is marked
      // synthetic. The tests use the suffix to tell an event the program posted itself from a
      // hardware event changed in place.
      seen.push_back(std::to_string(type) + "/" + event["button"].dump() +
                     (event["synthetic"] == true ? " posted" : ""));
    }
    return seen;
  }
  // What the front application would find wrong in the buttons it saw: a middle release with
  // no middle press held, a middle press never released, a left release or drag of a device
  // whose left button it never saw pressed, a left press never released. Empty when none.
  std::string buttonFaults() const {
    // Walks the deliveries in order with one count of middle presses for all devices and a pressed
    // flag per device for the left button. For 25, 26, 1, 2 on one device the count goes 1, 0 and
    // the flag true, false, so the result is empty. A lone 2 on device 7 gives " left release of
    // device 7 without press" with its time.
    std::string faults;
    int middleHeld = 0;
    std::map<std::int64_t, bool> leftDown;
    for (const Item& item : items) {
      if (item.key != "deliver") continue;
      const int type = item.value["type"].get<int>();
      const std::int64_t device = item.value["device"].get<std::int64_t>();
      const std::string at = " at " + std::to_string(item.t) + ";";
      if (type == 25) ++middleHeld;
      // The count drops only for a type 26, because && evaluates the decrement last.
      if (type == 26 && --middleHeld < 0) faults += " middle release without press" + at;
      if (type == 1) leftDown[device] = true;
      // operator[] adds a device not seen before as false, so its first left event being a release
      // or a drag counts as a fault.
      if ((type == 2 || type == 6) && !leftDown[device]) {
        faults += " left " + std::string(type == 2 ? "release" : "drag") + " of device " +
                  std::to_string(device) + " without press" + at;
      }
      // Cleared only after the check above has used the flag; a second release without a new press
      // is then a fault too.
      if (type == 2) leftDown[device] = false;
    }
    if (middleHeld > 0) faults += " middle press held at the end;";
    // Whatever is still pressed when the records run out was never released, so a trace has to run
    // on until its buttons are up.
    for (const auto& [device, down] : leftDown) {
      if (down) faults += " left press of device " + std::to_string(device) + " held at the end;";
    }
    return faults;
  }
  std::vector<std::string> tapOps() const {
    std::vector<std::string> ops;
    for (const Json& tap : of("tap")) ops.push_back(tap["op"].get<std::string>());
    return ops;
  }
  std::vector<std::string> notifications(const std::string& name) const {
    std::vector<std::string> objects;
    for (const Json& note : of("notify")) {
      // Dumped as JSON, a string object keeps its quotes ("\"down\"") and an absent one shows as
      // "null", so the two cannot be confused.
      if (note["name"] == name) objects.push_back(note["object"].dump());
    }
    return objects;
  }
  std::vector<Item> items;
};

// Drops the exit status and standard error. The ExpectedOutput test checks both for the same
// traces, so the claims below look at the records alone.
Records recordsOf(const std::string& trace) {
  return Records(runTrace(kSource / trace));
}

TEST(TraceClaims, RoadOfOneEvent) {
  const Records records = recordsOf("tests/traces/road-of-one-event.jsonl");
  // Changed in place: the hardware press and release, with their device and click state.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2", "1/0", "2/0"));
  // Covers every delivery, also the gesture and pressure events that clicks() leaves out.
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
  // An empty allow list lists nobody, so both clicks stay left clicks and no middleClick is
  // announced.
  EXPECT_THAT(empty.clicks(), ElementsAre("1/0", "2/0", "1/0", "2/0"));
  EXPECT_THAT(empty.notifications("middleClick"), IsEmpty());
}

TEST(TraceClaims, SystemSettingsStopTheTapAndTheNextApplicationStartsIt) {
  const Records records = recordsOf("examples/system-settings-front.jsonl");
  // Stopping invalidates the tap, so starting again needs a new create and not just an enable. The
  // clicks below show the effect: left while the settings are in front, middle after the next
  // application comes.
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
    // Only the first four operations and the last two clicks are compared, because the two traces
    // differ in between. The size checks come first, since the iterator arithmetic would otherwise
    // run past the ends.
    const std::vector<std::string> ops = records.tapOps();
    ASSERT_GE(ops.size(), 4u);
    // Here the second enable follows the disable with no create between them: the tap that was
    // switched off is used again, unlike after a stop.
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
  // Neither touch events nor notifications appear, so the touches are held back before
  // recognition; the click itself still reaches the application unchanged.
  EXPECT_THAT(records.of("touchEvent"), IsEmpty());
  EXPECT_THAT(records.of("notify"), IsEmpty());
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0"));
}

TEST(TraceClaims, UntrustedStartWaitsForThePermission) {
  const Records records = recordsOf("examples/untrusted-start.jsonl");
  std::vector<std::string> shell;
  for (const auto& item : records.items) {
    // Three kinds of record go into one list because the claim is about their order across kinds.
    // No tap record may appear at 0.0, and at 2.1 the permission window closes before the
    // preferences and the main menu take over.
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
                  R"(tap {"op":"create","mask":536871006} @2.1)", R"(tap {"op":"enable"} @2.1)"));
  // The first click comes through as a left click, made before there was a tap; the second one is
  // a middle click.
  EXPECT_THAT(records.clicks(), ElementsAre("1/0", "2/0", "25/2", "26/2"));
}

TEST(TraceClaims, TapCreationFailureTellsTheUserAndQuits) {
  const Records records = recordsOf("tests/traces/tap-creation-fails.jsonl");
  // Guards the end() - 5 below, which is only valid with at least five records.
  ASSERT_GE(records.items.size(), 5u);
  std::vector<std::string> last;
  for (auto it = records.items.end() - 5; it != records.items.end(); ++it) last.push_back(it->key);
  // The order matters to the user: the alert is shown before the settings open, and the program
  // terminates last.
  EXPECT_THAT(last, ElementsAre("tap", "alert", "openURL", "log", "terminate"));
  EXPECT_EQ(records.of("terminate").at(0)["status"], 1) << "a failure, not a success";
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
  // The last record is the termination, so this also pins the time at which the run ended.
  EXPECT_DOUBLE_EQ(records.items.back().t, 4.2);
}

TEST(TraceClaims, MalformedTraceIsRejectedAtItsLine) {
  const SimRun run = runTrace(kSource / "tests/traces/malformed.jsonl");
  // Status 2 stands for a trace that cannot be read as one; an action that fails while a valid
  // trace runs gives 1, as AnActionOnWhatIsNotThereEndsTheRun checks.
  EXPECT_EQ(run.status, 2);
  // The file appears by its bare name because runSim starts the program in the trace's folder.
  EXPECT_EQ(run.errors, "tavrin-sim: malformed.jsonl:9: `mouse` has an unknown field `colour`\n");
  // Records printed before the bad line are still there, so the trace is run as it is read and not
  // checked as a whole beforehand.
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
    // Two empty outputs would also be equal, so each comparison first makes sure that there is
    // something to compare.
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
    // The digest is printed in decimal: 3 is 0x003 for three touches that began, 48 is 0x030 for
    // three that are down, and 768 is 0x300 for three that ended. A suffix marks the events whose
    // gestureEnded or gestureMoved is true.
    digests.push_back(event["phaseHex"].dump() + (event["gestureEnded"] == true ? " ended" : "") +
                      (event["gestureMoved"] == true ? " moved" : ""));
  }
  EXPECT_THAT(digests, ElementsAre("3", "48 moved", "768 ended"));
  EXPECT_EQ(events[1]["touches"][0],
            Json::parse(R"({"id":1,"stringId":"1:1","phase":2,"rawPhase":2,"x":0.301,"y":0.5})"));
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

// The interface traces: each claim below is one edge case of the status menu, the preferences
// window or the About window.

// "t key value" of every record of these keys, values dumped; for claims about order and time.
std::vector<std::string> timeline(const Records& records, const std::vector<std::string>& keys) {
  std::vector<std::string> lines;
  // The result keeps the order of the records, not that of the keys, so one expected list can
  // state how records of different kinds follow each other.
  for (const auto& item : records.items) {
    if (std::find(keys.begin(), keys.end(), item.key) == keys.end()) continue;
    lines.push_back(Json(item.t).dump() + " " + item.key + " " + item.value.dump());
  }
  return lines;
}

// An entry of each opening of a menu, as "title state" or "hidden".
std::vector<std::string> entryAtOpenings(const Records& records, const std::string& menu,
                                         const std::string& entry) {
  std::vector<std::string> seen;
  for (const Json& record : records.of("menu")) {
    // Some menu records, such as {"attached":"main"}, have no "op". value() with a default handles
    // those, and the || then skips reading their "id", which they lack as well.
    if (record.value("op", "") != "open" || record["id"] != menu) continue;
    const Json& value = record["entries"][entry];
    // A hidden entry gives "hidden" alone, without its title or state, so a test cannot depend on
    // what a user would not see.
    seen.push_back(value["hidden"] == true ? "hidden"
                                           : value["title"].get<std::string>() + " " +
                                                 value["state"].get<std::string>());
  }
  return seen;
}

// The outlets of the last `controls` record of the window.
Json lastControls(const Records& records, const std::string& window) {
  // Stays null when the window has no controls record. Later records replace earlier ones, so the
  // result shows the window as the run left it.
  Json last;
  for (const Json& record : records.of("controls")) {
    if (record["id"] == window) last = record["outlets"];
  }
  return last;
}

std::vector<std::string> storesOf(const Records& records) {
  std::vector<std::string> stores;
  for (const auto& item : records.items) {
    // Leaves out what is stored at time 0, during start-up, so the lists hold only what the
    // scripted actions changed. Values are dumped as JSON: a boolean reads true or false and a
    // string value keeps its quotes.
    if (item.key == "store" && item.t > 0) {
      stores.push_back(item.value["key"].get<std::string>() + "=" + item.value["value"].dump());
    }
  }
  return stores;
}

TEST(InterfaceClaims, AHiddenIconReopensTheMenuOrThePreferences) {
  const Records menu = recordsOf("examples/hidden-icon-reopen.jsonl");
  // With a menu to open, the icon is made visible first, then clicked, then hidden again. The
  // order is part of the claim, as is the hiding at the end, which restores the user's setting.
  EXPECT_THAT(timeline(menu, {"statusItem"}),
              ElementsAre(R"(0.0 statusItem {"op":"create"})",
                          R"(0.0 statusItem {"op":"visible","visible":false})",
                          R"(1.0 statusItem {"op":"visible","visible":true})",
                          R"(1.2 statusItem {"op":"performClick"})",
                          R"(1.4 statusItem {"op":"visible","visible":false})"));
  EXPECT_THAT(entryAtOpenings(menu, "main", "ignoreMenuItem"), ElementsAre("Ignore Modeler off"));
  EXPECT_THAT(menu.of("window"), IsEmpty());

  // In this trace the icon is never made visible: each reopening, at 1.0 and 2.0, shows the
  // preferences window instead.
  const Records prefs = recordsOf("tests/traces/ui-hidden-icon-reopen-preferences.jsonl");
  EXPECT_THAT(timeline(prefs, {"statusItem", "window"}),
              ElementsAre(R"(0.0 statusItem {"op":"create"})",
                          R"(0.0 statusItem {"op":"visible","visible":false})",
                          R"(1.0 window {"op":"show","id":"PrefsWindowController"})",
                          R"(2.0 window {"op":"show","id":"PrefsWindowController"})"));
}

TEST(InterfaceClaims, TheIgnoreEntryNamesTheFrontApplicationAndFollowsTheChoice) {
  const Records records = recordsOf("examples/ignore-front-application.jsonl");
  // Opened to choose it at 2 s and 5 s, by a click at 4 s and 7 s.
  EXPECT_THAT(entryAtOpenings(records, "main", "ignoreMenuItem"),
              ElementsAre("Ignore Preview off", "Ignore Preview on", "Ignore Preview on",
                          "Ignore Preview off"));
  // The list is stored as JSON text inside a string, hence the escaped quotes; choosing the entry
  // again stores an empty list.
  EXPECT_THAT(storesOf(records),
              ElementsAre(R"(disabledApps="[\"com.apple.Preview\"]")", R"(disabledApps="[]")"));
  // Follows the stored list: middle before the application is ignored, left while it is, and
  // middle again once it is taken off.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2", "1/0", "2/0", "25/2", "26/2"));

  const Records nameless = recordsOf("tests/traces/ui-ignore-entry-hidden.jsonl");
  // The entry is hidden at the first opening and returns with the application's name at the
  // second.
  EXPECT_THAT(entryAtOpenings(nameless, "main", "ignoreMenuItem"),
              ElementsAre("hidden", "Ignore Preview off"));
}

TEST(InterfaceClaims, TheAdvancedMenuShowsItsCheckMarks) {
  const Records resting = recordsOf("tests/traces/ui-resting-touches.jsonl");
  EXPECT_THAT(entryAtOpenings(resting, "ViewerMenu", "ignoreRestingTouchesItem"),
              ElementsAre("Ignore Resting Fingers on", "Ignore Resting Fingers off",
                          "Ignore Resting Fingers on"));
  EXPECT_THAT(storesOf(resting), ElementsAre("rawPrivateFramework=1", "rawPrivateFramework=2"));

  const Records hidden = recordsOf("tests/traces/ui-resting-touches-hidden.jsonl");
  const std::vector<Json> opened = hidden.of("menu");
  // Takes the first opening of the menu. As in entryAtOpenings, the "op" test comes first because
  // some menu records have no such member.
  const auto open = std::find_if(opened.begin(), opened.end(), [](const Json& m) {
    return m.value("op", "") == "open" && m["id"] == "ViewerMenu";
  });
  ASSERT_NE(open, opened.end());
  const Json& entries = (*open)["entries"];
  EXPECT_EQ(entries["ignoreRestingTouchesItem"]["hidden"], true);
  for (const char* on : {"launchViewerOnStartItem", "mutateDragItem", "displaysChangedRelaunchItem",
                         "delayRelaunchItem"}) {
    EXPECT_EQ(entries[on]["state"], "on") << on;
  }
  EXPECT_EQ(entries["relaunchItem"]["state"], "off") << "autoRestartOnWake stored false";
  EXPECT_EQ(entries["privateFrameworkItem"]["state"], "off");

  const Records delay = recordsOf("tests/traces/ui-delay-entry.jsonl");
  EXPECT_THAT(entryAtOpenings(delay, "ViewerMenu", "delayRelaunchItem"),
              ElementsAre("Wait Before Restarting on", "Wait Before Restarting off",
                          "Wait Before Restarting on"));
  EXPECT_THAT(
      entryAtOpenings(delay, "ViewerMenu", "relaunchItem"),
      ElementsAre("Restart After Waking on", "Restart After Waking on", "Restart After Waking on"))
      << "never set counts as on";
  // Compares text, which makes the sign of -0.0 visible; as numbers, -0.0 and 0 would be equal and
  // the check would prove nothing.
  EXPECT_THAT(storesOf(delay),
              ElementsAre("restartOnWakeDelay=-0.0", "restartOnWakeDelay=5", "autoRestartOnWake=2"))
      << "a chosen zero is stored so that it reads back as zero";

  const Records example = recordsOf("examples/advanced-menu-check-marks.jsonl");
  EXPECT_THAT(entryAtOpenings(example, "ViewerMenu", "delayRelaunchItem"),
              ElementsAre("Wait Before Restarting on", "Wait Before Restarting on",
                          "Wait Before Restarting off", "Wait Before Restarting off"));
  EXPECT_THAT(entryAtOpenings(example, "ViewerMenu", "mutateDragItem"),
              ElementsAre("Middle Drags for Games off", "Middle Drags for Games off",
                          "Middle Drags for Games off", "Middle Drags for Games on"));
}

TEST(InterfaceClaims, TheSheetsWarnOnlyWithTheSystemsThreeFingerDrag) {
  const Records shown = recordsOf("tests/traces/ui-sheets.jsonl");
  std::vector<std::string> sheets;
  for (const auto& item : shown.items) {
    if (item.key == "alert") {
      EXPECT_EQ(item.value["sheet"], true);
      EXPECT_EQ(item.value["buttons"], Json::array({"OK"}));
      sheets.push_back(Json(item.t).dump() + " " + item.value["title"].get<std::string>());
    }
  }
  // Two sheets for three gestures switched on: the four finger tap chosen last brings none.
  EXPECT_THAT(sheets, ElementsAre("2.0 Three finger tap with macOS three finger drag",
                                  "3.0 Conflict with macOS three finger drag"));
  // Choosing another gesture also stores false for the one chosen before. Following the stores,
  // trackpadThreeTap and trackpadThreeClick both end false, and trackpadFourTap alone stays true.
  EXPECT_THAT(storesOf(shown), ElementsAre("trackpadThreeTap=true", "trackpadThreeClick=true",
                                           "trackpadThreeTap=false", "trackpadThreeClick=false",
                                           "trackpadFourTap=true"));

  const Records quiet = recordsOf("tests/traces/ui-sheets-not-shown.jsonl");
  EXPECT_THAT(quiet.of("alert"), IsEmpty()) << "value missing, then 0";
  EXPECT_EQ(lastControls(quiet, "PrefsWindowController")["cadTrackpadPanStackView"]["hidden"],
            false);
}

TEST(InterfaceClaims, TheEntryWithoutAGestureSwitchesItsListOff) {
  const Records records = recordsOf("tests/traces/ui-no-gesture-entry.jsonl");
  // Each list is switched off by storing false for its current gesture. Each store is announced
  // once, and no device listening is started, since no gesture was chosen.
  EXPECT_THAT(storesOf(records), ElementsAre("trackpadThreeClick=false", "mouseThreeClick=false"));
  EXPECT_THAT(records.notifications("gestureConfigUpdated"), ElementsAre("null", "null"));
  EXPECT_THAT(records.notifications("startDeviceListener"), IsEmpty());
  const Json controls = lastControls(records, "PrefsWindowController");
  EXPECT_EQ(controls["cadTrackpadPanStackView"]["hidden"], true);
  // Null means that the pop-up has no gesture entry selected.
  EXPECT_TRUE(controls["trackpadPopUp"]["selected"].is_null());
  EXPECT_TRUE(controls["mousePopUp"]["selected"].is_null());
}

TEST(InterfaceClaims, AMouseChoiceStartsDeviceListeningThenAnnouncesIt) {
  const Records records = recordsOf("tests/traces/ui-mouse-choice.jsonl");
  std::vector<std::string> notes;
  for (const auto& item : records.items) {
    // refreshOneCenter is left out so that the list shows just the two notifications whose order
    // matters: at 2.0 and again at 3.0 the listener starts before the new configuration is
    // announced.
    if (item.key == "notify" && item.value["name"] != "refreshOneCenter") {
      notes.push_back(Json(item.t).dump() + " " + item.value["name"].get<std::string>());
    }
  }
  EXPECT_THAT(notes, ElementsAre("2.0 startDeviceListener", "2.0 gestureConfigUpdated",
                                 "3.0 startDeviceListener", "3.0 gestureConfigUpdated"));
  EXPECT_THAT(storesOf(records), ElementsAre("mouseThreeTap=true", "mouseTwoClick=true",
                                             "mouseThreeTap=false", "mouseTwoClickSide=1"));

  // Starts with both mouse gestures on, though the pop-up can show only one. The two-click entry
  // is selected, and both extra boxes are visible because each belongs to a gesture that is on.
  const Records both = recordsOf("tests/traces/ui-both-mouse-gestures.jsonl");
  const Json controls = lastControls(both, "PrefsWindowController");
  EXPECT_EQ(controls["mousePopUp"]["selected"], "mouseTwoClickItem");
  EXPECT_EQ(controls["wideCenterCheckbox"]["hidden"], false);
  EXPECT_EQ(controls["twoFingerSideCheckbox"]["hidden"], false);
  EXPECT_EQ(controls["twoFingerSideCheckbox"]["state"], "on");
}

TEST(InterfaceClaims, TheWideCentreBoxShowsOnlyWhereTheWideZoneIsOffered) {
  for (const auto& [trace, hidden] : std::vector<std::pair<std::string, bool>>{
           {"tests/traces/ui-wide-centre-old-system.jsonl", true},
           {"tests/traces/ui-wide-centre-one-button.jsonl", true},
           {"tests/traces/ui-wide-centre-shown.jsonl", false}}) {
    SCOPED_TRACE(trace);
    const Records records = recordsOf(trace);
    std::vector<Json> controls;
    for (const Json& record : records.of("controls")) controls.push_back(record["outlets"]);
    // The first record shows the window before the choice and the second after it, so index 1
    // needs at least two records.
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls[1]["wideCenterCheckbox"]["hidden"], hidden) << "after the choice";
  }
  const Records pressed = recordsOf("tests/traces/ui-wide-centre-shown.jsonl");
  EXPECT_THAT(storesOf(pressed), ElementsAre("mouseOneCenter=true", "wideOneCenterClick=2"));
  EXPECT_EQ(pressed.notifications("refreshOneCenter").size(), 2u) << "the listener, the box";
}

TEST(InterfaceClaims, TheCheckBoxesStoreWhatTheyName) {
  const Records records = recordsOf("tests/traces/ui-checkboxes.jsonl");
  EXPECT_THAT(
      storesOf(records),
      ElementsAre("modifierMiddle=8388608", "modifierMiddle=0", "cadTrackpadPan=true",
                  "launchOnLogin=true", "hideMenuBarIcon=true", "SUEnableAutomaticChecks=false"));
  // Three announcements for six stores: the other three settings are stored without one.
  EXPECT_THAT(records.notifications("gestureConfigUpdated"), ElementsAre("null", "null", "null"));
  // The machine's update framework checks automatically until the user says otherwise: start-up
  // keeps that, and the box, ticked, unticks it and stores the choice.
  EXPECT_THAT(timeline(records, {"update", "statusItem"}),
              ElementsAre(R"(0.0 statusItem {"op":"create"})",
                          R"(0.0 statusItem {"op":"visible","visible":true})",
                          R"(0.0 update {"op":"automaticChecks","enabled":true})",
                          R"(6.0 statusItem {"op":"visible","visible":false})",
                          R"(7.0 update {"op":"automaticChecks","enabled":false})",
                          R"(8.0 update {"op":"checkNow"})", R"(9.0 update {"op":"checkNow"})"));
  // back() looks at the last login item record, the state after the box was ticked; earlier
  // records may show another state.
  EXPECT_EQ(records.of("loginItem").back()["enabled"], true);
}

TEST(InterfaceClaims, TheToolbarPopUpHoldsItsHeaderAndASeparator) {
  const Records records = recordsOf("tests/traces/ui-toolbar-popup.jsonl");
  EXPECT_THAT(
      timeline(records, {"menu"}),
      ElementsAre(
          R"(0.0 menu {"attached":"main"})", HasSubstr(R"("op":"open","id":"main")"),
          R"(1.0 menu {"op":"close","id":"main"})",
          R"(2.0 menu {"op":"popUp","id":"advancedToolbar","at":{"x":32,"y":16}})",
          R"(2.0 menu {"op":"open","id":"advancedToolbar","entries":[{"title":"Advanced Settings:","enabled":false},{"separator":true}]})",
          R"(2.0 menu {"op":"close","id":"advancedToolbar"})"));
}

TEST(InterfaceClaims, AboutAndPreferencesShowTheVersion) {
  const Records records = recordsOf("tests/traces/ui-about.jsonl");
  const Json about = lastControls(records, "AboutWindowController");
  EXPECT_EQ(about["versionField"]["text"], "Version 2.1 (57)");
  EXPECT_EQ(about["copyrightField"]["text"], "Copyright © 2026 Brackwell. All rights reserved.");
  // The button shows a shorter form of the version than the About window, with the same number and
  // build.
  EXPECT_EQ(lastControls(records, "PrefsWindowController")["versionButton"]["title"], "v2.1 (57)");
}

TEST(InterfaceClaims, EachWindowIsSetUpOnceAndBroughtForwardEveryTime) {
  const Records records = recordsOf("tests/traces/ui-setup-once.jsonl");
  std::vector<std::string> setUps;
  for (const Json& record : records.of("controls")) setUps.push_back(record["id"]);
  // Each window is set up once although it is shown repeatedly: seven window records stand against
  // two controls records. A second set-up would add an id here.
  EXPECT_THAT(setUps, ElementsAre("PrefsWindowController", "AboutWindowController"));
  EXPECT_EQ(records.of("activate").size(), 5u);
  EXPECT_EQ(records.of("window").size(), 7u);
}

TEST(InterfaceClaims, ChoosingAGestureInThePreferencesMakesItWork) {
  const Records records = recordsOf("examples/preferences-four-finger-tap.jsonl");
  EXPECT_THAT(storesOf(records), ElementsAre("trackpadFourTap=true"));
  // Exactly one create and enable: the tap does not exist until a gesture is chosen, and choosing
  // one is enough to start it.
  EXPECT_THAT(records.tapOps(), ElementsAre("create", "enable")) << "made with the choice";
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

TEST(InterfaceClaims, AnActionOnWhatIsNotThereEndsTheRun) {
  for (const auto& [trace, message] : std::vector<std::pair<std::string, std::string>>{
           {"tests/traces/ui-error-window-not-open.jsonl",
            "tavrin-sim: ui-error-window-not-open.jsonl:5: window PrefsWindowController is not "
            "open\n"},
           {"tests/traces/ui-error-no-outlet.jsonl",
            "tavrin-sim: ui-error-no-outlet.jsonl:6: window PrefsWindowController has no outlet "
            "noSuchCheckbox\n"},
           {"tests/traces/ui-error-no-entry.jsonl",
            "tavrin-sim: ui-error-no-entry.jsonl:5: no menu entry has the action makeCoffee\n"}}) {
    const SimRun run = runTrace(kSource / trace);
    // Status 1, not 2: these traces are well formed and fail only when the action meets no window,
    // outlet or entry.
    EXPECT_EQ(run.status, 1) << trace;
    EXPECT_EQ(run.errors, message);
  }
}

// Every middle press gets its release, and nothing armed outlives its fingers.
TEST(TraceClaims, APanPressHeldWhenItsTrackpadGoesIsReleased) {
  const Records records = recordsOf("tests/traces/pan-trackpad-removed.jsonl");
  // The press was a hardware event changed in place, but its release has to be posted, since the
  // trackpad that held it is gone. The click after it passes as a left click, so nothing stays
  // armed.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2 posted", "1/0", "2/0"));
}

TEST(TraceClaims, AForcePressWhoseTrackpadGoesIsReleased) {
  const Records records = recordsOf("tests/traces/force-trackpad-removed.jsonl");
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

TEST(TraceClaims, AForceReleaseIsDecidedAtItsPress) {
  // The pointing hand showing by the release changes nothing: no command-release.
  const Records records = recordsOf("tests/traces/force-browser-cursor-changes.jsonl");
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

TEST(TraceClaims, APanReleaseWithThePointerUnreadableFallsAtItsLastPosition) {
  const Records records = recordsOf("tests/traces/pan-release-pointer-unreadable.jsonl");
  // Reads the raw deliveries because the claim concerns coordinates, which clicks() does not show.
  const std::vector<Json> delivered = records.of("deliver");
  ASSERT_FALSE(delivered.empty());
  const Json& last = delivered.back();
  EXPECT_EQ(last["type"], 26);
  EXPECT_EQ(last["x"], 680);
  EXPECT_EQ(last["y"], 400);
}

TEST(TraceClaims, AForcePressEndsWhenABlockedApplicationComesToTheFront) {
  const Records records = recordsOf("tests/traces/force-blocked-app-front.jsonl");
  EXPECT_THAT(records.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
}

TEST(TraceClaims, ArmedStateEndsWithTouchesThatReportNoEnd) {
  for (const char* trace : {"tests/traces/mouse-removed-fingers-resting.jsonl",
                            "tests/traces/fingers-lift-in-blocked-app.jsonl",
                            "tests/traces/fingers-leave-edge-insets.jsonl"}) {
    SCOPED_TRACE(trace);
    // In each trace the touches end without an ended phase. Had the arming survived, the click
    // that follows would come out as 25/2 and 26/2.
    EXPECT_THAT(recordsOf(trace).clicks(), ElementsAre("1/0", "2/0"));
  }
}

TEST(TraceClaims, APathIndexThatBeginsAnewHasNoHistory) {
  const Records records = recordsOf("tests/traces/large-contact-end-missed.jsonl");
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2"));
}

TEST(TraceClaims, TwoTrackpadsKeepTheirTapsApart) {
  const Records records = recordsOf("tests/traces/second-trackpad-tap.jsonl");
  // Tap touches are counted per trackpad; added up across both, they could pass for one tap and
  // post a click.
  EXPECT_THAT(records.clicks(), IsEmpty());
  EXPECT_THAT(records.notifications("middleClick"), IsEmpty());
}

TEST(TraceClaims, EachOfTwoPressesHeldAtOnceGetsTheReleaseItsOwnPressBecame) {
  const Records records = recordsOf("tests/traces/two-devices-held-at-once.jsonl");
  // The left press and release fall inside the held middle press, so each release must follow the
  // press of its own device. A single flag for the last press would turn the 2/0 into 26/2.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "1/0", "2/0", "26/2"));
}

// A press whose middle release was posted early on the user's behalf: its physical release (and
// its drags) never reach the application as a left release it never pressed.
TEST(TraceClaims, APhysicalReleaseAfterAnEarlyMiddleReleaseIsSwallowed) {
  struct Case {
    const char* trace;
    std::vector<std::string> clicks;
  };
  // Each case ends with 1/0 and 2/0, an ordinary click, to show that swallowing stops with the one
  // physical release. In the first case a 5/0 passes too; it is neither a left drag, type 6, nor a
  // left release, type 2.
  const Case cases[] = {
      {"tests/traces/click-trackpad-removed-button-held.jsonl",
       {"25/2", "26/2 posted", "5/0", "1/0", "2/0"}},
      {"tests/traces/pan-trackpad-removed-button-held.jsonl",
       {"25/2", "26/2 posted", "1/0", "2/0"}},
      {"tests/traces/click-blocked-app-button-held.jsonl", {"25/2", "26/2 posted", "1/0", "2/0"}},
      {"tests/traces/pan-fingers-lift-before-release.jsonl", {"25/2", "26/2 posted", "1/0", "2/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    EXPECT_EQ(recordsOf(c.trace).clicks(), c.clicks);
  }
}

TEST(TraceClaims, APressHeldWhenTheTapStopsIsReleased) {
  // The tap stays until it has swallowed the physical release, then stops.
  const Records records = recordsOf("tests/traces/click-held-system-settings-front.jsonl");
  // If the tap stopped before the physical release arrived, that release would show up as a 2/0
  // right after the posted 26/2.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2 posted", "1/0", "2/0"));
}

TEST(TraceClaims, AFingerLiftedUnseenCountsNoMoreForAForcePress) {
  const Records records = recordsOf("tests/traces/force-finger-lifted-in-blocked-app.jsonl");
  EXPECT_THAT(records.clicks(), IsEmpty());
}

TEST(TraceClaims, ARemovedDeviceReleasesOnlyThePressesItMadeOrArmed) {
  const Records records = recordsOf("tests/traces/device-removed-other-press-held.jsonl");
  // The release is not marked as posted, so the removal of the other device left the held press
  // alone and the hardware release ended it.
  EXPECT_THAT(records.clicks(), ElementsAre("25/2", "26/2"));
}

TEST(TraceClaims, GestureEventsKeepTapsPerDeviceAndEndWithTheirTrackpad) {
  // The click comes at device 7's lift, not at device 8's.
  const Records taps = recordsOf("tests/traces/second-trackpad-tap-gesture-events.jsonl");
  EXPECT_THAT(taps.clicks(), ElementsAre("25/2 posted", "26/2 posted"));
  std::vector<double> pressedAt;
  for (const Records::Item& item : taps.items) {
    if (item.key == "deliver" && item.value["type"] == 25) pressedAt.push_back(item.t);
  }
  // Exact comparison of doubles works here because the trace time and the literal are both read
  // from the same decimal text, 1.2.
  EXPECT_THAT(pressedAt, ElementsAre(1.2));
  EXPECT_THAT(recordsOf("tests/traces/trackpad-removed-gesture-events.jsonl").clicks(),
              ElementsAre("1/0", "2/0"));
}

TEST(TraceClaims, ADeviceRegisteredTwiceHasOneFrameCallback) {
  const Records records = recordsOf("tests/traces/hid-leave-and-return.jsonl");
  // The frame while it was away is not taken; the two after its return once each.
  EXPECT_EQ(records.of("touchEvent").size(), 2u);
}

// The tool's own failures: each is reported, with a status that is not 0.
struct ShellRun {
  // Same meaning as in SimRun. There is no list of output lines, because standard output goes
  // where the redirect sends it and not back to the test.
  int status = -1;
  std::string errors;
};

// tavrin-sim with its standard output sent where `redirect` says ("> /dev/full", ">&-").
ShellRun runSimRedirected(const std::string& arguments, const std::string& redirect) {
  // May reuse the name from runSim, since that function has removed its file by the time it
  // returns.
  const fs::path errors =
      fs::temp_directory_path() / ("tavrin-trace-" + std::to_string(::getpid()) + ".stderr");
  // Runs in the current folder, so paths in the arguments must be absolute and already quoted by
  // the caller. The redirect precedes 2>, so closing standard output does not affect where the
  // messages go.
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
  // runSim splits off the last part of the path, so the program is started in the source folder
  // with "examples" as its trace.
  const SimRun run = runSim("", kSource / "examples");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("cannot read"));
  EXPECT_THAT(run.lines, IsEmpty());
}

TEST(TraceTool, OutputThatCannotBeWrittenIsAFailure) {
  const std::string trace = quoted((kSource / "examples/three-finger-click.jsonl").string());
  // Two ways for output to fail: writes to /dev/full report a full device, while >&- starts the
  // program with standard output closed. The exit status must tell a script that its output is
  // incomplete.
  for (const char* redirect : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(redirect);
    const ShellRun run = runSimRedirected(trace, redirect);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, ::testing::StartsWith("tavrin-sim: "));
    EXPECT_THAT(run.errors, ::testing::HasSubstr("cannot write the output"));
  }
}

TEST(TraceTool, AnUnknownOptionIsNamed) {
  const SimRun run = runSim("--colour", kSource / "examples/three-finger-click.jsonl");
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, ::testing::StartsWith("tavrin-sim: unknown option --colour\n"));
  // No record is printed, so options are checked before the trace starts to run.
  EXPECT_THAT(run.lines, IsEmpty());
}

TEST(TraceTool, ATraceWithoutALineToRunIsAnError) {
  const fs::path trace =
      fs::temp_directory_path() / ("tavrin-empty-" + std::to_string(::getpid()) + ".jsonl");
  for (const char* text : {"", "# only a comment\n\n"}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it. Each round truncates the text of the one before.
    std::ofstream(trace) << text;
    const SimRun run = runSim("", trace);
    EXPECT_EQ(run.status, 2) << text;
    EXPECT_EQ(run.errors, "tavrin-sim: " + trace.filename().string() +
                              ": the trace has no line to run (it is empty or only comments)\n");
    EXPECT_THAT(run.lines, IsEmpty());
  }
  fs::remove(trace);
}

TEST(TraceTool, HelpAndVersionAnswerOnStandardOutput) {
  const fs::path output =
      fs::temp_directory_path() / ("tavrin-help-" + std::to_string(::getpid()) + ".txt");
  // Keeps standard output and drops standard error, the reverse of runSimRedirected, because these
  // answers belong on standard output. The file is overwritten on each call.
  const auto run = [&](const std::string& arguments) {
    const int status = std::system((quoted(TAVRIN_SIM_PATH) + " " + arguments + " >" +
                                    quoted(output.string()) + " 2>/dev/null")
                                       .c_str());
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(output));
  };
  // The expected text is joined from adjacent string literals, so TAVRIN_VERSION has to be defined
  // as a string literal.
  EXPECT_EQ(run("--version"), std::make_pair(0, std::string("tavrin-sim " TAVRIN_VERSION "\n")));
  const auto [helpStatus, help] = run("--help");
  EXPECT_EQ(helpStatus, 0);
  EXPECT_THAT(help, ::testing::StartsWith("usage: tavrin-sim "));
  EXPECT_THAT(help, ::testing::HasSubstr("--launcher"));
  // An option of information among others is no request for it.
  EXPECT_EQ(run("--version extra").first, 1);
  fs::remove(output);
}

// Installed, the program reads the interface resources beside it, never the sources it was built
// from: a copy in an installed tree's bin/ runs an example with menus as the build tree's does,
// and a copy with nothing beside it says what it misses.
TEST(TraceTool, AnInstalledCopyReadsTheResourcesBesideIt) {
  const fs::path root =
      fs::temp_directory_path() / ("tavrin-installed-" + std::to_string(::getpid()));
  fs::create_directories(root / "bin");
  // copy_file carries the file mode over, so the copy can be executed.
  fs::copy_file(TAVRIN_SIM_PATH, root / "bin/tavrin-sim");
  const fs::path trace = kSource / "examples/preferences-four-finger-tap.jsonl";
  // Must run before the resources are copied below; afterwards the program would find them and
  // this failure could not be seen.
  const SimRun alone = runSim("--notifications", trace, root / "bin/tavrin-sim");
  EXPECT_EQ(alone.status, 1);
  EXPECT_THAT(alone.errors,
              ::testing::HasSubstr("tavrin-sim: cannot find the interface resources"));
  // The resources sit at ../lib/tavrin/Tavrin.app/Contents/Resources as seen from bin/, the layout
  // in which the copy finds them.
  fs::create_directories(root / "lib/tavrin/Tavrin.app/Contents");
  fs::copy(kSource / "Tavrin/Resources", root / "lib/tavrin/Tavrin.app/Contents/Resources",
           fs::copy_options::recursive);
  const SimRun installed = runSim("--notifications", trace, root / "bin/tavrin-sim");
  EXPECT_EQ(installed.status, 0) << installed.errors;
  // Same trace, same flags, so the installed copy must print exactly what the build tree's program
  // prints.
  EXPECT_EQ(installed.lines, runSim("--notifications", trace).lines);
  // The checks above are all EXPECT, which carry on after a failure, so the folder is removed in
  // that case too.
  fs::remove_all(root);
}

// A long trace streams: what was printed is not kept, so memory stays flat however many records
// a run prints (200,000 frames with their touch events printed each).
TEST(TraceTool, MemoryStaysFlatWhileStreaming) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Skipping returns from the test at once, so the large trace is not even written.
  GTEST_SKIP() << "a sanitizer's own shadow memory outgrows the bound";
#endif
  const fs::path trace =
      fs::temp_directory_path() / ("tavrin-long-" + std::to_string(::getpid()) + ".jsonl");
  {
    // Declared in its own block so that the file is flushed and closed before the program opens
    // it.
    std::ofstream out(trace);
    out << R"({"t":0,"defaults":{"mouseThreeClick":true}})" << '\n'
        << R"({"t":0,"trusted":true})" << '\n'
        << R"({"t":0,"launch":{}})" << '\n'
        << R"({"t":0.5,"mtDevice":{"id":"0x0400000012345678","family":112,"width":10000,"height":5600}})"
        << '\n'
        << R"({"t":0.5,"hidArrive":{"locationId":305419896,"vendorId":76,"productId":617}})"
        << '\n';
    for (int i = 0; i < 200000; ++i) {
      // x runs from 0.3 to 0.3099 and starts over every 100 frames, so the contacts move from
      // frame to frame yet stay on the pad; the third reaches 0.7099 at most. Times run from 2 to
      // 2001.99, which still fits the six digits a stream prints by default, so no two frames get
      // the same time.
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
  // Reports the largest resident size among the children waited for, a maximum and not a sum. The
  // limit of 64 * 1024 is in kB, thus 64 MB. Runs of earlier tests in the same process count as
  // well, so they must stay below it too.
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kB at most of any run so far";
}

}  // namespace

namespace {

TEST(TraceClaims, AWithdrawnThumbLiftingAloneEndsQuietly) {
  const Records records = recordsOf("tests/traces/thumb-lifts-alone-after-withdrawal.jsonl");
  std::vector<Json> phasesAtTheLift;
  for (const Records::Item& item : records.items) {
    // Takes in everything from 1.4 on, that time included. An empty result means that no touch was
    // reported after the lift, whether no event came or one came without touches.
    if (item.key != "touchEvent" || item.t < 1.4) continue;
    for (const Json& touch : item.value["touches"]) phasesAtTheLift.push_back(touch["phase"]);
  }
  EXPECT_EQ(phasesAtTheLift, std::vector<Json>{});
}

// Every way a gesture can be left: a settings change, a front application with gestures off or
// the system settings, touches cancelled, another device's touches, many devices at once. Each
// ends with balanced buttons and the click that should come.
struct WayOut {
  // The bare name; the loop adds the folder and the extension, unlike in the tables above, which
  // hold whole paths.
  const char* trace;
  std::vector<std::string> clicks;
};

TEST(TraceClaims, EveryWayOutEndsWhatWasArmedWithBalancedButtons) {
  // Nine presses before the first release: buttonFaults() counts up to 9 and back to 0, so the
  // releases balance only if each of the nine presses was remembered.
  std::vector<std::string> nineHeld;
  for (int i = 0; i < 9; ++i) nineHeld.push_back("25/2");
  for (int i = 0; i < 9; ++i) nineHeld.push_back("26/2");
  const std::vector<std::string> tap = {"25/2 posted", "26/2 posted"};
  const std::vector<std::string> leftClickAfterRelease = {"25/2", "26/2 posted", "1/0", "2/0"};
  // An expected list holds exactly what the application sees. An empty one means that no mouse
  // event may be delivered, and an unposted "26/2" that the hardware release itself was changed.
  // The long list for cad-shift-restart-device has three pairs of 25 and 26; its 27/2 events
  // between them do not count in the balance.
  const WayOut cases[] = {
      {"stale-arming-trackpad-gesture-switched", {"1/0", "2/0", "1/0", "2/0"}},
      {"stale-arming-mouse-gesture-switched", {"1/0", "2/0"}},
      {"gesture-off-press-held", leftClickAfterRelease},
      {"modifier-off-press-held", leftClickAfterRelease},
      {"pan-held-gesture-switched", leftClickAfterRelease},
      {"force-held-gesture-switched", {"25/2 posted", "26/2 posted"}},
      {"cad-shift-restart-device",
       {"25/2", "27/2 posted", "26/2 posted", "25/2 posted", "27/2 posted", "26/2 posted",
        "25/2 posted", "27/2 posted", "26/2"}},
      {"mouse-finger-resting-trackpad-click", {"25/2", "26/2"}},
      {"pan-second-trackpad-lifts", {"25/2", "26/2 posted", "1/0", "2/0"}},
      {"cancelled-touches-arm-nothing", {"1/0", "2/0"}},
      {"pan-touches-cancelled", {"25/2", "26/2 posted", "1/0", "2/0"}},
      {"tap-after-cancelled-touches", tap},
      {"tap-interrupted-blocked-app", tap},
      {"tap-interrupted-system-settings", tap},
      {"no-click-sync-pan", {"25/2 posted", "26/2 posted"}},
      {"blocked-app-drag-after-early-release", {"25/2", "26/2 posted"}},
      {"click-held-system-settings-front", leftClickAfterRelease},
      {"nine-devices-held-at-once", nineHeld},
      {"three-lift-beside-sixteen-resting", {}},
      {"force-click-browser-link", {"1/0", "2/0"}},
      {"gesture-trackpad-removed-without-listener", leftClickAfterRelease},
      {"trackpad-gesture-chosen-later-removed", leftClickAfterRelease},
      {"trackpad-arrives-after-start-removed", leftClickAfterRelease},
  };
  for (const WayOut& c : cases) {
    const Records records = recordsOf(std::string("tests/traces/") + c.trace + ".jsonl");
    EXPECT_EQ(records.clicks(), c.clicks) << c.trace;
    // Needed beside the list above, because clicks() does not name the device: a left release from
    // a device that never pressed would look right there and shows up only here.
    EXPECT_EQ(records.buttonFaults(), "") << c.trace;
  }
  // The browser's one left release carries command.
  const Records link = recordsOf("tests/traces/force-click-browser-link.jsonl");
  std::vector<Json> releases;
  for (const Json& event : link.of("deliver")) {
    if (event["type"] == 2) releases.push_back(event["flags"]);
  }
  // One element, compared whole: exactly one left release, with the command flag, 1 << 20 =
  // 1048576, and no other flag set.
  EXPECT_EQ(releases, std::vector<Json>{1048576});
}

}  // namespace
