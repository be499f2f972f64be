/*
 * Exercises serial queues, delayed tasks and the main queue with real threads and short sleeps. A
 * sync call on a serial queue acts as a barrier: when it returns, the tasks queued before it have
 * run, so the test thread can read the plain vectors they filled without a lock.
 */
#include "Platform/linux/system/ThreadDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tavrin::linux_os {
namespace {

using namespace std::chrono_literals;

TEST(ThreadDispatch, SerialQueueRunsTasksInOrderOnItsOwnLabelledThread) {
  ThreadDispatch dispatch;
  auto queue = dispatch.makeSerialQueue("com.example.serial", platform::QueuePriority::standard);
  std::vector<int> order;
  std::optional<std::string> label;
  // Starts as true so that the expectation fails if the closure never writes it.
  bool onMain = true;
  for (int i = 0; i < 100; ++i) queue->async([&order, i] { order.push_back(i); });
  queue->sync([&] {
    label = dispatch.currentQueueLabel();
    onMain = dispatch.isMainThread();
  });
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(label, "com.example.serial");
  EXPECT_FALSE(onMain);
  EXPECT_TRUE(dispatch.isMainThread());
  EXPECT_EQ(dispatch.currentQueueLabel(), std::nullopt);
}

TEST(ThreadDispatch, DelayedTasksRunInDueOrderAndAnInfiniteDelayNever) {
  ThreadDispatch dispatch;
  auto queue = dispatch.makeSerialQueue("delays", platform::QueuePriority::standard);
  std::vector<std::string> order;
  std::atomic<bool> ran{false};
  queue->asyncAfter(std::numeric_limits<double>::infinity(), [&] { ran = true; });
  queue->asyncAfter(0.03, [&] { order.push_back("late"); });
  // A NaN delay counts as no delay: this task is queued after the 0.03 one but is expected first.
  queue->asyncAfter(std::nan(""), [&] { order.push_back("now"); });
  queue->asyncAfter(0.01, [&] { order.push_back("soon"); });
  // Leaves 50 ms beyond the longest finite delay; the sync below then waits out a task still
  // running.
  std::this_thread::sleep_for(80ms);
  queue->sync([] {});
  EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
  EXPECT_FALSE(ran);
}

TEST(ThreadDispatch, MainQueueRunsOnlyWhenTheMainThreadDrivesItAndSyncFromAWorkerWaits) {
  ThreadDispatch dispatch;
  std::atomic<int> wakes{0};
  dispatch.mainQueue().setWakeHandler([&] { ++wakes; });
  auto queue = dispatch.makeSerialQueue("worker", platform::QueuePriority::standard);
  std::atomic<bool> hopDone{false};
  // Needs no atomic, since the main queue runs the closure on this very thread; hopDone is set by
  // the worker.
  bool ranOnMain = false;
  queue->async([&] {
    dispatch.mainQueue().sync([&] { ranOnMain = dispatch.isMainThread(); });
    hopDone = true;
  });
  std::this_thread::sleep_for(20ms);
  // This thread has only slept and not driven its queue, so the worker must still be blocked in
  // sync.
  EXPECT_FALSE(hopDone);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!hopDone && std::chrono::steady_clock::now() < deadline) dispatch.mainQueue().runFor(5ms);
  EXPECT_TRUE(hopDone);
  EXPECT_TRUE(ranOnMain);
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace tavrin::linux_os
