/*
 * Logs from several real threads at once and checks that no line is lost and that each thread's
 * own lines keep their order. The lines pass through the logger and the destination's queue to a
 * recording console, whose text is then parsed back into thread label, thread number and line
 * index. Lines of different threads may interleave freely.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "Logging/ConsoleDestination.h"
#include "Logging/Logging.h"
#include "Platform/linux/system/SystemClock.h"
#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/sim/SimMachine.h"

namespace tavrin {
namespace {

// Both kinds of output land in one list. consoleLine leaves the locking to printLine, because
// taking this non-recursive mutex twice on one thread would be undefined; lines() returns a copy,
// so the caller reads it without the lock.
class RecordingConsole : public platform::ConsoleOutput {
 public:
  void printLine(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  void consoleLine(std::string_view text) override { printLine(text); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;  // guards lines_
  std::vector<std::string> lines_;
};

// Real threads for dispatch, thread-safe doubles for what the destinations touch; the simulated
// machine lends the ports nothing here uses.
class ThreadedPlatform : public sim::SimMachine {
 public:
  platform::Dispatch& dispatch() override { return dispatch_; }
  platform::ConsoleOutput& console() override { return console_; }
  platform::Clock& clock() override { return clock_; }

  RecordingConsole& recording() { return console_; }

 private:
  linux_os::ThreadDispatch dispatch_;
  RecordingConsole console_;
  linux_os::SystemClock clock_;
};

TEST(LoggingThreads, EachThreadsLinesReachTheDestinationInSubmissionOrder) {
  constexpr int kThreads = 6;
  constexpr int kLinesPerThread = 400;
  ThreadedPlatform threaded;
  platform::installPlatform(&threaded);
  auto destination = std::make_shared<ConsoleDestination>();
  // The time has no space in it and the bar is literal, which lets the parsing below cut a line at
  // its first space and first bar.
  destination->format = "$DHH:mm:ss.SSS$d $T|$M";
  Logging::attachDestination(destination);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        Logging::info([t, i] { return std::to_string(t) + " " + std::to_string(i); }, "f", "g", 1);
      }
    });
  }
  // Joining comes before the sync: only then has every line been submitted, so the sync queues
  // behind all 2400 of them.
  for (std::thread& thread : threads) thread.join();
  destination->queue().sync([] {});  // every earlier line has been written

  const std::vector<std::string> lines = threaded.recording().lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
  std::map<int, int> next;
  std::map<int, std::string> labelOf;
  for (const std::string& line : lines) {
    const auto bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string label = line.substr(line.find(' ') + 1, bar - line.find(' ') - 1);
    int thread = 0;
    int index = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + bar + 1, "%d %d", &thread, &index), 2) << line;
    // A new map entry starts at 0, so each thread must count 0, 1, 2 and so on; a lost, repeated
    // or swapped line breaks the count.
    EXPECT_EQ(index, next[thread]++) << "thread " << thread;
    EXPECT_EQ(label.rfind("<Thread: ", 0), 0u) << line;
    if (labelOf.count(thread) > 0) {
      EXPECT_EQ(labelOf[thread], label);
    }
    labelOf[thread] = label;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLinesPerThread);

  // Detach while the platform is still installed and `threaded` is still alive.
  Logging::detachAllForTesting();
  platform::installPlatform(nullptr);
}

}  // namespace
}  // namespace tavrin
