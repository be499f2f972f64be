// The guard over the grabs without a kernel: the event services against a watch of the test's, the
// watchdog on pipes that stand for the grabbed files and the clones (real threads, real time), the
// fatal-signal release in a child process that crashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Platform/linux/input/FatalSignalRelease.h"
#include "Platform/linux/input/GrabGuard.h"
#include "Platform/linux/input/GrabWatchdog.h"
#include "Platform/linux/input/LinuxEventServices.h"
#include "tests/linuxtap/TapTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

using platform::EventRecord;
using platform::EventType;

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the services tell a watch, and a way to say the devices were let go.
class RecordingWatch : public GrabWatch {
 public:
  WatchdogPage& page() override { return page_; }
  void deviceGrabbed(TappedDevice&, EvdevSink&) override { calls.push_back("grabbed"); }
  void deviceReleasing(TappedDevice&) override { calls.push_back("releasing"); }
  void virtualPointerMade(EvdevSink&) override { calls.push_back("pointer"); }
  void virtualPointerGoing(EvdevSink&) override { calls.push_back("pointer gone"); }
  void setLetGoHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  // As the watchdog does, from a thread of its own.
  void letGo() {
    page_.lettingsGo.fetch_add(1);
    std::thread([this] { handler_(); }).join();
  }
  bool hasHandler() const { return static_cast<bool>(handler_); }
  std::vector<std::string> calls;

 private:
  WatchdogPage page_;
  std::function<void()> handler_;
};

EventRecord* leftToMiddle(EventType, EventRecord* event, void* context) {
  if (event->type == EventType::leftMouseDown) event->type = EventType::otherMouseDown;
  if (event->type == EventType::leftMouseUp) event->type = EventType::otherMouseUp;
  if (platform::isMousePressOrRelease(event->type)) event->buttonNumber = 2;
  static_cast<std::vector<EventType>*>(context)->push_back(event->type);
  return event;
}

class WatchedServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const platform::EventTapRef ref = services->CGEventTapCreate(
        platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
        platform::EventTapOptions::defaultTap, ~std::uint64_t{0}, &leftToMiddle, &seen);
    services->CFRunLoopAddSourceToCurrentRunLoop(services->CFMachPortCreateRunLoopSource(ref, 0));
    services->deviceAdded(pad);
  }
  void send(std::initializer_list<input_event> events) {
    for (const input_event& e : events) {
      if (e.type == EV_KEY) libevdev_set_event_value(&pad.evdev(), e.type, e.code, e.value);
      if (e.type == EV_ABS && e.code == ABS_MT_TRACKING_ID)
        libevdev_set_slot_value(&pad.evdev(), 0, e.code, e.value);
    }
    const std::vector<input_event> frame = frameOf(events);
    services->frame(pad, frame.data(), frame.size());
  }

  CollectingLog log;
  RecordingOutputs outputs;
  RecordingWatch watch;
  FakeDevice pad{FakeDevice::Kind::clickpad};
  std::vector<EventType> seen;
  std::optional<LinuxEventServices> services{
      std::in_place, log, outputs,
      LinuxEventServices::Options{.readX11 = false, .readKeyboards = false, .grabWatch = &watch}};
};

TEST_F(WatchedServicesTest, TheWatchHearsEveryGrabAndReleaseAndEveryFrameBeatsTheHeart) {
  EXPECT_EQ(watch.calls, (std::vector<std::string>{"pointer", "grabbed"}));
  send({ev(EV_ABS, ABS_MT_POSITION_X, 10)});
  send({ev(EV_ABS, ABS_MT_POSITION_X, 11)});
  EXPECT_EQ(watch.page().heartbeat.load(), 2u);
  services.reset();
  EXPECT_EQ(watch.calls,
            (std::vector<std::string>{"pointer", "grabbed", "releasing", "pointer gone"}));
  EXPECT_FALSE(watch.hasHandler()) << "the services left their handler behind";
}

// Let go while a finger is down and the middle press held: the taps see the press end, the
// pointer lets go, and the device is taken again only once the finger lifts; a frame that comes
// before the services heard of it is not forwarded to the clone.
TEST_F(WatchedServicesTest, DevicesLetGoAreReleasedAndTakenAgainOnceIdle) {
  send({ev(EV_ABS, ABS_MT_TRACKING_ID, 3), ev(EV_KEY, BTN_TOUCH, 1)});
  send({ev(EV_KEY, BTN_LEFT, 1)});
  ASSERT_TRUE(outputs.pointer->isHeld(BTN_MIDDLE));
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told on its thread" : "noticed with the next frame");
    if (told) {
      send({ev(EV_KEY, BTN_LEFT, 1)});
      ASSERT_TRUE(pad.grabbed);
      watch.letGo();
    } else {
      watch.page().lettingsGo.fetch_add(1);
      const std::size_t cloneEvents = outputs.clones.back()->events().size();
      send({ev(EV_ABS, ABS_MT_POSITION_X, 12)});
      // The frame's motion never reached the clone: only the releases did.
      for (std::size_t i = cloneEvents; i < outputs.clones.back()->events().size(); ++i) {
        EXPECT_NE(outputs.clones.back()->events()[i].code, ABS_MT_POSITION_X);
      }
    }
    EXPECT_FALSE(pad.grabbed);
    EXPECT_EQ(seen.back(), EventType::otherMouseUp) << "the taps never saw the press end";
    EXPECT_FALSE(outputs.pointer->isHeld(BTN_MIDDLE));
    EXPECT_EQ(watch.calls.back(), "releasing");
    send({ev(EV_KEY, BTN_LEFT, 0)});
    EXPECT_FALSE(pad.grabbed) << "taken back with a finger down";
    send({ev(EV_ABS, ABS_MT_TRACKING_ID, -1), ev(EV_KEY, BTN_TOUCH, 0)});
    EXPECT_TRUE(pad.grabbed) << "not taken back once idle";
    EXPECT_EQ(watch.calls.back(), "grabbed");
    send({ev(EV_ABS, ABS_MT_TRACKING_ID, 4), ev(EV_KEY, BTN_TOUCH, 1)});
  }
}

// A posted press held when the devices are let go is let go with them: the next one is written.
TEST_F(WatchedServicesTest, APostedPressHeldWhenTheDevicesAreLetGoIsLetGoToo) {
  EventRecord press;
  press.type = EventType::otherMouseDown;
  press.buttonNumber = 2;
  services->CGEventPost(platform::EventTapLocation::session, press);
  ASSERT_TRUE(outputs.pointer->isHeld(BTN_MIDDLE));
  watch.letGo();
  EXPECT_FALSE(outputs.pointer->isHeld(BTN_MIDDLE));
  outputs.pointer->clear();
  services->CGEventPost(platform::EventTapLocation::session, press);
  EXPECT_EQ(outputs.pointer->keys(), (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1}}));
}

// The watchdog on a thread of the test, its files pipes: a "grabbed file" is readable when the
// test writes to it (input waiting), and what the watchdog writes to a "clone" can be read back.
class WatchdogRig {
 public:
  WatchdogRig() {
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_) != 0) std::abort();
    const int memory = ::memfd_create("page", MFD_CLOEXEC);
    if (memory < 0 || ::ftruncate(memory, sizeof(WatchdogPage)) != 0) std::abort();
    page =
        new (::mmap(nullptr, sizeof(WatchdogPage), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0))
            WatchdogPage;
    sendWatchdogMessage(ends_[0], {.kind = WatchdogMessageKind::page}, &memory, 1);
    ::close(memory);
    if (::pipe2(input, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(clone, O_CLOEXEC | O_NONBLOCK) != 0)
      std::abort();
    OutputRelease release;
    release.slotCount = 2;
    release.addKey(BTN_LEFT);
    release.addKey(BTN_TOUCH);
    const int files[2] = {input[0], clone[1]};
    sendWatchdogMessage(
        ends_[0], {.kind = WatchdogMessageKind::deviceGrabbed, .device = 1, .release = release},
        files, 2);
    watchdog_ = std::thread([this] {
      tid = ::gettid();
      GrabWatchdog(ends_[1]).run();
      ended = true;
    });
  }
  ~WatchdogRig() {
    closeProgramEnd();
    watchdog_.join();
    for (int fd : {input[0], input[1], clone[0], clone[1]}) ::close(fd);
    ::munmap(page, sizeof(WatchdogPage));
  }
  void closeProgramEnd() {
    if (ends_[0] >= 0) ::close(ends_[0]);
    ends_[0] = -1;
  }
  // The input thread of the program: it takes what waits and beats.
  void take() {
    char bytes[64];
    while (::read(input[0], bytes, sizeof bytes) > 0) page->heartbeat.fetch_add(1);
  }
  // The events the watchdog wrote to the clone so far.
  std::vector<Written> released() {
    std::vector<Written> events;
    input_event event{};
    while (::read(clone[0], &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      events.push_back({event.type, event.code, event.value});
    }
    return events;
  }
  bool toldLetGo() {
    WatchdogMessage message;
    int files[kMaxWatchdogFiles];
    std::size_t count = 0;
    return receiveWatchdogMessage(ends_[0], message, files, count) &&
           message.kind == WatchdogMessageKind::letGo;
  }
  // Its context switches once they stay still for a tenth of a second: asleep in poll.
  long asleep() const {
    long settled = contextSwitches();
    for (int look = 0; look < 50; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long now = contextSwitches();
      if (now == settled && now > 0) return now;
      settled = now;
    }
    return -1;
  }
  long contextSwitches() const {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
      long value = 0;
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &value) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &value) == 1)
        total += value;
    }
    return total;
  }

  WatchdogPage* page = nullptr;
  int input[2];
  int clone[2];
  std::atomic<pid_t> tid{0};
  std::atomic<bool> ended{false};

 private:
  int ends_[2];
  std::thread watchdog_;
};

const std::vector<Written> kRelease = {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                       {EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                       {EV_KEY, BTN_LEFT, 0},    {EV_KEY, BTN_TOUCH, 0},
                                       {EV_SYN, SYN_REPORT, 0}};

bool within(double seconds, const std::function<bool()>& condition) {
  const double deadline = secondsNow() + seconds;
  while (!condition()) {
    if (secondsNow() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Input waits and the heartbeat stands still: the devices go back after five looks, in well
// under a second, the program told and the page counting it.
TEST(GrabWatchdogTest, InputLeftUnreadIsLetGoWithinASecond) {
  WatchdogRig rig;
  ASSERT_TRUE(within(5, [&] { return rig.tid.load() != 0; }));
  const double start = secondsNow();
  ASSERT_EQ(::write(rig.input[1], "x", 1), 1);
  ASSERT_TRUE(within(3, [&] { return rig.page->lettingsGo.load() == 1; }));
  const double took = secondsNow() - start;
  EXPECT_GE(took, GrabWatchdog::kSamplePeriodSeconds * GrabWatchdog::kStallSamples);
  EXPECT_LT(took, 1.0);
  EXPECT_EQ(rig.released(), kRelease);
  EXPECT_TRUE(within(1, [&] { return rig.toldLetGo(); }));
  // Let go once: no longer watched, though its input still waits.
  ASSERT_EQ(::write(rig.input[1], "x", 1), 1);
  EXPECT_FALSE(within(1, [&] { return rig.page->lettingsGo.load() != 1; }));
}

// An unplugged device's last input stays unread for good: that is no stall.
TEST(GrabWatchdogTest, AnUnpluggedDevicesLastInputIsNoStall) {
  WatchdogRig rig;
  ASSERT_TRUE(within(5, [&] { return rig.tid.load() != 0; }));
  const long asleep = rig.asleep();
  ASSERT_GT(asleep, 0);
  ASSERT_EQ(::write(rig.input[1], "x", 1), 1);
  // Unplugged once the watchdog woke for the input and looks.
  ASSERT_TRUE(within(5, [&] { return rig.contextSwitches() > asleep; }));
  ::close(rig.input[1]);
  rig.input[1] = -1;
  EXPECT_FALSE(within(1, [&] { return rig.page->lettingsGo.load() != 0; }));
  EXPECT_TRUE(rig.released().empty());
}

// An input thread that takes its input, however much comes, is never taken for stalled.
TEST(GrabWatchdogTest, AnInputThreadThatReadsKeepsItsDevices) {
  WatchdogRig rig;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      pollfd p{rig.input[0], POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) rig.take();
    }
  });
  const double end = secondsNow() + 1.5;
  while (secondsNow() < end) {
    ASSERT_EQ(::write(rig.input[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(rig.page->lettingsGo.load(), 0u);
  EXPECT_TRUE(rig.released().empty());
}

// No input, no wake-up; the program's end lets everything go and closes the duplicates.
TEST(GrabWatchdogTest, SleepsWhileQuietAndLetsGoWhenTheProgramEnds) {
  WatchdogRig rig;
  ASSERT_TRUE(within(5, [&] { return rig.tid.load() != 0; }));
  const long before = rig.asleep();
  ASSERT_GT(before, 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(rig.contextSwitches(), before) << "the watchdog woke with nothing to look at";
  rig.closeProgramEnd();
  ASSERT_TRUE(within(5, [&] { return rig.ended.load(); }));
  EXPECT_EQ(rig.released(), kRelease);
  // Its duplicate of the clone's file is closed: with the test's own closed too, the pipe ends.
  ::close(rig.clone[1]);
  rig.clone[1] = -1;
  char byte = 0;
  EXPECT_EQ(::read(rig.clone[0], &byte, 1), 0);
}

// A real fault, which the undefined-behaviour sanitizer does not take for its own: a store to a
// page that may not be written.
void writeToAnUnmappedPage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// The guard with the watchdog program as it is built: apart, in a process group of its own,
// started again when it goes (a few times, then said in the log), ended with the guard.
TEST(GrabGuardTest, TheWatchdogRunsApartIsStartedAgainWhenItGoesAndEndsWithTheGuard) {
  CollectingLog log;
  pid_t last = -1;
  {
    GrabGuard guard(log, TAVRIN_WATCHDOG_PROGRAM);
    ASSERT_TRUE(guard.watchdogRunning());
    EXPECT_EQ(::getpgid(guard.watchdogProcess()), guard.watchdogProcess());
    for (int killed = 1; killed <= GrabGuard::kMaxRestarts + 1; ++killed) {
      const pid_t running = guard.watchdogProcess();
      ASSERT_GT(running, 0);
      ASSERT_EQ(::kill(running, SIGKILL), 0);
      const bool restarted = killed <= GrabGuard::kMaxRestarts;
      EXPECT_TRUE(within(5,
                         [&] {
                           const pid_t now = guard.watchdogProcess();
                           return restarted ? now > 0 && now != running && guard.watchdogRunning()
                                            : !guard.watchdogRunning();
                         }))
          << "killed " << killed << " times";
    }
    std::lock_guard lock(log.mutex_);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("cannot start again"), std::string::npos) << log.lines.back();
  }
  {
    GrabGuard guard(log, TAVRIN_WATCHDOG_PROGRAM);
    last = guard.watchdogProcess();
    ASSERT_GT(last, 0);
  }
  EXPECT_EQ(::kill(last, 0), -1) << "the watchdog outlived its guard";
  EXPECT_EQ(errno, ESRCH);
  GrabGuard missing(log, "/nonexistent/tavrin-watchdog");
  EXPECT_FALSE(missing.watchdogRunning());
  EXPECT_NE(log.lines.back().find("Cannot start the grab watchdog"), std::string::npos);
}

// A child registers a pipe as an output and dies of a fatal signal: the release is written before
// the signal's own action, which follows as it would have (the default one, or a handler
// installed before, which runs after the release).
TEST(FatalSignalReleaseTest, AFatalSignalLetsGoThenActsAsBefore) {
  struct Case {
    const char* what;
    int signal;
    bool handlerBefore;
  };
  for (const Case& c : {Case{"a fault", SIGSEGV, false}, Case{"an abort", SIGABRT, false},
                        Case{"a fault with a handler before", SIGSEGV, true}}) {
    SCOPED_TRACE(c.what);
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_DUMPABLE, 0);  // no core file from the test
      static int said = -1;
      said = output[1];
      struct sigaction before {};
      before.sa_handler = SIG_DFL;
      if (c.handlerBefore) {
        before.sa_handler = [](int) {
          if (::write(said, "before", 6) != 6) ::_exit(4);
          ::_exit(7);
        };
      }
      ::sigaction(c.signal, &before, nullptr);
      FatalSignalRelease::install();
      OutputRelease release;
      release.slotCount = 1;
      release.addKey(BTN_MIDDLE);
      FatalSignalRelease::add(-1, output[1], release);
      if (c.signal == SIGABRT) std::abort();
      writeToAnUnmappedPage();
      ::_exit(3);
    }
    ::close(output[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.handlerBefore) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    std::vector<Written> events;
    input_event event{};
    while (::read(output[0], &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      events.push_back({event.type, event.code, event.value});
      if (event.type == EV_SYN) break;
    }
    EXPECT_EQ(events, (std::vector<Written>{{EV_ABS, ABS_MT_SLOT, 0},
                                            {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                            {EV_KEY, BTN_MIDDLE, 0},
                                            {EV_SYN, SYN_REPORT, 0}}));
    char rest[8] = {};
    const ssize_t restSize = ::read(output[0], rest, sizeof rest);
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(restSize, 0))),
              c.handlerBefore ? "before" : "");
    ::close(output[0]);
  }
}

}  // namespace
}  // namespace tavrin::linux_os::testing
