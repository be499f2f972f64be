/*
 * Exercises the path of a log line from the call to the destinations: who accepts it, when its
 * text callback runs, on which queue it is formatted, and how function, thread and context appear
 * in it. A typical test installs a simulated machine, attaches destinations, logs, and calls
 * runFor(0) to carry out the queued deliveries before it looks at the results. Console
 * destinations show the finished text, while RecordingDestination shows the arguments of deliver.
 * The attached destinations are state shared through the logger, so each InstalledMachine detaches
 * them when it goes.
 */
#include "Logging/Logging.h"

#include <gtest/gtest.h>

#include "Logging/ConsoleDestination.h"
#include "tests/logging/InstalledMachine.h"

namespace tavrin {
namespace {

using sim::InstalledMachine;

// Writes "$M"-style lines to standard output of the simulated machine.
std::shared_ptr<ConsoleDestination> console(std::string format = "$M",
                                            Level minLevel = Level::verbose) {
  auto destination = std::make_shared<ConsoleDestination>();
  destination->format = std::move(format);
  destination->minLevel = minLevel;
  return destination;
}

// Notes on which queue it formats and what it was handed.
class RecordingDestination : public BaseDestination {
 public:
  // Takes its notes first and then leaves the formatting to the base class, so the line itself
  // comes out unchanged.
  std::optional<std::string> deliver(Level level, const std::string& message,
                                     const std::string& thread, const std::string& file,
                                     const std::string& function, int line,
                                     const std::optional<std::string>& context) override {
    runningOn = platform().dispatch().currentQueueLabel();
    functions.push_back(function);
    return BaseDestination::deliver(level, message, thread, file, function, line, context);
  }
  std::optional<std::string> runningOn;
  std::vector<std::string> functions;
};

void logInfo(const std::string& text, std::string_view function = "run()") {
  Logging::info([text] { return text; }, "/src/File.swift", function, 1);
}

TEST(Logging, CallbackEvaluatedOnceForTwoAcceptingDestinationsAndSkippedForOthers) {
  InstalledMachine installed;
  Logging::attachDestination(console());
  Logging::attachDestination(console());
  // Its minimum is error, so it refuses the info line and must add neither output nor a further
  // evaluation.
  Logging::attachDestination(console("$M", Level::error));
  int calls = 0;
  Logging::info(
      [&] {
        ++calls;
        return std::string("hello");
      },
      "/src/File.swift", "run()", 1);
  installed.machine.runFor(0);
  // One evaluation serves both accepting destinations, so a callback that is costly or has side
  // effects isn't repeated for each of them.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(installed.machine.simConsole().standardOutput,
            (std::vector<std::string>{"hello", "hello"}));
}

TEST(Logging, CallbackNeverEvaluatedWhenNoDestinationAccepts) {
  struct Case {
    Level minLevel;
    Level level;
    bool accepted;
  };
  // The minimum level is inclusive: with a minimum of warning, info is refused but warning itself
  // is accepted.
  const Case cases[] = {
      {Level::warning, Level::debug, false},  {Level::warning, Level::info, false},
      {Level::warning, Level::warning, true}, {Level::warning, Level::error, true},
      {Level::verbose, Level::verbose, true},
  };
  for (const Case& c : cases) {
    // A new machine for each case also detaches the previous case's console, which could otherwise
    // accept the line and run the callback.
    InstalledMachine installed;
    Logging::attachDestination(console("$M", c.minLevel));
    bool called = false;
    Logging::dispatchMessage(
        c.level,
        [&] {
          called = true;
          return std::string("m");
        },
        "f", "g", 1, std::nullopt);
    installed.machine.runFor(0);
    EXPECT_EQ(called, c.accepted) << levelValue(c.level);
    EXPECT_EQ(installed.machine.simConsole().standardOutput.size(), c.accepted ? 1u : 0u);
  }
}

TEST(Logging, AttachingTheSameObjectTwiceKeepsItOnce) {
  InstalledMachine installed;
  const auto destination = console();
  // Identity decides, not type or settings. The repeated attach returns false and adds nothing,
  // while a second console with equal settings is accepted, so one line is printed twice rather
  // than three times.
  EXPECT_TRUE(Logging::attachDestination(destination));
  EXPECT_FALSE(Logging::attachDestination(destination));
  EXPECT_TRUE(Logging::attachDestination(console()));  // same kind, other object
  logInfo("once");
  installed.machine.runFor(0);
  EXPECT_EQ(installed.machine.simConsole().standardOutput,
            (std::vector<std::string>{"once", "once"}));
}

TEST(Logging, OperationNamesAreShortenedToTheirBaseName) {
  InstalledMachine installed;
  const auto destination = std::make_shared<RecordingDestination>();
  Logging::attachDestination(destination);
  // Whatever stands between the parentheses is removed, so "selectGesture(_:notify:)" becomes
  // "selectGesture()". A bare "refresh" gains an empty pair, so all names reach the destination in
  // one form.
  for (const char* name : {"selectGesture(_:notify:)", "refresh", "initializeLogging()",
                           "setLaunchOnLogin(enabled:)"}) {
    logInfo("m", name);
  }
  installed.machine.runFor(0);
  EXPECT_EQ(destination->functions,
            (std::vector<std::string>{"selectGesture()", "refresh()", "initializeLogging()",
                                      "setLaunchOnLogin()"}));
}

TEST(Logging, AsynchronousDeliveryFormatsOnTheDestinationQueueLater) {
  InstalledMachine installed;
  const auto destination = std::make_shared<RecordingDestination>();
  Logging::attachDestination(destination);
  const auto out = console();
  Logging::attachDestination(out);
  logInfo("later");
  // At this point the line is only queued: nothing has been formatted or printed until the machine
  // runs.
  EXPECT_TRUE(destination->functions.empty());
  EXPECT_TRUE(installed.machine.simConsole().standardOutput.empty());
  installed.machine.runFor(0);
  EXPECT_EQ(destination->runningOn, destination->queue().label());
  EXPECT_EQ(installed.machine.simConsole().standardOutput, (std::vector<std::string>{"later"}));
}

TEST(Logging, SynchronousDeliveryIsDoneWhenTheCallReturns) {
  InstalledMachine installed;
  const auto destination = std::make_shared<RecordingDestination>();
  // With this switched off no runFor is needed, yet the line is still formatted under the label of
  // the destination's own queue.
  destination->asynchronously = false;
  Logging::attachDestination(destination);
  logInfo("now");
  EXPECT_EQ(destination->functions.size(), 1u);
  EXPECT_EQ(destination->runningOn, destination->queue().label());
}

TEST(Logging, ThreadLabelNamesTheCallingQueueOrThread) {
  InstalledMachine installed;
  sim::SimMachine& machine = installed.machine;
  Logging::attachDestination(console("[$T] $M"));
  // The main queue has an empty label in the output, hence "[]".
  logInfo("main");
  auto work =
      machine.dispatch().makeSerialQueue("com.example.work", platform::QueuePriority::utility);
  work->async([] { logInfo("queue"); });
  // The byte FF never occurs in valid UTF-8. Such a label isn't used as a queue name; the line
  // falls back to the "<Thread: ...>" form with the raw byte kept.
  auto unreadable = machine.dispatch().makeSerialQueue("bad\xFF", platform::QueuePriority::utility);
  unreadable->async([] { logInfo("unreadable"); });
  // Finishes the two queues before the thread starts, which fixes the thread's line as the last
  // one.
  machine.runFor(0);
  machine.scheduler().runIn(machine.simDispatch().makeThread("framework"),
                            [] { logInfo("thread"); });
  machine.runFor(0);
  EXPECT_EQ(
      machine.simConsole().standardOutput,
      (std::vector<std::string>{"[] main", "[com.example.work] queue",
                                "[<Thread: bad\xFF>] unreadable", "[<Thread: framework>] thread"}));
}

TEST(Logging, ContextIsWrittenTrimmedForTokenX) {
  InstalledMachine installed;
  // The brackets make leftover whitespace visible: "\t ctx \n" must give "[ctx]". A line without
  // any context leaves the token empty, as "[]", instead of printing a placeholder.
  Logging::attachDestination(console("$M [$X]"));
  Logging::warning([] { return std::string("m"); }, "f", "g", 1, std::string("\t ctx \n"));
  Logging::warning([] { return std::string("n"); }, "f", "g", 1);
  installed.machine.runFor(0);
  EXPECT_EQ(installed.machine.simConsole().standardOutput,
            (std::vector<std::string>{"m [ctx]", "n []"}));
}

// Returns the line number of the macro call, found as one less than that of the return statement,
// so the two statements must stay on adjacent lines. The function's name is part of the expected
// text as well.
int initializeLogging() {
  TAVRIN_LOG_INFO("build " + std::to_string(57));
  return __LINE__ - 1;
}

TEST(Logging, MacroPassesTheCallersFileOperationAndLine) {
  InstalledMachine installed;
  // The expected text shows the tokens in turn: $L is INFO, $N the file name without folder or
  // extension, $F the function and $l the line.
  Logging::attachDestination(console("$L $N.$F:$l - $M"));
  const int line = initializeLogging();
  installed.machine.runFor(0);
  EXPECT_EQ(installed.machine.simConsole().standardOutput,
            (std::vector<std::string>{
                "INFO LoggingTest.initializeLogging():" + std::to_string(line) + " - build 57"}));
}

TEST(Logging, ApplicationSupportDirectoryComesFromThePlatform) {
  {
    // The block uninstalls and destroys this machine before the second one is installed.
    InstalledMachine installed;
    EXPECT_EQ(Logging::applicationSupportDirectory(), "/home/user/Library/Application Support");
  }
  sim::SimMachineConfig config;
  // A platform that has no support directory must come through as nullopt, not as an empty or
  // invented path.
  config.supportDir.reset();
  InstalledMachine installed(config);
  EXPECT_EQ(Logging::applicationSupportDirectory(), std::nullopt);
}

}  // namespace
}  // namespace tavrin
