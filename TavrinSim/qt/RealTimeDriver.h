#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "Platform/sim/SimScheduler.h"

namespace tavrin {

// Runs the simulated machine in real time on the Qt event loop: virtual time is the real time
// since the driver started, and tasks run when they fall due. A single-shot timer waits for the
// next task only; with nothing scheduled the machine makes no wake-ups.
class RealTimeDriver : public QObject {
 public:
  explicit RealTimeDriver(sim::SimScheduler& scheduler);
  ~RealTimeDriver() override;

  sim::Nanos now() const;
  // Runs the event loop (and the machine) until virtual time `seconds`, then what is due by it.
  void waitUntil(double seconds);
  bool timerArmed() const { return timer_.isActive(); }

 private:
  void pump();
  void arm();

  sim::SimScheduler& scheduler_;
  QElapsedTimer clock_;
  const sim::Nanos start_;
  QTimer timer_;
  bool pumpPosted_ = false;
};

}  // namespace tavrin
