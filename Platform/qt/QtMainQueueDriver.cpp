#include "Platform/qt/QtMainQueueDriver.h"

#include <algorithm>
#include <chrono>

namespace tavrin::qt_ui {

QtMainQueueDriver::QtMainQueueDriver(Queue queue, QObject* parent)
    : QObject(parent), queue_(std::move(queue)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { drain(); });
  queue_.setWakeHandler([this] {
    // One posted drain at a time: a burst of tasks from a worker thread costs one event.
    if (!drainPosted_.exchange(true)) {
      QMetaObject::invokeMethod(
          this, [this] { drain(); }, Qt::QueuedConnection);
    }
  });
  // Tasks added before the driver existed.
  drainPosted_ = true;
  QMetaObject::invokeMethod(
      this, [this] { drain(); }, Qt::QueuedConnection);
}

QtMainQueueDriver::~QtMainQueueDriver() {
  queue_.setWakeHandler(nullptr);
}

void QtMainQueueDriver::drain() {
  drainPosted_ = false;
  queue_.runDue();
  armTimer();
}

void QtMainQueueDriver::armTimer() {
  const auto due = queue_.nextDue();
  if (!due) {
    timer_.stop();
    return;
  }
  using namespace std::chrono;
  const auto wait = ceil<milliseconds>(*due - Clock::now());
  timer_.start(static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, 24 * 3600 * 1000)));
}

}  // namespace tavrin::qt_ui
