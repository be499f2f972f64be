/*
 * Maps elapsed real time onto the scheduler's virtual clock. Each pump runs what is due and sets
 * one timer for the next task, while newly scheduled work posts a pump through the event loop.
 */
#include "TavrinSim/qt/RealTimeDriver.h"

#include <QEventLoop>
#include <algorithm>

namespace tavrin {

RealTimeDriver::RealTimeDriver(sim::SimScheduler& scheduler)
    : scheduler_(scheduler), start_(scheduler.now()) {
  clock_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
  scheduler_.setScheduledHook([this] {
    // Tasks scheduled before the pump runs share one posted call.
    if (pumpPosted_) return;
    pumpPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { pump(); }, Qt::QueuedConnection);
  });
  // Covers tasks queued before the hook was set.
  pumpPosted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { pump(); }, Qt::QueuedConnection);
}

RealTimeDriver::~RealTimeDriver() {
  scheduler_.setScheduledHook(nullptr);
}

sim::Nanos RealTimeDriver::now() const {
  return start_ + clock_.nsecsElapsed();
}

void RealTimeDriver::pump() {
  // Cleared first, so that a task run below can post the next pump.
  pumpPosted_ = false;
  scheduler_.runUntil(now());
  arm();
}

void RealTimeDriver::arm() {
  const auto due = scheduler_.nextDue();
  if (!due) {
    timer_.stop();
    return;
  }
  const sim::Nanos wait = std::max<sim::Nanos>(0, *due - now());
  // Rounded up so that the wait is not cut short: 1,500,000 ns becomes 2 ms. The cap of one day
  // keeps the value within int; the pump then arms the timer again.
  timer_.start(static_cast<int>(std::min<sim::Nanos>((wait + 999'999) / 1'000'000, 86'400'000)));
}

void RealTimeDriver::waitUntil(double seconds) {
  const sim::Nanos target = sim::secondsToNanos(seconds);
  while (now() < target) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>((target - now() + 999'999) / 1'000'000), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    loop.exec();
  }
  scheduler_.runUntil(target);
  arm();
}

}  // namespace tavrin
