#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <string>
#include <vector>

namespace tavrin::sim {

using Nanos = std::int64_t;

// The end of representable time: a task due then runs only if the clock is run to the very end.
constexpr Nanos kNanosMax = std::numeric_limits<Nanos>::max();

// Saturating: seconds beyond the clock's range give its end (or start), NaN gives 0.
Nanos secondsToNanos(double seconds);
double nanosToSeconds(Nanos nanos);
// a + b, held at the end (or start) of representable time instead of wrapping.
Nanos saturatingAdd(Nanos a, Nanos b);

// A logical thread of the simulated machine: the main thread, a serial queue, or a thread of a
// platform service (the multitouch framework's frame thread, the HID run-loop thread).
struct SimContext {
  std::string label;
  bool isMain = false;
  bool isQueue = false;
};

// Virtual time and the one real thread that runs every logical thread's tasks, one at a time.
// Tasks due at the same time run in the order they were scheduled.
class SimScheduler {
 public:
  using Task = std::function<void()>;

  SimScheduler();

  Nanos now() const { return now_; }
  SimContext& mainContext() { return main_; }
  SimContext& currentContext() const { return *current_; }

  void schedule(Nanos due, SimContext& context, Task task);
  // Runs every task due at or before `until` in due order (the clock reads each task's due time
  // while it runs), then sets the clock to `until`. Time never goes back.
  void runUntil(Nanos until);
  // Runs the task now in the given context, as a synchronous hop to another thread does.
  void runIn(SimContext& context, const Task& task);
  // Runs the tasks of that context that are due by now, in order: what a synchronous task on a
  // serial queue waits for.
  void runDueTasksOf(SimContext& context);
  bool hasPendingTasks() const { return !tasks_.empty(); }
  // When the first task falls due; none when no task waits.
  std::optional<Nanos> nextDue() const;
  // Called after each task is scheduled, so that a host running the machine in real time can
  // arm its timer; none by default.
  void setScheduledHook(std::function<void()> hook) { scheduledHook_ = std::move(hook); }

 private:
  struct Entry {
    Nanos due;
    std::uint64_t sequence;
    SimContext* context;
    Task task;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  Nanos now_ = 0;
  std::uint64_t nextSequence_ = 0;
  SimContext main_;
  SimContext* current_;
  std::priority_queue<Entry, std::vector<Entry>, Later> tasks_;
  std::function<void()> scheduledHook_;
};

}  // namespace tavrin::sim
