#pragma once

#include <list>

#include "Platform/Dispatch.h"
#include "Platform/sim/SimScheduler.h"

namespace tavrin::sim {

// A serial queue of the simulated machine: its tasks run on the scheduler in its context.
class SimQueue : public platform::DispatchQueue {
 public:
  SimQueue(SimScheduler& scheduler, SimContext& context)
      : scheduler_(scheduler), context_(context) {}
  void async(platform::Task task) override;
  // A NaN or negative delay runs as soon as possible; an infinite one never; a finite one too long
  // for the clock runs at the end of representable time (in practice never).
  void asyncAfter(double seconds, platform::Task task) override;
  void sync(const platform::Task& task) override;
  const std::string& label() const override { return context_.label; }

 private:
  SimScheduler& scheduler_;
  SimContext& context_;
};

class SimDispatch : public platform::Dispatch {
 public:
  explicit SimDispatch(SimScheduler& scheduler);
  platform::DispatchQueue& mainQueue() override { return mainQueue_; }
  std::unique_ptr<platform::DispatchQueue> makeSerialQueue(std::string label,
                                                           platform::QueuePriority) override;
  bool isMainThread() const override;
  std::optional<std::string> currentQueueLabel() const override;
  std::string currentThreadDescription() const override;

  // A logical thread that is no queue (a platform service's own thread).
  SimContext& makeThread(std::string name);

 private:
  SimScheduler& scheduler_;
  SimQueue mainQueue_;
  std::list<SimContext> contexts_;  // stable addresses
};

}  // namespace tavrin::sim
