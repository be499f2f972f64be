#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"

namespace tavrin::linux_os {

// Tasks of one serial queue with their due times; shared by the worker-thread queues and the
// main queue, which differ only in who runs the tasks.
class TaskList {
 public:
  using Clock = std::chrono::steady_clock;

  // Returns true when the new task is due before every task that was waiting.
  bool add(Clock::time_point due, platform::Task task);
  // Waits until a task is due or `stop` is set; returns false when stopped with nothing due.
  bool waitAndTake(platform::Task& task, const bool& stop, std::unique_lock<std::mutex>& lock);
  // Waits until the first task falls due, a task is added, or the deadline passes.
  void waitForWork(Clock::time_point deadline);
  // Takes a task that is due now, without waiting.
  bool takeDue(platform::Task& task);
  // When the first task falls due; none when no task waits.
  std::optional<Clock::time_point> firstDue();
  std::mutex& mutex() { return mutex_; }
  std::condition_variable& changed() { return changed_; }

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t sequence;
    platform::Task task;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  std::mutex mutex_;  // guards entries_ and nextSequence_
  std::condition_variable changed_;
  std::priority_queue<Entry, std::vector<Entry>, Later> entries_;
  std::uint64_t nextSequence_ = 0;
};

// A serial queue with a worker thread of its own.
class ThreadQueue : public platform::DispatchQueue {
 public:
  explicit ThreadQueue(std::string label);
  ~ThreadQueue() override;  // runs what is due, drops later tasks, joins the worker

  void async(platform::Task task) override;
  void asyncAfter(double seconds, platform::Task task) override;
  void sync(const platform::Task& task) override;
  const std::string& label() const override { return label_; }

 private:
  void run();

  std::string label_;
  TaskList tasks_;
  bool stopping_ = false;  // under tasks_.mutex()
  std::thread worker_;
};

// The main thread's queue. Nothing runs it by itself: the main thread calls `runUntilIdle` or
// `runFor`, or a GUI toolkit's event loop calls `runDue` whenever the wake handler asks it to.
class MainQueue : public platform::DispatchQueue {
 public:
  MainQueue() = default;

  void async(platform::Task task) override;
  void asyncAfter(double seconds, platform::Task task) override;
  void sync(const platform::Task& task) override;
  const std::string& label() const override { return label_; }

  // Called from any thread after a task was added; a toolkit posts an event that calls runDue.
  void setWakeHandler(std::function<void()> handler);
  // Runs every task that is due now. Main thread only.
  void runDue();
  // When the next task falls due, for a toolkit's single-shot timer; none when no task waits.
  std::optional<TaskList::Clock::time_point> nextDue() { return tasks_.firstDue(); }
  // Runs tasks as they fall due for the given time. Main thread only.
  void runFor(std::chrono::milliseconds duration);

 private:
  void added(TaskList::Clock::time_point due, platform::Task task);

  std::string label_;
  TaskList tasks_;
  std::mutex wakeMutex_;  // guards wake_
  std::function<void()> wake_;
};

// Dispatch on real threads. The thread that makes it is the main thread.
class ThreadDispatch : public platform::Dispatch {
 public:
  ThreadDispatch();
  MainQueue& mainQueue() override { return main_; }
  std::unique_ptr<platform::DispatchQueue> makeSerialQueue(std::string label,
                                                           platform::QueuePriority) override;
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }
  std::optional<std::string> currentQueueLabel() const override;
  std::string currentThreadDescription() const override;

 private:
  std::thread::id mainThread_;
  MainQueue main_;
};

}  // namespace tavrin::linux_os
