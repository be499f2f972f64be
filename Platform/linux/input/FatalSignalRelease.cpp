#include "Platform/linux/input/FatalSignalRelease.h"

#include <linux/input.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <mutex>

namespace tavrin::linux_os {
namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

struct Entry {
  std::atomic<bool> used{false};  // taken by `add`, guarded by the table's mutex
  std::atomic<int> grabbedFd{-1};
  std::atomic<int> outputFd{-1};
  OutputRelease release;  // written while both files read -1
};

std::array<Entry, FatalSignalRelease::kCapacity> table;
std::mutex tableMutex;  // guards taking and giving back entries, never held by the handler
// Handlers running now. An entry's files are cleared before this is read, and a handler counts
// itself before it reads the files (both sequentially consistent): either the handler sees the
// cleared files or `remove` sees the handler and waits for it.
std::atomic<int> handlersRunning{0};
enum ReleaseState : int { notReleased, releasing, released };
std::atomic<int> releaseState{notReleased};
std::array<struct sigaction, kFatalSignals.size()> previous{};

// Every registered file ungrabbed, then every output let go; write and ioctl only.
void releaseAll() noexcept {
  handlersRunning.fetch_add(1, std::memory_order_seq_cst);
  for (Entry& entry : table) {
    const int grabbed = entry.grabbedFd.load(std::memory_order_seq_cst);
    if (grabbed >= 0) ::ioctl(grabbed, EVIOCGRAB, 0);
  }
  // The outputs after every grab is gone: the desktop reads the devices themselves first.
  for (Entry& entry : table) {
    const int output = entry.outputFd.load(std::memory_order_seq_cst);
    if (output >= 0) entry.release.writeTo(output);
  }
  handlersRunning.fetch_sub(1, std::memory_order_seq_cst);
}

void handleFatalSignal(int signal) {
  // The first fatal signal lets go; another thread's, meanwhile, waits for that to be done, or
  // its own default action (a core dump ends every thread) could cut the release short.
  int state = notReleased;
  if (releaseState.compare_exchange_strong(state, releasing)) {
    releaseAll();
    releaseState.store(released);
  } else {
    while (releaseState.load() != released) ::sched_yield();
  }
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal) ::sigaction(signal, &previous[i], nullptr);
  }
  // Blocked until the handler returns; then the disposition found at install acts on it. A fault
  // would come back by itself as the instruction runs again, a sent signal would not.
  ::raise(signal);
}

}  // namespace

void FatalSignalRelease::install() {
  std::lock_guard lock(tableMutex);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handleFatalSignal) continue;
    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    // Every fatal signal waits while one is handled, so one thread lets go in peace.
    for (int fatal : kFatalSignals) sigaddset(&action.sa_mask, fatal);
    action.sa_flags = SA_ONSTACK;
    ::sigaction(kFatalSignals[i], &action, &previous[i]);
  }
}

int FatalSignalRelease::add(int grabbedFd, int outputFd, const OutputRelease& release) {
  std::lock_guard lock(tableMutex);
  for (int index = 0; index < kCapacity; ++index) {
    Entry& entry = table[static_cast<std::size_t>(index)];
    if (entry.used.load(std::memory_order_relaxed)) continue;
    entry.used.store(true, std::memory_order_relaxed);
    entry.release = release;
    entry.outputFd.store(outputFd, std::memory_order_seq_cst);
    entry.grabbedFd.store(grabbedFd, std::memory_order_seq_cst);
    return index;
  }
  return -1;
}

void FatalSignalRelease::remove(int index) {
  if (index < 0 || index >= kCapacity) return;
  std::lock_guard lock(tableMutex);
  Entry& entry = table[static_cast<std::size_t>(index)];
  entry.grabbedFd.store(-1, std::memory_order_seq_cst);
  entry.outputFd.store(-1, std::memory_order_seq_cst);
  while (handlersRunning.load(std::memory_order_seq_cst) != 0) ::sched_yield();
  entry.used.store(false, std::memory_order_relaxed);
}

}  // namespace tavrin::linux_os
