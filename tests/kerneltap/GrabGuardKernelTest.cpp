// Runs inside a qemu guest: the guard over the grabs on the real kernel. A child process serves a
// clickpad as the program does (the evdev reader, the tap's bridge, the event services, the grab
// guard and the watchdog program); the test stops it, crashes it and kills it, and judges what a
// reader that does not grab gets from the pad, and the state of the outputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Platform/linux/input/EvdevOutputs.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevTapBridge.h"
#include "Platform/linux/input/GrabGuard.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "tests/kerneltap/KernelDevices.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;
using Contact = GuestDevice::Contact;

constexpr const char* kPadName = "Tavrin guarded clickpad";
constexpr const char* kPointerName = "Tavrin virtual pointer";
constexpr const char* kWatchdog = "/data/tavrin-watchdog";
constexpr const char* kCoreHandler = "/data/core_handler_probe";

class StderrLog : public platform::SystemLog {
 public:
  void write(platform::SystemLogLevel level, std::string_view text) override {
    std::fprintf(stderr, "child syslog %s %.*s\n", platform::toString(level),
                 static_cast<int>(text.size()), text.data());
  }
};

// In the child: while on, its input thread stops in the tap's callback, as in a deadlock.
struct Hang {
  std::mutex mutex;
  std::condition_variable changed;
  bool on = false;
};
Hang hang;

// A tap that makes every left click a middle one: the clickpad's clone has no middle button, so
// the press is held by the virtual pointer, as a three-finger click is.
class MiddleClickTap {
 public:
  explicit MiddleClickTap(LinuxEventServices& services) : services_(services) {
    tap_ = services_.CGEventTapCreate(platform::EventTapLocation::session,
                                      platform::EventTapPlacement::headInsert,
                                      platform::EventTapOptions::defaultTap, ~std::uint64_t{0},
                                      &MiddleClickTap::rewrite, nullptr);
    source_ = services_.CFMachPortCreateRunLoopSource(tap_, 0);
    services_.CFRunLoopAddSourceToCurrentRunLoop(source_);
  }
  ~MiddleClickTap() { services_.CFRunLoopSourceInvalidate(source_); }

 private:
  static platform::EventRecord* rewrite(platform::EventType type, platform::EventRecord* event,
                                        void*) {
    {
      std::unique_lock lock(hang.mutex);
      hang.changed.wait(lock, [] { return !hang.on; });
    }
    if (type == platform::EventType::leftMouseDown)
      event->type = platform::EventType::otherMouseDown;
    if (type == platform::EventType::leftMouseUp) event->type = platform::EventType::otherMouseUp;
    if (type == platform::EventType::leftMouseDown || type == platform::EventType::leftMouseUp) {
      event->buttonNumber = 2;
    }
    return event;
  }
  LinuxEventServices& services_;
  platform::EventTapRef tap_ = 0;
  platform::RunLoopSourceRef source_ = 0;
};

// A real fault, which the undefined-behaviour sanitizer does not take for its own: a store to a
// page that may not be written.
void writeToAnUnmappedPage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

enum class Guard { none, fatalSignals, fatalSignalsAndWatchdog };

// The program's input path on one node, in a child process: it says 'g' on `ready` once the
// device is grabbed; then on `commands` an 'f' makes its main thread fault, an 'h' hangs its input
// thread in the tap's callback and a 'u' lets it go on; the end of `commands` ends it.
[[noreturn]] void serve(const std::string& node, Guard guarded, int ready, int commands) {
  // The sanitizers' own handlers would end the process without a core: the default action is
  // what the guard hands over to.
  ::signal(SIGSEGV, SIG_DFL);
  StderrLog log;
  UinputOutputs outputs;
  const char* watchdog = guarded == Guard::fatalSignalsAndWatchdog ? kWatchdog : "";
  std::optional<GrabGuard> guard;
  if (guarded != Guard::none) guard.emplace(log, watchdog);
  LinuxEventServices services(
      log, outputs,
      {.readX11 = false, .readKeyboards = false, .grabWatch = guard ? &*guard : nullptr});
  MiddleClickTap tap(services);
  EvdevReader reader;
  reader.open(node);
  EvdevTapBridge bridge(reader, services);
  const bool grabbed = eventually([&] { return services.grabbedDeviceCount() == 1; });
  const bool watching = guarded != Guard::fatalSignalsAndWatchdog || guard->watchdogRunning();
  const char said = grabbed && watching ? 'g' : 'n';
  const pid_t watchdogProcess = guard ? guard->watchdogProcess() : -1;
  if (::write(ready, &said, 1) != 1 ||
      ::write(ready, &watchdogProcess, sizeof watchdogProcess) != sizeof watchdogProcess)
    ::_exit(3);
  for (char command = 0; ::read(commands, &command, 1) == 1;) {
    if (command == 'f') writeToAnUnmappedPage();
    std::lock_guard lock(hang.mutex);
    hang.on = command == 'h';
    hang.changed.notify_all();
  }
  ::_exit(0);
}

struct Served {
  pid_t child = -1;
  int commands = -1;
  pid_t watchdog = -1;
};

Served startServing(const std::string& node, Guard guarded) {
  int ready[2];
  int commands[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(commands[1]);
    serve(node, guarded, ready[1], commands[0]);
  }
  ::close(ready[1]);
  ::close(commands[0]);
  char said = 0;
  pid_t watchdog = -1;
  const bool ok = ::read(ready[0], &said, 1) == 1 && said == 'g' &&
                  ::read(ready[0], &watchdog, sizeof watchdog) == sizeof watchdog;
  ::close(ready[0]);
  if (!ok) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(commands[1]);
    return {};
  }
  return {child, commands[1], watchdog};
}

// Waits for the child's end, at most this long; its wait status, or -1.
int waitForEnd(pid_t child, double seconds) {
  int status = 0;
  if (!eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, seconds)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return status;
}

// Context switches of a single-threaded process: its wake-ups.
long contextSwitchesOf(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    long value = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &value) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &value) == 1)
      total += value;
  }
  return total;
}

std::set<unsigned> heldKeys(int fd) {
  unsigned char keys[KEY_CNT / 8 + 1] = {};
  std::set<unsigned> held;
  if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0) return {KEY_CNT};
  for (unsigned code = 0; code < KEY_CNT; ++code) {
    if ((keys[code / 8] >> (code % 8)) & 1) held.insert(code);
  }
  return held;
}

// The slots of the node that hold a touch.
std::set<int> touchedSlots(int fd) {
  struct {
    __u32 code = ABS_MT_TRACKING_ID;
    __s32 values[64];
  } slots;
  std::fill(std::begin(slots.values), std::end(slots.values), -1);  // past the device's slots
  std::set<int> touched;
  if (::ioctl(fd, EVIOCGMTSLOTS(sizeof slots), &slots) < 0) return {-1};
  for (int slot = 0; slot < 64; ++slot) {
    if (slots.values[slot] >= 0) touched.insert(slot);
  }
  return touched;
}

// The fingers quiver by a unit, frame after frame, until a reader of the pad that does not grab
// it gets one of those frames (no one holds the grab any more); the seconds that took, or a
// negative number when it did not happen within `seconds`.
double untilThePadAnswers(GuestDevice& pad, Output& direct, int idBase, double seconds) {
  const double start = nowSeconds();
  const std::size_t before = direct.events.size();
  for (int frame = 0; nowSeconds() - start < seconds; ++frame) {
    pad.touches(GuestDevice::threeFingers(idBase, frame % 2 + 1), 3);
    if (direct.waitFor([&](auto& events) { return events.size() > before; }, 0.02)) {
      return nowSeconds() - start;
    }
  }
  return -1;
}

class GrabGuardKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(waitUntilNoVirtualDevices());
    pad = GuestDevice::clickpad({.name = kPadName});
    node = findNode(kPadName);
    ASSERT_FALSE(node.empty());
  }
  void TearDown() override {
    pad.reset();
    EXPECT_TRUE(waitUntilNoVirtualDevices()) << "a device of the program outlived it";
  }
  void stallAndResume(const char* what, const std::function<void(const Served&)>& begin,
                      const std::function<void(const Served&)>& end);
  std::unique_ptr<GuestDevice> pad;
  std::string node;
};

// Stopped (SIGSTOP), or its input thread hung, with a middle press held: the watchdog gives the
// pad back within a second, with no button held anywhere; running again, the program leaves it to
// the desktop until the fingers lift, then takes it back and clicks work again. Killed then, it
// leaves nothing held either.
TEST_F(GrabGuardKernel, AStalledProgramGivesThePadBackAndTakesItAgainOnceIdle) {
  struct Stall {
    const char* what;
    std::function<void(const Served&)> begin;
    std::function<void(const Served&)> end;
  };
  const auto tell = [](const Served& served, const char* command) {
    ASSERT_EQ(::write(served.commands, command, 1), 1);
  };
  const Stall stalls[] = {
      {"SIGSTOP", [](const Served& s) { ASSERT_EQ(::kill(s.child, SIGSTOP), 0); },
       [](const Served& s) { ASSERT_EQ(::kill(s.child, SIGCONT), 0); }},
      {"a hung input thread", [&](const Served& s) { tell(s, "h"); },
       [&](const Served& s) { tell(s, "u"); }},
  };
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.what);
    ASSERT_TRUE(waitUntilNoVirtualDevices());
    ASSERT_NO_FATAL_FAILURE(stallAndResume(stall.what, stall.begin, stall.end));
  }
}

void GrabGuardKernel::stallAndResume(const char* what,
                                     const std::function<void(const Served&)>& begin,
                                     const std::function<void(const Served&)>& end) {
  const Served served = startServing(node, Guard::fatalSignalsAndWatchdog);
  ASSERT_GT(served.child, 0) << "the child did not grab the pad or start the watchdog";
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  Output direct(node);
  ASSERT_TRUE(pointer.ok() && clone.ok() && direct.ok());

  pad->touches(GuestDevice::threeFingers(10), 3);
  pad->button(1);
  ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() == 1; }));
  ASSERT_TRUE(clone.waitFor([&](auto&) { return clone.keys(BTN_TOUCH) == std::vector<int>{1}; }));
  EXPECT_TRUE(direct.events.empty()) << "the pad was not grabbed";

  // Nothing waits: the watchdog sleeps (a window of one second measured, not waited out for luck),
  // once its look after the last input is over (it comes within a sample period).
  long watchdogBefore = contextSwitchesOf(served.watchdog);
  for (const double until = nowSeconds() + 5; nowSeconds() < until;) {
    ::usleep(200000);
    const long now = contextSwitchesOf(served.watchdog);
    if (now == watchdogBefore) break;
    watchdogBefore = now;
  }
  ::sleep(1);
  const long watchdogWakeUps = contextSwitchesOf(served.watchdog) - watchdogBefore;
  std::printf("FIGURE watchdog wake-ups in 1 s with the press held and the fingers still: %ld\n",
              watchdogWakeUps);
  EXPECT_EQ(watchdogWakeUps, 0);

  begin(served);
  const double answered = untilThePadAnswers(*pad, direct, 10, 3);
  std::printf("FIGURE %s -> the pad answers a reader that does not grab: %.0f ms\n", what,
              answered * 1e3);
  EXPECT_GT(answered, 0) << "the pad stayed grabbed";
  EXPECT_LT(answered, 1.0);
  // Every output let go: the middle press on the virtual pointer, the touches on the clone.
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() == 2; }, 2));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
  EXPECT_EQ(heldKeys(pointer.fd()), std::set<unsigned>{});
  EXPECT_EQ(heldKeys(clone.fd()), std::set<unsigned>{});
  EXPECT_EQ(touchedSlots(clone.fd()), std::set<int>{});

  // Running again, fingers and button still down: the program lets its clone go and leaves the
  // pad to the desktop.
  end(served);
  EXPECT_TRUE(clone.waitFor([&](auto&) { return clone.gone; }, 5)) << "the old clone stayed";
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_GT(untilThePadAnswers(*pad, direct, 10, 1), 0) << "taken back with fingers down";
  }
  EXPECT_EQ(findNode(kPadName, "tavrin-virtual/", true, 0), "");

  // The fingers lift: the program takes the pad back, and a click is a middle click again.
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  Output again(findNode(kPadName, "tavrin-virtual/", true, 5));
  ASSERT_TRUE(again.ok()) << "the pad was not taken back";
  direct.drain();  // the lift, which came before the grab
  const std::size_t directBefore = direct.events.size();
  pad->touches(GuestDevice::threeFingers(20), 3);
  pad->button(1);
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() == 4; }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_TRUE(again.waitFor([&](auto&) {
    return again.keys(BTN_TOUCH) == std::vector<int>{1, 0};
  }));
  EXPECT_TRUE(again.keys(BTN_LEFT).empty());
  direct.drain();
  EXPECT_EQ(direct.events.size(), directBefore) << "the desktop saw the pad itself while grabbed";

  // Killed while it holds the pad: the watchdog's duplicates keep neither the grab nor a device.
  pad->touches(GuestDevice::threeFingers(30), 3);
  ASSERT_TRUE(again.waitFor([&](auto&) { return again.keys(BTN_TOUCH).size() == 3; }));
  ::kill(served.child, SIGKILL);
  EXPECT_NE(waitForEnd(served.child, 5), -1);
  EXPECT_GT(untilThePadAnswers(*pad, direct, 30, 2), 0) << "the grab outlived the program";
  pad->touches(GuestDevice::lift(3), 0);
  ::close(served.commands);
}

// The kernel's core handler for one test, put back as it was after it.
class CorePattern {
 public:
  explicit CorePattern(const std::string& pattern) {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::getline(in, previous_);
    std::ofstream("/proc/sys/kernel/core_pattern") << pattern;
  }
  ~CorePattern() { std::ofstream("/proc/sys/kernel/core_pattern") << previous_; }

 private:
  std::string previous_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A crash with a core handler that takes three seconds: by the time the handler starts the pad's
// grab is gone and neither output holds a key; the core is then written in full. Without the
// guard the grab is held all that time (what the guard is for, and that the test sees it).
TEST_F(GrabGuardKernel, ACrashGivesThePadBackBeforeTheCoreIsWritten) {
  struct Case {
    bool guarded;
    const char* grab;
  };
  for (const Case& c : {Case{true, "free"}, Case{false, "held"}}) {
    SCOPED_TRACE(c.guarded ? "guarded" : "unguarded");
    ASSERT_TRUE(waitUntilNoVirtualDevices());
    // The fatal signal alone, so that the watchdog cannot be what let go.
    const Served served = startServing(node, c.guarded ? Guard::fatalSignals : Guard::none);
    ASSERT_GT(served.child, 0);
    const std::string pointerNode = findNode(kPointerName, "tavrin-virtual/", true);
    const std::string cloneNode = findNode(kPadName, "tavrin-virtual/", true);
    Output pointer(pointerNode);
    ASSERT_TRUE(pointer.ok() && !cloneNode.empty());
    pad->touches(GuestDevice::threeFingers(40), 3);
    pad->button(1);
    ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() == 1; }));

    const std::string report = "/tmp/core-report";
    ::unlink(report.c_str());
    CorePattern pattern(std::string("|") + kCoreHandler + " " + report + " " + node + " " +
                        pointerNode + " " + cloneNode);
    const double crashed = nowSeconds();
    ASSERT_EQ(::write(served.commands, "f", 1), 1);
    ASSERT_TRUE(eventually([&] { return readFile(report).find('\n') != std::string::npos; }))
        << "the core handler never started";
    const std::string started = readFile(report);
    double handlerStarted = 0;
    ASSERT_EQ(std::sscanf(started.c_str(), "started %lf", &handlerStarted), 1) << started;
    std::printf("FIGURE crash -> core handler started (%s): %.0f ms; %s",
                c.guarded ? "guarded" : "unguarded", (handlerStarted - crashed) * 1e3,
                started.c_str());
    EXPECT_NE(started.find(std::string(" grab ") + c.grab), std::string::npos) << started;
    if (c.guarded) {
      EXPECT_NE(started.find("keys[" + pointerNode + "] keys["), std::string::npos)
          << "the virtual pointer holds a key: " << started;
      EXPECT_EQ(started.find("keys[" + cloneNode + "] "), std::string::npos)
          << "the clone holds a key: " << started;
    }
    const int status = waitForEnd(served.child, 20);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV && WCOREDUMP(status)) << status;
    long long coreSize = 0;
    EXPECT_TRUE(eventually([&] {
      const std::string all = readFile(report);
      const std::size_t at = all.find("core ");
      return at != std::string::npos && std::sscanf(all.c_str() + at, "core %lld", &coreSize) == 1;
    })) << "the core was never taken";
    EXPECT_GT(coreSize, 0);
    ::close(served.commands);
    pad->button(0);
    pad->touches(GuestDevice::lift(3), 0);
  }
}

}  // namespace
}  // namespace tavrin::linux_os::kernel
