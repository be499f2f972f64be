/*
 * Posts work to the dispatch's main queue and lets the Qt event loop run it through the driver.
 * The queue wakes the driver when work arrives; the driver runs what is due and keeps a timer for
 * the next due time. Each wait therefore has to spin the event loop, since blocking the GUI thread
 * would stop the queue.
 */
#include "Platform/qt/QtMainQueueDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/linux/system/ThreadDispatch.h"

namespace tavrin::qt_ui {
namespace {

using Clock = std::chrono::steady_clock;

class QtMainQueueDriverTest : public ::testing::Test {
 protected:
  linux_os::ThreadDispatch dispatch;  // made on the GUI thread: its main thread
  // The callbacks use `dispatch`, so it must stay declared before the driver, which is then
  // destroyed first.
  QtMainQueueDriver driver{QtMainQueueDriver::Queue{
      [this](std::function<void()> wake) { dispatch.mainQueue().setWakeHandler(std::move(wake)); },
      [this] { dispatch.mainQueue().runDue(); },
      [this] { return dispatch.mainQueue().nextDue(); }}};
};

TEST_F(QtMainQueueDriverTest, WorkFromAWorkerThreadRunsOnTheGuiThread) {
  std::atomic<int> ran{0};
  std::atomic<bool> onGuiThread{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      dispatch.mainQueue().async([&] {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread() &&
                      dispatch.isMainThread();
        ++ran;
      });
    }
  });
  // The GUI thread is blocked here, so tasks gather in the queue until the wait below spins the
  // loop.
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 100; }, 5000));
  EXPECT_TRUE(onGuiThread);
}

TEST_F(QtMainQueueDriverTest, ADelayedTaskWaitsForItsTimeThenNoTimerIsLeft) {
  bool ran = false;
  const auto start = Clock::now();
  Clock::time_point ranAt;
  dispatch.mainQueue().asyncAfter(0.08, [&] {
    ran = true;
    ranAt = Clock::now();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return driver.timerArmed(); }, 1000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
  // The clock was read before the task was queued, so the measured time includes the whole delay.
  EXPECT_GE(ranAt - start, std::chrono::milliseconds(80));
  QCoreApplication::processEvents();
  EXPECT_FALSE(driver.timerArmed()) << "an idle queue keeps no timer";
}

TEST_F(QtMainQueueDriverTest, AnEarlierTaskAddedLaterRearmsTheTimer) {
  std::vector<int> order;
  dispatch.mainQueue().asyncAfter(30, [&] { order.push_back(2); });
  // Due after 0.02 s while the timer is set for 30 s: without rearming, the 5 s wait would run
  // out.
  dispatch.mainQueue().asyncAfter(0.02, [&] { order.push_back(1); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !order.empty(); }, 5000));
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_TRUE(driver.timerArmed()) << "the later task still waits";
}

}  // namespace
}  // namespace tavrin::qt_ui
