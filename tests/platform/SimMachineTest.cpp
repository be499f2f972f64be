/*
 * Runs a simulated machine in virtual time. Tests queue tasks with a delay, then move the clock
 * with runUntil or runFor, or call sync, and the tasks that are due run inside that call. Tasks
 * leave their traces in local vectors or in the machine's recorder, which the test compares
 * afterwards. Nothing here waits for real time, so the expected order and times are exact.
 */
#include "Platform/sim/SimMachine.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavrin::sim {
namespace {

TEST(SimScheduler, RunsDueTasksInDueOrderFifoOnTiesWithTheClockAtEachDueTime) {
  SimMachine machine;
  std::vector<std::string> order;
  platform::DispatchQueue& main = machine.dispatch().mainQueue();
  // Queued first but due last of the three that run, so queueing order alone cannot give the
  // expected result. The text also shows that the clock stands at 0.3 inside the task, not at the
  // 0.5 the run is heading for.
  main.asyncAfter(
      0.3, [&] { order.push_back("b@" + std::to_string(machine.clock().monotonicSeconds())); });
  main.asyncAfter(0.1, [&] { order.push_back("a1"); });
  main.asyncAfter(0.1, [&] { order.push_back("a2"); });
  main.asyncAfter(1.0, [&] { order.push_back("late"); });
  machine.runUntil(0.5);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b@0.300000"}));
  EXPECT_DOUBLE_EQ(machine.clock().monotonicSeconds(), 0.5);
}

// 9.3e9 s is more nanoseconds than 64 bits hold: such a delay waits for the end of representable
// time instead of wrapping round to "at once".
TEST(SimScheduler, ADelayTooLongForTheClockWaitsForTheEndOfTimeInsteadOfRunningAtOnce) {
  SimMachine machine;
  // A start at 5 s makes the current time non-zero, so adding it to an already saturated delay
  // would overflow unless the sum saturates too.
  machine.runUntil(5);
  std::vector<std::string> ran;
  platform::DispatchQueue& main = machine.dispatch().mainQueue();
  main.asyncAfter(9.3e9, [&] { ran.push_back("too long"); });
  main.asyncAfter(1e300, [&] { ran.push_back("far too long"); });
  // 9e9 s is 9e18 ns, just under the 64-bit limit of about 9.22e18, so this task keeps a real due
  // time of 9,000,000,005 s.
  main.asyncAfter(9e9, [&] { ran.push_back("nine billion"); });
  // Not-a-number converts to a delay of 0, and a negative delay counts as due now as well, so
  // these two run in queueing order.
  main.asyncAfter(std::numeric_limits<double>::quiet_NaN(), [&] { ran.push_back("nan"); });
  main.asyncAfter(-1, [&] { ran.push_back("negative"); });
  machine.runFor(1e9);
  EXPECT_EQ(ran, (std::vector<std::string>{"nan", "negative"}));
  machine.runFor(1e10);  // the clock saturates at its end
  // Both overlong delays share the last representable instant, so the tie is settled first in,
  // first out.
  EXPECT_EQ(ran, (std::vector<std::string>{"nan", "negative", "nine billion", "too long",
                                           "far too long"}));
  EXPECT_EQ(machine.scheduler().now(), kNanosMax);
}

TEST(SimScheduler, SecondsBeyondTheClockSaturate) {
  EXPECT_EQ(secondsToNanos(9.3e9), kNanosMax);
  EXPECT_EQ(secondsToNanos(-9.3e9), std::numeric_limits<Nanos>::min());
  EXPECT_EQ(secondsToNanos(std::numeric_limits<double>::infinity()), kNanosMax);
  EXPECT_EQ(secondsToNanos(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(secondsToNanos(1.5), 1500000000);
  EXPECT_EQ(saturatingAdd(kNanosMax - 1, 5), kNanosMax);
  EXPECT_EQ(saturatingAdd(std::numeric_limits<Nanos>::min() + 1, -5),
            std::numeric_limits<Nanos>::min());
}

TEST(SimDispatch, QueuesCarryTheirLabelsAndSyncHopsIntoTheTargetContext) {
  SimMachine machine;
  platform::Dispatch& dispatch = machine.dispatch();
  auto queue = dispatch.makeSerialQueue("com.example.work", platform::QueuePriority::utility);
  std::optional<std::string> labelInside;
  bool mainFromSync = false;
  queue->async([&] {
    labelInside = dispatch.currentQueueLabel();
    dispatch.mainQueue().sync([&] { mainFromSync = dispatch.isMainThread(); });
  });
  EXPECT_TRUE(dispatch.isMainThread());
  // Advancing by zero runs what is already due without moving the clock. Until then the queued
  // block has not started.
  machine.runFor(0);
  EXPECT_EQ(labelInside, "com.example.work");
  EXPECT_TRUE(mainFromSync);
  SimContext& frameThread = machine.simDispatch().makeThread("framework");
  // A thread that belongs to no queue has no label and is not the main thread.
  machine.scheduler().runIn(frameThread, [&] {
    EXPECT_EQ(dispatch.currentQueueLabel(), std::nullopt);
    EXPECT_FALSE(dispatch.isMainThread());
  });
}

TEST(SimDispatch, ASyncTaskWaitsForTheTasksQueuedBeforeIt) {
  SimMachine machine;
  auto queue = machine.dispatch().makeSerialQueue("serial", platform::QueuePriority::standard);
  std::vector<std::string> order;
  queue->async([&] { order.push_back("first"); });
  machine.dispatch().mainQueue().async([&] { order.push_back("main"); });
  queue->asyncAfter(1.0, [&] { order.push_back("later"); });
  // The sync call first runs what is due on its own queue. It leaves "main" waiting although that
  // was queued earlier, because that task is on another queue, and "later" because the clock has
  // not reached 1 s.
  queue->sync([&] { order.push_back("sync"); });
  EXPECT_EQ(order, (std::vector<std::string>{"first", "sync"}));
  machine.runFor(2);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "sync", "main", "later"}));
}

TEST(SimRecorder, PrintsTimeFirstAndIntegralNumbersWithoutFraction) {
  SimMachine machine;
  machine.runUntil(1.1);
  Json value;
  value["x"] = jsonNumber(640.0);
  value["y"] = jsonNumber(0.25);
  machine.recorder().emit("deliver", value);
  EXPECT_EQ(SimRecorder::line(machine.recorder().records().back()),
            R"({"t":1.1,"deliver":{"x":640,"y":0.25}})");
}

TEST(SimFileSystem, AppendsPrintLogRecordsAndAFileParentBlocksFolders) {
  SimMachine machine;
  SimFileSystem& files = machine.simFiles();
  ASSERT_TRUE(files.createDirectory("/a/b", true));
  ASSERT_TRUE(files.createEmptyFile("/a/b/x.log"));
  // One append that holds two complete lines gives two log records.
  files.openForWriting("/a/b/x.log")->appendAtEnd("one\ntwo\n");
  EXPECT_EQ(files.contents("/a/b/x.log"), "one\ntwo\n");
  EXPECT_EQ(machine.recorder().valuesOf("log").size(), 2u);
  // A plain file now stands where a folder would be needed, so each attempt below it reports
  // failure by false or a null handle.
  files.putFile("/plain", "");
  EXPECT_FALSE(files.createDirectory("/plain/sub", true));
  EXPECT_FALSE(files.createEmptyFile("/plain/sub/f"));
  EXPECT_EQ(files.openForWriting("/plain/sub/f"), nullptr);
}

}  // namespace
}  // namespace tavrin::sim
