/*
 * Checks where a console destination sends a finished line and what that line looks like there.
 * Three of the tests attach a destination to Logging, log through it, let the simulated machine
 * run and then read its recorder or console; the last calls formatLine directly. Options such as
 * the format and the routing flags are set before the message is logged. The call to runFor(0) has
 * to come before the results are read, because it gives queued delivery its turn without moving
 * the clock.
 */
#include "Logging/ConsoleDestination.h"

#include <gtest/gtest.h>

#include "Logging/Logging.h"
#include "tests/logging/InstalledMachine.h"

namespace tavrin {
namespace {

using sim::InstalledMachine;
using sim::Json;

// Keeps only the text of each record, in recorded order; the level test reads the records itself
// because it needs the type too.
std::vector<std::string> syslogTexts(sim::SimMachine& machine) {
  std::vector<std::string> texts;
  for (const Json& record : machine.recorder().valuesOf("syslog")) {
    texts.push_back(record["text"].get<std::string>());
  }
  return texts;
}

TEST(ConsoleDestination, UnifiedLogWinsOverConsoleLineWhichWinsOverStandardOutput) {
  struct Case {
    bool useMacConsole;
    bool useNSLog;
    std::size_t syslog;
    std::size_t console;
    std::size_t standardOutput;
  };
  // Each row expects exactly one line in one place. With both flags on, only the unified log gets
  // it, so a message is not written twice.
  const Case cases[] = {
      {true, true, 1, 0, 0},
      {true, false, 1, 0, 0},
      {false, true, 0, 1, 0},
      {false, false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // A new machine for each row, so the counts do not include lines from the row before.
    InstalledMachine installed;
    auto destination = std::make_shared<ConsoleDestination>();
    destination->format = "$M";
    destination->useMacConsole = c.useMacConsole;
    destination->useNSLog = c.useNSLog;
    Logging::attachDestination(destination);
    Logging::info([] { return std::string("routed"); }, "f", "g", 1);
    installed.machine.runFor(0);
    sim::SimConsole& console = installed.machine.simConsole();
    EXPECT_EQ(syslogTexts(installed.machine).size(), c.syslog);
    EXPECT_EQ(console.consoleLines.size(), c.console);
    EXPECT_EQ(console.standardOutput.size(), c.standardOutput);
    // These two outputs carry the bare message. Unified log text also starts with the bundle
    // prefix, so here only its count is checked.
    for (const std::string& line : console.consoleLines) EXPECT_EQ(line, "routed");
    for (const std::string& line : console.standardOutput) EXPECT_EQ(line, "routed");
  }
}

TEST(ConsoleDestination, LevelsMapToUnifiedLogTypes) {
  InstalledMachine installed;
  auto destination = std::make_shared<ConsoleDestination>();
  destination->useMacConsole = true;
  // Without $M the text is just the level word after the prefix, and the empty messages below
  // still produce a line.
  destination->format = "$L";
  Logging::attachDestination(destination);
  for (const Level level :
       {Level::verbose, Level::debug, Level::info, Level::warning, Level::error}) {
    Logging::dispatchMessage(
        level, [] { return std::string(); }, "f", "g", 1, std::nullopt);
  }
  installed.machine.runFor(0);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Json& record : installed.machine.recorder().valuesOf("syslog")) {
    entries.emplace_back(record["level"].get<std::string>(), record["text"].get<std::string>());
  }
  using Entry = std::pair<std::string, std::string>;
  // Five levels share three types: verbose and debug become debug, info and warning become info,
  // and error stays error. The comparison also fixes the order, which is the order of logging.
  EXPECT_EQ(entries, (std::vector<Entry>{{"debug", "com-brackwell-Tavrin VERBOSE"},
                                         {"debug", "com-brackwell-Tavrin DEBUG"},
                                         {"info", "com-brackwell-Tavrin INFO"},
                                         {"info", "com-brackwell-Tavrin WARNING"},
                                         {"error", "com-brackwell-Tavrin ERROR"}}));
}

TEST(ConsoleDestination, BundleIdSetsTheUnifiedLogPrefix) {
  sim::SimMachineConfig config;
  config.bundleIdentifier = "com.brackwell.TavrinLauncher";
  InstalledMachine installed(config);
  auto destination = std::make_shared<ConsoleDestination>();
  // The prefix starts from the machine's bundle identifier, with dots turned into hyphens and a
  // space at the end to part it from the line.
  EXPECT_EQ(destination->loggableBundleId(), "com-brackwell-TavrinLauncher ");
  destination->useMacConsole = true;
  // Changing the identifier later rebuilds the prefix, while bundleId() still returns the dotted
  // form.
  destination->setBundleId("com.brackwell.Tavrin");
  EXPECT_EQ(destination->bundleId(), "com.brackwell.Tavrin");
  EXPECT_EQ(destination->loggableBundleId(), "com-brackwell-Tavrin ");
  Logging::attachDestination(destination);
  installed.machine.runUntil(sim::kTwelveThirtyFour);
  Logging::info([] { return std::string("Launching Tavrin"); },
                "/src/TavrinLauncher/AppDelegate.swift", "launch()", 12);
  installed.machine.runFor(0);
  // The prefix comes before the whole formatted line, time included. It follows the identifier set
  // above, not the launcher's source path.
  EXPECT_EQ(syslogTexts(installed.machine),
            (std::vector<std::string>{
                "com-brackwell-Tavrin 12:34:56.789 \U0001F7E6 INFO AppDelegate.launch():12 - "
                "Launching Tavrin"}));
}

TEST(ConsoleDestination, LevelMarksAreColouredSquaresWithASpace) {
  InstalledMachine installed;
  ConsoleDestination destination;
  // The format has no space between $C and $L, so the space after each square comes from the
  // level's mark.
  const std::pair<Level, std::string> marks[] = {
      {Level::verbose, "\U0001F7EA VERBOSE"}, {Level::debug, "\U0001F7E9 DEBUG"},
      {Level::info, "\U0001F7E6 INFO"},       {Level::warning, "\U0001F7E8 WARNING"},
      {Level::error, "\U0001F7E5 ERROR"},
  };
  for (const auto& [level, expected] : marks) {
    EXPECT_EQ(destination.formatLine("$C$L$c", level, "", "", "", "", 0, std::nullopt), expected);
  }
  // $C writes the escape text and then the mark, and $c writes the reset text, so the two enclose
  // the mark and the level word.
  destination.escape = "<";
  destination.reset = ">";
  EXPECT_EQ(destination.formatLine("$C$L$c", Level::info, "", "", "", "", 0, std::nullopt),
            "<\U0001F7E6 INFO>");
}

}  // namespace
}  // namespace tavrin
