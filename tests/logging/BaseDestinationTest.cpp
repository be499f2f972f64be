/*
 * Pins down how a log destination turns a format string and a message into one line, and what a
 * new destination holds by default. Most format checks call formatLine with every value passed in;
 * deliver is used to see the default format at work. Tests that build a destination first install
 * a simulated machine, whose clock supplies the time, so they move that clock before formatting or
 * before construction, depending on which moment matters. The last test covers the mapping between
 * levels and integers.
 */
#include "Logging/BaseDestination.h"

#include <gtest/gtest.h>

#include <regex>

#include "Logging/ConsoleDestination.h"
#include "Logging/FileDestination.h"
#include "tests/logging/InstalledMachine.h"

namespace tavrin {
namespace {

using sim::InstalledMachine;
using sim::kTwelveThirtyFour;

// Rows fill these fields by position, so their order matters. The defaults let a row stop after
// the expected text, but one that sets the level must spell out everything before it.
struct FormatCase {
  const char* name = "";
  std::string format = "";
  std::string expected = "";
  std::string message = "msg";
  std::string thread = "";
  std::string file = "/src/Tavrin/AppDelegate.swift";
  std::optional<std::string> context = std::nullopt;
  Level level = Level::info;
};

TEST(BaseDestinationFormat, FormatLanguage) {
  InstalledMachine installed;
  // A piece starts at a dollar sign: an optional width, one token letter, then text copied as it
  // stands. In "$-10L|" INFO gets six spaces after it, then the bar. The bar is needed because
  // white space at the end of the finished line is removed, as "$-10L" alone shows; leading space
  // stays. Width counts characters, not bytes: "né" is three bytes but two characters, so width 6
  // adds four spaces. Context is trimmed before control characters are escaped, or its outer line
  // breaks would show up as escapes.
  const FormatCase cases[] = {
      {"negative width pads after", "$-10L|", "INFO      |"},
      {"positive width pads before", "$10L|", "      INFO|"},
      {"short width cuts nothing", "$2L|", "INFO|"},
      {"trailing padding is trimmed", "$-10L", "INFO"},
      {"unknown token copied", "$Q:", "Q:"},
      {"unknown token between texts", "a$Q:b", "aQ:b"},
      {"dash without digits is the token", "$-Q", "-Q"},
      {"width without token kept", "x$10", "x10"},
      {"empty pieces skipped", "$$M$", "msg"},
      {"text before the first dollar", "<$M>", "<msg>"},
      {"main thread label empty", "[$T]", "[]"},
      {"empty label padded", "[$3T]", "[   ]"},
      {"queue label", "[$T]", "[work]", "msg", "work"},
      {"two extensions", "$N|$n", "App|App.Delegate.swift", "msg", "",
       "/src/Tavrin/App.Delegate.swift"},
      {"path without slash", "$N|$n", "Plain|Plain.cpp", "msg", "", "Plain.cpp"},
      {"path ending in slash", "[$N|$n]", "[|]", "msg", "", "/src/dir/"},
      {"padded file name", "[$-6N]", "[Plain ]", "msg", "", "Plain.cpp"},
      {"width counts characters", "$-6M|", "n\xC3\xA9    |", "n\xC3\xA9"},
      {"context trimmed", "[$X]", "[ctx value]", "msg", "", "f", std::string(" \n ctx value\t\n")},
      {"no context", "[$X]", "[]"},
      {"a line break in a value cannot forge a line", "$M", "relaunch\\n12:00:00.000 ERROR x",
       "relaunch\n12:00:00.000 ERROR x"},
      {"other control characters are escaped too", "$M|$X", "a\\tb\\r\\u001b[0m|c\\u0007d",
       "a\tb\r\x1b[0m", "", "f", std::string("c\ad")},
      {"empty marks", "$C$L$c", "INFO"},
      {"d and z write their tails", "$d one$z two", " one two"},
      {"line number padded", "$4l|", " 100|"},
      {"trailing white space and breaks removed", "$M \t\n", "msg"},
      {"level word per level", "$L", "WARNING", "msg", "", "f", std::nullopt, Level::warning},
      {"verbose", "$L", "VERBOSE", "msg", "", "f", std::nullopt, Level::verbose},
      {"error", "$L", "ERROR", "msg", "", "f", std::nullopt, Level::error},
  };
  // One destination can serve all rows because none uses $Z, the token that changes the
  // destination for later calls.
  BaseDestination destination;
  for (const FormatCase& c : cases) {
    EXPECT_EQ(destination.formatLine(c.format, c.level, c.message, c.thread, c.file, "run()", 100,
                                     c.context),
              c.expected)
        << c.name;
  }
}

TEST(BaseDestinationFormat, DefaultFormatWritesTimeLevelFileOperationLineAndMessage) {
  InstalledMachine installed;
  BaseDestination destination;
  installed.machine.runUntil(kTwelveThirtyFour);
  const auto line = [&](const std::string& message) {
    return destination.deliver(Level::info, message, "", "/Users/dev/Tavrin/AppDelegate.swift",
                               "initializeLogging()", 100, std::nullopt);
  };
  EXPECT_EQ(line("build 57"), "12:34:56.789 INFO AppDelegate.initializeLogging():100 - build 57");
  // The format ends in "- $M", so an empty message leaves a space at the end, which is trimmed
  // away.
  EXPECT_EQ(line(""), "12:34:56.789 INFO AppDelegate.initializeLogging():100 -");
}

TEST(BaseDestinationFormat, DatePatternsAre24HourZeroPaddedInTheUserTimeZone) {
  struct Case {
    std::string zone;
    double atSeconds;
    std::string format;
    std::string expected;
  };
  // Simulated time starts at midnight UTC on 1 January 2026, so 3661.005 seconds is one hour, one
  // minute and 1.005 seconds later. Berlin is an hour ahead in winter. In the last row the five
  // characters of 00:00 get nine spaces to reach width 14.
  const Case cases[] = {
      {"UTC", 3661.005, "$DHH:mm:ss.SSS", "01:01:01.005"},
      {"UTC", 50000.0, "$Dyyyy-MM-dd HH:mm", "2026-01-01 13:53"},
      {"Europe/Berlin", kTwelveThirtyFour, "$DHH:mm:ss.SSS", "13:34:56.789"},
      {"UTC", 0, "[$14DHH:mm$d]", "[         00:00]"},
  };
  for (const Case& c : cases) {
    // The zone is part of the machine's configuration, so each case needs a machine of its own.
    sim::SimMachineConfig config;
    config.timeZone = c.zone;
    InstalledMachine installed(config);
    BaseDestination destination;
    installed.machine.runUntil(c.atSeconds);
    EXPECT_EQ(destination.formatLine(c.format, Level::info, "", "", "", "", 0, std::nullopt),
              c.expected)
        << c.format << " in " << c.zone;
  }
}

TEST(BaseDestinationFormat, TokenZSwitchesThisDestinationToUtcForGood) {
  sim::SimMachineConfig config;
  config.timeZone = "Europe/Berlin";
  InstalledMachine installed(config);
  BaseDestination destination;
  BaseDestination other;
  installed.machine.runUntil(kTwelveThirtyFour);
  const auto format = [](BaseDestination& d, const std::string& f) {
    return d.formatLine(f, Level::info, "", "", "", "", 0, std::nullopt);
  };
  // Pieces are handled from left to right: the first $D still gives Berlin time, $Z switches to
  // UTC, and the $D after it stays there. The next check depends on this call having run first,
  // since the switch is kept in the destination between calls.
  EXPECT_EQ(format(destination, "$DHH:mm$d|$ZHH:mm$z|$DHH:mm"), "13:34|12:34|12:34");
  EXPECT_EQ(format(destination, "$DHH:mm"), "12:34");
  // Built before the switch and still on Berlin time, so the change is not shared.
  EXPECT_EQ(format(other, "$DHH:mm"), "13:34");
}

TEST(BaseDestinationFormat, TokenUWritesTheTimeSinceCreation) {
  struct Case {
    double elapsed;
    std::string format;
    std::string expected;
  };
  // Hours do not wrap at a day: 90061.007 seconds is 25 hours, one minute and 1.007 seconds. The
  // last row pads twelve characters to 14.
  const Case cases[] = {
      {0, "$U", "00:00:00.000"},
      {3723.456, "$U", "01:02:03.456"},
      {90061.007, "$U", "25:01:01.007"},
      {59.999, "[$14U]", "[  00:00:59.999]"},
  };
  for (const Case& c : cases) {
    InstalledMachine installed;
    // Moves the clock before construction, so that time since creation differs from time since the
    // machine started; counting from the start would give 00:00:10.000 in the first row.
    installed.machine.runUntil(10);
    BaseDestination destination;
    installed.machine.runFor(c.elapsed);
    EXPECT_EQ(destination.formatLine(c.format, Level::info, "", "", "", "", 0, std::nullopt),
              c.expected)
        << c.elapsed;
  }
}

TEST(BaseDestination, FieldsAtCreation) {
  InstalledMachine installed;
  // Gives startDate an offset of five seconds, which tells the moment of construction from the
  // boot time.
  installed.machine.runUntil(5);
  BaseDestination destination;
  BaseDestination other;
  EXPECT_EQ(destination.format, "$DHH:mm:ss.SSS$d $C$L$c $N.$F:$l - $M");
  EXPECT_TRUE(destination.asynchronously);
  EXPECT_EQ(destination.minLevel, Level::verbose);
  EXPECT_EQ(destination.levelColor.at(Level::error), "");
  EXPECT_EQ(destination.reset, "");
  EXPECT_EQ(destination.escape, "");
  EXPECT_DOUBLE_EQ(destination.startDate, sim::SimClock::kBootWallSeconds + 5);
  // The label ends in a UUID in upper case, which gives two destinations different queue labels.
  const std::regex label(
      "Logging-queue-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match(destination.queue().label(), label)) << destination.queue().label();
  EXPECT_NE(destination.queue().label(), other.queue().label());
}

TEST(BaseDestination, HashValuePerKind) {
  InstalledMachine installed;
  EXPECT_EQ(BaseDestination().hashValue(), 0u);
  EXPECT_EQ(ConsoleDestination().hashValue(), 1u);
  EXPECT_EQ(FileDestination("/tmp/x.log").hashValue(), 2u);
}

TEST(Level, FromIntegerValue) {
  // The valid range is 0 to 4, so these two values lie just outside it on either side.
  EXPECT_EQ(levelFromValue(-1), std::nullopt);
  EXPECT_EQ(levelFromValue(5), std::nullopt);
  // The position in this array is the expected integer, so the order must stay from verbose to
  // error. The loop checks both directions of the mapping.
  const Level levels[] = {Level::verbose, Level::debug, Level::info, Level::warning, Level::error};
  for (int value = 0; value < 5; ++value) {
    EXPECT_EQ(levelFromValue(value), levels[value]);
    EXPECT_EQ(levelValue(levels[value]), value);
  }
  EXPECT_LT(Level::debug, Level::info);
}

}  // namespace
}  // namespace tavrin
