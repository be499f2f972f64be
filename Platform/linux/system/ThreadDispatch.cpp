/*
 * Runs tasks in order of due time, on a worker thread per serial queue or on whichever thread
 * drives the main queue. Both kinds of queue put tasks into a TaskList, a heap under one mutex
 * whose condition variable wakes the waiting side on each addition. While a queue runs tasks, a
 * thread-local pointer names it; sync uses that to run a nested call in place, and the dispatcher
 * uses it to report the current label.
 */
#include "Platform/linux/system/ThreadDispatch.h"

#include <cmath>
#include <future>
#include <sstream>

namespace tavrin::linux_os {
namespace {

// The queue whose task the calling thread is running, for queue labels.
thread_local const platform::DispatchQueue* runningQueue = nullptr;

// Restores the previous queue instead of null, so a nested runDue leaves the outer task's label in
// place.
struct RunningAs {
  explicit RunningAs(const platform::DispatchQueue* queue) : previous(runningQueue) {
    runningQueue = queue;
  }
  ~RunningAs() { runningQueue = previous; }
  const platform::DispatchQueue* previous;
};

// A non-finite or negative delay means as soon as possible; an infinite one, never.
std::optional<TaskList::Clock::time_point> dueAfter(double seconds) {
  const auto now = TaskList::Clock::now();
  if (std::isinf(seconds) && seconds > 0) return std::nullopt;
  if (!std::isfinite(seconds) || seconds <= 0) return now;
  // The cap keeps the conversion in range: 1e9 s is 1e18 ns, which fits a 64-bit nanosecond count,
  // while a huge double would overflow it.
  return now + std::chrono::duration_cast<TaskList::Clock::duration>(
                   std::chrono::duration<double>(std::min(seconds, 1e9)));
}

}  // namespace

bool TaskList::add(Clock::time_point due, platform::Task task) {
  std::lock_guard lock(mutex_);
  // Compared before the push; a due time equal to the first one gives false, since the earlier
  // sequence number still runs first.
  const bool first = entries_.empty() || due < entries_.top().due;
  entries_.push(Entry{due, nextSequence_++, std::move(task)});
  changed_.notify_all();
  return first;
}

// The caller holds mutex() through `lock` on entry and holds it again on return. Due tasks are
// taken before `stop` is looked at, which is why a stopping queue still finishes them.
bool TaskList::waitAndTake(platform::Task& task, const bool& stop,
                           std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!entries_.empty() && entries_.top().due <= Clock::now()) {
      // Only the task is moved out; the due time and sequence that the heap compares stay intact
      // for pop.
      task = std::move(const_cast<Entry&>(entries_.top()).task);  // popped next
      entries_.pop();
      return true;
    }
    if (stop) return false;
    if (entries_.empty()) {
      changed_.wait(lock);
    } else {
      // A copy: wait_until reads its deadline again after waking, when a push may have moved
      // the entries.
      const Clock::time_point due = entries_.top().due;
      changed_.wait_until(lock, due);
    }
  }
}

void TaskList::waitForWork(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The heap is read under the lock, so a task added just before this call shortens the wait; one
  // already due ends it at once.
  const auto until = entries_.empty() ? deadline : std::min(deadline, entries_.top().due);
  changed_.wait_until(lock, until);
}

bool TaskList::takeDue(platform::Task& task) {
  std::lock_guard lock(mutex_);
  if (entries_.empty() || entries_.top().due > Clock::now()) return false;
  task = std::move(const_cast<Entry&>(entries_.top()).task);  // popped next
  entries_.pop();
  return true;
}

std::optional<TaskList::Clock::time_point> TaskList::firstDue() {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.top().due;
}

// worker_ is the last member declared, so the list and the stop flag exist before the thread
// starts to use them.
ThreadQueue::ThreadQueue(std::string label)
    : label_(std::move(label)), worker_([this] { run(); }) {}

ThreadQueue::~ThreadQueue() {
  {
    // Without the lock, the worker could read the flag as false and begin waiting just after the
    // notification, and join would hang.
    std::lock_guard lock(tasks_.mutex());
    stopping_ = true;
    tasks_.changed().notify_all();
  }
  worker_.join();
}

void ThreadQueue::async(platform::Task task) {
  tasks_.add(TaskList::Clock::now(), std::move(task));
}

void ThreadQueue::asyncAfter(double seconds, platform::Task task) {
  if (const auto due = dueAfter(seconds)) tasks_.add(*due, std::move(task));
}

void ThreadQueue::sync(const platform::Task& task) {
  if (runningQueue == this) {  // would wait for itself forever
    task();
    return;
  }
  std::promise<void> done;
  // Capturing by reference is sound because this call blocks until the task has run.
  tasks_.add(TaskList::Clock::now(), [&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

void ThreadQueue::run() {
  const RunningAs runningAs(this);
  std::unique_lock lock(tasks_.mutex());
  platform::Task task;
  while (tasks_.waitAndTake(task, stopping_, lock)) {
    // Unlocked while the task runs, so that it and other threads can add tasks.
    lock.unlock();
    task();
    // Drops what the task captured now, not when the next task arrives, and outside the lock.
    task = nullptr;
    lock.lock();
  }
}

void MainQueue::async(platform::Task task) {
  added(TaskList::Clock::now(), std::move(task));
}

void MainQueue::asyncAfter(double seconds, platform::Task task) {
  if (const auto due = dueAfter(seconds)) added(*due, std::move(task));
}

// Unless called from one of this queue's own tasks, it needs another thread to be running the
// queue.
void MainQueue::sync(const platform::Task& task) {
  if (runningQueue == this) {
    task();
    return;
  }
  std::promise<void> done;
  added(TaskList::Clock::now(), [&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

void MainQueue::setWakeHandler(std::function<void()> handler) {
  std::lock_guard lock(wakeMutex_);
  wake_ = std::move(handler);
}

void MainQueue::added(TaskList::Clock::time_point due, platform::Task task) {
  tasks_.add(due, std::move(task));
  std::lock_guard lock(wakeMutex_);
  // The handler runs with wakeMutex_ held, so it must not add tasks to this queue or set the
  // handler itself.
  if (wake_) wake_();
}

void MainQueue::runDue() {
  const RunningAs runningAs(this);
  platform::Task task;
  // The clock is read anew for each take, so a task queued by a running task can run in this same
  // call.
  while (tasks_.takeDue(task)) {
    task();
    task = nullptr;
  }
}

void MainQueue::runFor(std::chrono::milliseconds duration) {
  const auto end = TaskList::Clock::now() + duration;
  for (;;) {
    runDue();
    // The end is checked between rounds, so a long task can carry the call past it.
    if (TaskList::Clock::now() >= end) return;
    tasks_.waitForWork(end);
  }
}

ThreadDispatch::ThreadDispatch() : mainThread_(std::this_thread::get_id()) {}

std::unique_ptr<platform::DispatchQueue> ThreadDispatch::makeSerialQueue(std::string label,
                                                                         platform::QueuePriority) {
  return std::make_unique<ThreadQueue>(std::move(label));
}

std::optional<std::string> ThreadDispatch::currentQueueLabel() const {
  if (runningQueue == nullptr) return std::nullopt;
  return runningQueue->label();
}

std::string ThreadDispatch::currentThreadDescription() const {
  std::ostringstream text;
  text << "<Thread: " << std::this_thread::get_id() << ">";
  return text.str();
}

}  // namespace tavrin::linux_os
