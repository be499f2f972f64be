#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>

#include "Platform/linux/ThreadDispatch.h"

namespace tavrin::qt_ui {

// Runs the main queue on the Qt event loop of the GUI thread: a task added from any thread posts
// one event that drains what is due, and a single-shot timer is armed for the next delayed task
// only. With nothing waiting no timer runs, so an idle application is never woken by it.
class QtMainQueueDriver : public QObject {
 public:
  explicit QtMainQueueDriver(linux_os::MainQueue& queue, QObject* parent = nullptr);
  ~QtMainQueueDriver() override;

  // Whether a timer waits for a delayed task (for tests of the idle application).
  bool timerArmed() const { return timer_.isActive(); }

 private:
  void drain();
  void armTimer();

  linux_os::MainQueue& queue_;
  QTimer timer_;
  std::atomic<bool> drainPosted_{false};
};

}  // namespace tavrin::qt_ui
