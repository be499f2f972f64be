/*
 * Drives virtual time from a queue ordered by due time, then by sequence number. `schedule` fills
 * the queue, `runUntil` moves the clock from task to task, and `runIn` marks whose logical thread
 * is current while a task runs.
 */
#include "Platform/sim/SimScheduler.h"

#include <cmath>
#include <limits>

namespace tavrin::sim {

Nanos secondsToNanos(double seconds) {
  // 2^63 ns is the first value beyond the clock; comparing in doubles keeps the rounding exact.
  constexpr double kBeyond = 9223372036854775808.0;
  const double nanos = seconds * 1e9;
  if (std::isnan(nanos)) return 0;
  if (nanos >= kBeyond) return kNanosMax;
  if (nanos <= -kBeyond) return std::numeric_limits<Nanos>::min();
  return std::llround(nanos);
}

Nanos saturatingAdd(Nanos a, Nanos b) {
  Nanos sum = 0;
  // A sum overflows only when both operands have the same sign, so the sign of `b` tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? kNanosMax : std::numeric_limits<Nanos>::min();
  return sum;
}

double nanosToSeconds(Nanos nanos) {
  return static_cast<double>(nanos) / 1e9;
}

SimScheduler::SimScheduler() : main_{"", true, true}, current_(&main_) {}

void SimScheduler::schedule(Nanos due, SimContext& context, Task task) {
  // A due time in the past is raised to now, which keeps the clock from going back.
  tasks_.push(Entry{due < now_ ? now_ : due, nextSequence_++, &context, std::move(task)});
  if (scheduledHook_) scheduledHook_();
}

std::optional<Nanos> SimScheduler::nextDue() const {
  if (tasks_.empty()) return std::nullopt;
  return tasks_.top().due;
}

void SimScheduler::runUntil(Nanos until) {
  while (!tasks_.empty() && tasks_.top().due <= until) {
    // Ordering reads only `due` and `sequence`, which the move leaves intact, so `pop` still
    // works. Popping comes before running because the task may schedule more.
    Entry entry = std::move(const_cast<Entry&>(tasks_.top()));  // popped next
    tasks_.pop();
    now_ = entry.due;
    runIn(*entry.context, entry.task);
  }
  if (until > now_) now_ = until;
}

void SimScheduler::runDueTasksOf(SimContext& context) {
  std::vector<Entry> others;
  while (!tasks_.empty() && tasks_.top().due <= now_) {
    Entry entry = std::move(const_cast<Entry&>(tasks_.top()));  // popped next
    tasks_.pop();
    if (entry.context == &context) {
      runIn(context, entry.task);
    } else {
      others.push_back(std::move(entry));
    }
  }
  // Entries return with their old sequence numbers, so ties keep their order.
  for (Entry& entry : others) tasks_.push(std::move(entry));
}

void SimScheduler::runIn(SimContext& context, const Task& task) {
  SimContext* previous = current_;
  current_ = &context;
  // The destructor restores the previous context even when the task throws, and nested calls
  // unwind correctly.
  struct Restore {
    SimContext*& current;
    SimContext* previous;
    ~Restore() { current = previous; }
  } restore{current_, previous};
  task();
}

}  // namespace tavrin::sim
