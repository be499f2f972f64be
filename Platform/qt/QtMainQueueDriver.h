#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace tavrin::qt_ui {

// Runs a main queue on the Qt event loop of the GUI thread: a task added from any thread posts
// one event that drains what is due, and a single-shot timer is armed for the next delayed task
// only. With nothing waiting no timer runs, so an idle application is never woken by it.
// The queue is reached through three calls, so that any main queue with a wake hook fits
// (the Linux dispatch's `MainQueue`: `setWakeHandler`, `runDue`, `nextDue`).
class QtMainQueueDriver : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  struct Queue {
    // Installs the handler the queue calls, from any thread, after a task was added; none
    // removes it.
    std::function<void(std::function<void()>)> setWakeHandler;
    // Runs every task due now (GUI thread).
    std::function<void()> runDue;
    // When the next task falls due; none when none waits.
    std::function<std::optional<Clock::time_point>()> nextDue;
  };

  explicit QtMainQueueDriver(Queue queue, QObject* parent = nullptr);
  ~QtMainQueueDriver() override;

  // Whether a timer waits for a delayed task (for tests of the idle application).
  bool timerArmed() const { return timer_.isActive(); }

 private:
  void drain();
  void armTimer();

  Queue queue_;
  QTimer timer_;
  std::atomic<bool> drainPosted_{false};
};

}  // namespace tavrin::qt_ui
