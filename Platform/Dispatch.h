#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::platform {

enum class QueuePriority { background, utility, standard, userInitiated, userInteractive };

using Task = std::function<void()>;

// A serial work queue: tasks run one at a time in submission order (for `asyncAfter`, in due
// order, FIFO among tasks due at the same moment).
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;
  virtual void async(Task task) = 0;
  virtual void asyncAfter(double seconds, Task task) = 0;
  // Runs the task on this queue and waits for it. Never call it from this queue itself.
  virtual void sync(const Task& task) = 0;
  virtual const std::string& label() const = 0;
};

// The main thread's queue and the factory of serial queues, plus what the logger needs to label
// the calling thread.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual DispatchQueue& mainQueue() = 0;
  virtual std::unique_ptr<DispatchQueue> makeSerialQueue(std::string label,
                                                         QueuePriority priority) = 0;
  virtual bool isMainThread() const = 0;
  // The label of the queue running the caller, none when the caller is on no queue.
  virtual std::optional<std::string> currentQueueLabel() const = 0;
  // A description of the calling thread for callers that are on no queue.
  virtual std::string currentThreadDescription() const = 0;
};

}  // namespace tavrin::platform
