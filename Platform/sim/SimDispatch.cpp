/*
 * Maps queues and threads onto contexts of one scheduler, so tasks are scheduled there and no
 * system threads are made here. A queue only pairs the scheduler with a context, and questions
 * about the current thread are answered from the scheduler's current context.
 */
#include "Platform/sim/SimDispatch.h"

#include <cmath>

namespace tavrin::sim {

void SimQueue::async(platform::Task task) {
  scheduler_.schedule(scheduler_.now(), context_, std::move(task));
}

void SimQueue::asyncAfter(double seconds, platform::Task task) {
  if (std::isinf(seconds) && seconds > 0) return;
  // NaN fails isfinite and so gets delay 0, just as negative values do.
  const Nanos delay = std::isfinite(seconds) && seconds > 0 ? secondsToNanos(seconds) : 0;
  scheduler_.schedule(saturatingAdd(scheduler_.now(), delay), context_, std::move(task));
}

void SimQueue::sync(const platform::Task& task) {
  // Work already due on this queue goes first, so a sync call does not overtake it.
  scheduler_.runDueTasksOf(context_);
  scheduler_.runIn(context_, task);
}

SimDispatch::SimDispatch(SimScheduler& scheduler)
    : scheduler_(scheduler), mainQueue_(scheduler, scheduler.mainContext()) {}

std::unique_ptr<platform::DispatchQueue> SimDispatch::makeSerialQueue(std::string label,
                                                                      platform::QueuePriority) {
  // The queue keeps a reference to this context, so it must not outlive the SimDispatch. The last
  // flag separates it from a makeThread context, which has no queue label.
  SimContext& context = contexts_.emplace_back(SimContext{std::move(label), false, true});
  return std::make_unique<SimQueue>(scheduler_, context);
}

bool SimDispatch::isMainThread() const {
  return scheduler_.currentContext().isMain;
}

std::optional<std::string> SimDispatch::currentQueueLabel() const {
  const SimContext& context = scheduler_.currentContext();
  if (!context.isQueue) return std::nullopt;
  return context.label;
}

std::string SimDispatch::currentThreadDescription() const {
  return "<Thread: " + scheduler_.currentContext().label + ">";
}

SimContext& SimDispatch::makeThread(std::string name) {
  return contexts_.emplace_back(SimContext{std::move(name), false, false});
}

}  // namespace tavrin::sim
