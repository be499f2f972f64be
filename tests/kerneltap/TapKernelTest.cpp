// Runs inside a qemu guest (scripts/qemu-guest-test.sh): the engine's event tap on the real
// kernel, through the Linux event services, against devices made with uinput and uhid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>

#include "tests/kerneltap/KernelDevices.h"
#include "tests/kerneltap/KernelEngine.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;
using Contact = GuestDevice::Contact;

class TapKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pad = GuestDevice::clickpad({.name = kPadName}).release(); }
  static void TearDownTestSuite() {
    delete pad;
    pad = nullptr;
  }
  static std::string padNode() { return findNode(kPadName); }
  void SetUp() override { ASSERT_TRUE(waitUntilNoVirtualDevices()); }

  static GuestDevice* pad;
};
GuestDevice* TapKernel::pad = nullptr;

TEST_F(TapKernel, ThreeFingersAndAClickGiveOneMiddleClickAndNoLeftClick) {
  Engine engine({"trackpadThreeClick"}, {padNode()});
  ASSERT_EQ(engine.services.grabbedDeviceCount(), 1u);
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  ASSERT_TRUE(clone.ok() && pointer.ok());

  pad->touches(GuestDevice::threeFingers(10), 3);
  pad->touches(GuestDevice::threeFingers(10, 2), 3);
  pad->button(1);
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
  EXPECT_TRUE(clone.waitFor([&](auto&) {
    return clone.keys(BTN_TOUCH) == std::vector<int>{1, 0};
  }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
  EXPECT_TRUE(clone.keys(BTN_LEFT).empty()) << "the desktop must not see a click of its own";
  EXPECT_TRUE(pointer.keys(BTN_LEFT).empty());

  // One finger: the click is the desktop's, on the clone.
  pad->touches({{0, 20}}, 1);
  pad->button(1);
  pad->button(0);
  pad->touches(GuestDevice::lift(1), 0);
  EXPECT_TRUE(clone.waitFor([&](auto&) { return clone.keys(BTN_LEFT).size() >= 2; }));
  EXPECT_EQ(clone.keys(BTN_LEFT), (std::vector<int>{1, 0}));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
}

// The same click through the program's own evdev reader: the tap lives on its thread.
TEST_F(TapKernel, TheEvdevReaderHandsItsDevicesToTheTap) {
  Engine engine({"trackpadThreeClick"}, {padNode()}, Engine::Reading::evdevReader);
  ASSERT_EQ(engine.services.grabbedDeviceCount(), 1u);
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  ASSERT_TRUE(clone.ok() && pointer.ok());
  pad->touches(GuestDevice::threeFingers(110), 3);
  pad->touches(GuestDevice::threeFingers(110, 2), 3);
  pad->button(1);
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
  EXPECT_TRUE(clone.waitFor([&](auto&) {
    return clone.keys(BTN_TOUCH) == std::vector<int>{1, 0};
  }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
  EXPECT_TRUE(clone.keys(BTN_LEFT).empty());
}

TEST_F(TapKernel, MotionAndTwoFingerScrollingPassUnchanged) {
  Engine engine({"trackpadThreeClick"}, {padNode()});
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  ASSERT_TRUE(clone.ok());
  // What the source sends, as a bare reader of the source would see it, compared with the clone.
  for (int step = 0; step < 10; ++step) {
    pad->touches({{0, 30, 400 + step * 7, 300}, {1, 31, 600 + step * 7, 310 + step}}, 2);
  }
  pad->touches(GuestDevice::lift(2), 0);
  EXPECT_TRUE(clone.waitFor([&](auto&) {
    return clone.keys(BTN_TOUCH) == std::vector<int>{1, 0};
  }));
  int xMoves = 0;
  int lastX0 = -1;
  for (const input_event& e : clone.events) {
    if (e.type == EV_ABS && e.code == ABS_MT_POSITION_X) {
      ++xMoves;
      lastX0 = e.value;
    }
  }
  EXPECT_EQ(xMoves, 20) << "every position of both fingers, in every frame";
  EXPECT_EQ(lastX0, 600 + 9 * 7);
}

TEST_F(TapKernel, ThreeAndFourFingerTapsGiveAMiddleClickEach) {
  Engine engine({"trackpadThreeTap", "trackpadFourTap"}, {padNode()});
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  ASSERT_TRUE(pointer.ok());
  pad->touches(GuestDevice::threeFingers(40), 3);
  pad->touches(GuestDevice::lift(3), 0);
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
  std::vector<Contact> four = GuestDevice::threeFingers(50);
  four.push_back({3, 53, 850, 420});
  pad->touches(four, 4);
  pad->touches(GuestDevice::lift(4), 0);
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 4; }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(TapKernel, AMiddleDragIsThePressTheMotionAndTheRelease) {
  Engine engine({"trackpadThreeClick"}, {padNode()});
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  pad->touches(GuestDevice::threeFingers(60), 3);
  pad->touches(GuestDevice::threeFingers(60, 1), 3);
  pad->button(1);
  ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 1; }));
  const std::size_t before = clone.events.size();
  for (int step = 1; step <= 5; ++step) pad->touches(GuestDevice::threeFingers(60, 10 * step), 3);
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
  EXPECT_TRUE(clone.waitFor([&](auto&) {
    return clone.keys(BTN_TOUCH) == std::vector<int>{1, 0};
  }));
  int moves = 0;
  for (std::size_t i = before; i < clone.events.size(); ++i) {
    const input_event& e = clone.events[i];
    if (e.type == EV_ABS && e.code == ABS_MT_POSITION_X) ++moves;
  }
  // While the press is held the desktop sees the first finger alone, which moves its pointer.
  EXPECT_GE(moves, 5) << "the finger's motion reached the desktop while the middle press was held";
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
  EXPECT_TRUE(clone.keys(BTN_LEFT).empty());
}

TEST_F(TapKernel, UnpluggingTheTrackpadWhileTheMiddlePressIsHeldReleasesIt) {
  auto spare = GuestDevice::clickpad({.name = "Tavrin spare clickpad"});
  Engine engine({"trackpadThreeClick"}, {findNode("Tavrin spare clickpad")});
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  spare->touches(GuestDevice::threeFingers(70), 3);
  spare->touches(GuestDevice::threeFingers(70, 1), 3);
  spare->button(1);
  ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 1; }));
  spare->unplug();
  EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
}

// The program dies while it holds the middle press: the kernel removes its devices, and their
// readers see every held button come up.
TEST_F(TapKernel, KilledWhileTheMiddlePressIsHeldLeavesNoButtonPressed) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    Engine engine({"trackpadThreeClick"}, {padNode()});
    const char byte = engine.services.grabbedDeviceCount() == 1 ? 'g' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'g');
  Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  ASSERT_TRUE(pointer.ok() && clone.ok());
  pad->touches(GuestDevice::threeFingers(80), 3);
  pad->touches(GuestDevice::threeFingers(80, 1), 3);
  pad->button(1);
  ASSERT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 1; }));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The kernel sends the release as it removes the device; a reader gets it only if it reads
  // before the node hangs up, but no device that held the press is left either way.
  EXPECT_TRUE(waitUntilNoVirtualDevices());
  pointer.waitFor([&](auto&) { return pointer.gone; }, 2);
  EXPECT_TRUE(pointer.gone);
  const auto middle = pointer.keys(BTN_MIDDLE);
  EXPECT_TRUE(middle == std::vector<int>{1} || middle == (std::vector<int>{1, 0}));
  // The grab went with the process: the hardware's own readers see it again.
  Output direct(padNode());
  pad->button(0);
  pad->touches(GuestDevice::lift(3), 0);
  EXPECT_TRUE(direct.waitFor([&](auto&) { return direct.keys(BTN_LEFT) == std::vector<int>{0}; }));
  ::close(ready[0]);
}

// A flood the reader cannot keep up with: the kernel drops events, libevdev brings the state
// back, and the press held across the drop comes out once, with its one release.
TEST_F(TapKernel, SynDroppedUnderAFloodNeitherLosesNorInventsAClick) {
  Engine engine({"trackpadThreeClick"}, {padNode()});
  Output clone(findNode(kPadName, "tavrin-virtual/", true));
  pad->touches({{0, 90}}, 1);
  pad->button(1);
  ASSERT_TRUE(clone.waitFor([&](auto&) { return clone.keys(BTN_LEFT).size() >= 1; }));
  pad->flood(3000, 0);
  pad->button(0);
  pad->touches(GuestDevice::lift(1), 0);
  EXPECT_TRUE(clone.waitFor(
      [&](auto&) {
        const auto touch = clone.keys(BTN_TOUCH);
        return !touch.empty() && touch.back() == 0;
      },
      30));
  EXPECT_GT(engine.reader().device(0)->drops.load(), 0) << "the flood did not overflow the reader";
  EXPECT_EQ(clone.keys(BTN_LEFT), (std::vector<int>{1, 0}));
}

std::string trackpadNode() {
  return findNode(GuestDevice::kMagicTrackpad2Name, "", false, 10);
}

std::vector<GuestDevice::HidTouch> threeOnTrackpad(int pressure = 30, int dx = 0) {
  return {{1, -1500 + dx, 0, pressure}, {2, 0 + dx, 200, pressure}, {3, 1500 + dx, 0, pressure}};
}

// Through the kernel's hid-magicmouse driver: what the desktop would get from a real trackpad.
TEST_F(TapKernel, MagicTrackpad2ThreeFingerClickAndForceClick) {
  auto trackpad = GuestDevice::magicTrackpad2();
  const std::string node = trackpadNode();
  ASSERT_FALSE(node.empty()) << "hid-magicmouse did not bind the trackpad";
  {
    Engine engine({"trackpadThreeClick"}, {node});
    ASSERT_EQ(engine.services.grabbedDeviceCount(), 1u);
    Output clone(findNode(GuestDevice::kMagicTrackpad2Name, "tavrin-virtual/", true));
    Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
    ASSERT_TRUE(clone.ok() && pointer.ok());
    trackpad->trackpadReport(threeOnTrackpad(), false);
    trackpad->trackpadReport(threeOnTrackpad(30, 5), false);
    trackpad->trackpadReport(threeOnTrackpad(120, 5), true);
    trackpad->trackpadReport(threeOnTrackpad(30, 5), false);
    trackpad->trackpadReport({}, false);
    EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
    EXPECT_TRUE(clone.waitFor([&](auto&) {
      return clone.keys(BTN_TOUCH) == std::vector<int>{1, 0};
    }));
    EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
    EXPECT_TRUE(clone.keys(BTN_LEFT).empty());
  }
  ASSERT_TRUE(waitUntilNoVirtualDevices());
  {
    Engine engine({"trackpadOneForce"}, {node});
    Output pointer(findNode(kPointerName, "tavrin-virtual/", true));
    ASSERT_TRUE(pointer.ok());
    trackpad->trackpadReport({{4, 0, 0, 30}}, false);
    trackpad->trackpadReport({{4, 0, 0, 100}}, true);
    trackpad->trackpadReport({{4, 0, 0, 230}}, true);  // deep
    EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 1; }));
    EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1}));
    trackpad->trackpadReport({{4, 0, 0, 90}}, true);  // eased off
    EXPECT_TRUE(pointer.waitFor([&](auto&) { return pointer.keys(BTN_MIDDLE).size() >= 2; }));
    EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}));
    trackpad->trackpadReport({{4, 0, 0, 30}}, false);
    trackpad->trackpadReport({}, false);
  }
}

// The Magic Mouse's touches in the driver's units (X -1100..1258, Y -1589..2047), firm enough
// that its own middle-button emulation counts them.
using MouseTouches = std::vector<GuestDevice::HidTouch>;
MouseTouches threeOnMouse(int jiggle = 0) {
  return {{1, -600 + jiggle, 200}, {2, -100 + jiggle, 600}, {3, 400 + jiggle, 200}};
}
MouseTouches lifted(MouseTouches touches) {
  for (GuestDevice::HidTouch& touch : touches) touch.down = false;
  return touches;
}

// A Magic Mouse through the kernel's hid-magicmouse driver, found and fed to the tap by the
// program's own input devices and registered by the engine's device listener, as on a desktop.
// The listener's id for it: its multitouch framework's.
struct ListenedMouse {
  std::unique_ptr<GuestDevice> mouse;
  std::uint64_t deviceId = 0;
  std::optional<Output> clone;
  std::optional<Output> pointer;
};

// Plugs in a Magic Mouse and waits until the engine grabbed it and registered it.
void plugInMouse(Engine& engine, ListenedMouse& listened, const std::string& uniq) {
  listened.mouse = GuestDevice::magicMouse(uniq);
  ASSERT_FALSE(findNode(GuestDevice::kMagicMouseName, "", false, 10).empty())
      << "hid-magicmouse did not bind the mouse";
  listened.clone.emplace(findNode(GuestDevice::kMagicMouseName, "tavrin-virtual/", true, 10));
  listened.pointer.emplace(findNode(kPointerName, "tavrin-virtual/", true));
  ASSERT_TRUE(listened.clone->ok() && listened.pointer->ok()) << "the mouse was not grabbed";
  for (const platform::MTDeviceRef device :
       engine.inputDevices->multitouch().MTDeviceCreateList()) {
    std::int32_t family = 0;
    engine.inputDevices->multitouch().MTDeviceGetFamilyID(device, family);
    if (family == platform::kMTFamilyMultiTouchMouse) {
      engine.inputDevices->multitouch().MTDeviceGetDeviceID(device, listened.deviceId);
    }
  }
  ASSERT_NE(listened.deviceId, 0u) << "the multitouch framework lists no mouse";
  ASSERT_TRUE(engine.waitForMouseRegistration(listened.deviceId));
}

// Unplugged, the mouse is let go: no longer registered, no longer grabbed, its clone gone.
void unplugMouse(Engine& engine, ListenedMouse& listened) {
  const std::size_t grabbed = engine.services.grabbedDeviceCount();
  listened.mouse->unplug();
  EXPECT_TRUE(eventually([&] {
    return !engine.listener->mouseRegistrar().isRegistered(listened.deviceId);
  })) << "the listener kept the unplugged mouse";
  EXPECT_TRUE(eventually([&] { return engine.services.grabbedDeviceCount() == grabbed - 1; }));
  EXPECT_TRUE(listened.clone->waitFor([&](auto&) { return listened.clone->gone; }, 5));
}

// Every event of the touches' lift reached the clone: nothing of the gesture is still on its way.
bool cloneSawLifts(const Output& clone, int lifts) {
  int ended = 0;
  for (const input_event& e : clone.events) {
    ended += e.type == EV_ABS && e.code == ABS_MT_TRACKING_ID && e.value == -1 ? 1 : 0;
  }
  return ended >= lifts;
}

TEST_F(TapKernel, MagicMouseThreeFingerClickIsOneMiddleClick) {
  Engine engine({"mouseThreeClick"}, {}, Engine::Reading::programDevices);
  ListenedMouse listened;
  ASSERT_NO_FATAL_FAILURE(plugInMouse(engine, listened, "aa:bb:cc:dd:ee:10"));
  GuestDevice& mouse = *listened.mouse;
  Output& clone = *listened.clone;
  Output& pointer = *listened.pointer;

  // Three fingers rest (each report changes a unit, or the kernel would send nothing), the
  // button goes down and up under them, they lift.
  mouse.mouseReport(threeOnMouse(), 0);
  mouse.mouseReport(threeOnMouse(1), 0);
  mouse.mouseReport(threeOnMouse(1), 1);
  mouse.mouseReport(threeOnMouse(), 0);
  mouse.mouseReport(lifted(threeOnMouse()), 0);
  EXPECT_TRUE(waitForAll({&clone, &pointer}, [&] {
    return clone.keys(BTN_MIDDLE).size() + pointer.keys(BTN_MIDDLE).size() >= 2 &&
           cloneSawLifts(clone, 3);
  }));
  EXPECT_EQ(middleClicks({&clone, &pointer}), 1);
  EXPECT_TRUE(clone.keys(BTN_LEFT).empty()) << "the desktop must not see a click of its own";
  EXPECT_TRUE(pointer.keys(BTN_LEFT).empty());

  // One finger on the left part: the mouse's own left click, on the clone.
  mouse.mouseReport({{4, -800, 300}}, 0);
  mouse.mouseReport({{4, -800, 300}}, 1);
  mouse.mouseReport({{4, -801, 300}}, 0);
  mouse.mouseReport({{4, -801, 300, 0, false}}, 0);
  EXPECT_TRUE(clone.waitFor([&](auto&) { return clone.keys(BTN_LEFT).size() >= 2; }));
  EXPECT_EQ(clone.keys(BTN_LEFT), (std::vector<int>{1, 0}));
  EXPECT_EQ(middleClicks({&clone, &pointer}), 1);

  // Motion, and the driver's own scrolling (a finger sliding 500 units: two wheel steps), pass
  // unchanged.
  mouse.mouseReport({}, 0, 5, -3);
  mouse.mouseReport({{8, 0, -500}}, 0);
  mouse.mouseReport({{8, 0, 0}}, 0);
  mouse.mouseReport({{8, 0, 0, 0, false}}, 0);
  const auto total = [&](unsigned code) {
    int sum = 0;
    for (const input_event& e : clone.events)
      sum += e.type == EV_REL && e.code == code ? e.value : 0;
    return sum;
  };
  EXPECT_TRUE(clone.waitFor([&](auto&) { return cloneSawLifts(clone, 5); }));
  EXPECT_EQ(total(REL_X), 5);
  EXPECT_EQ(total(REL_Y), -3);
  EXPECT_EQ(total(REL_WHEEL), -2);
  EXPECT_EQ(middleClicks({&clone, &pointer}), 1);

  unplugMouse(engine, listened);
}

// The centre click with a light finger is the engine's; a firm one in the centre the kernel
// already turns into its own middle button (hid-magicmouse's emulation), which passes; two fingers
// and a click are the engine's again: one middle click each time, never a left one. The
// three-finger tap posts its click.
TEST_F(TapKernel, MagicMouseCentreAndTwoFingerClicksAndThreeFingerTap) {
  Engine engine({"mouseOneCenter", "mouseTwoClick", "mouseThreeTap"}, {},
                Engine::Reading::programDevices);
  ListenedMouse listened;
  ASSERT_NO_FATAL_FAILURE(plugInMouse(engine, listened, "aa:bb:cc:dd:ee:11"));
  GuestDevice& mouse = *listened.mouse;
  Output& clone = *listened.clone;
  Output& pointer = *listened.pointer;

  struct Case {
    const char* what;
    MouseTouches touches;
  };
  const Case cases[] = {
      {"one light finger in the centre: the engine's click", {{5, -40, 300, 0, true, 4}}},
      {"one firm finger in the centre: the kernel's middle button", {{5, -40, 300}}},
      {"two fingers: the engine's click", {{6, -500, 300}, {7, 300, 300}}},
  };
  int clicks = 0;
  int lifts = 0;
  for (const Case& c : cases) {
    // The fingers land and rest (a unit of motion, or the kernel would send nothing), the button
    // goes down and up under them, they lift.
    MouseTouches resting = c.touches;
    for (GuestDevice::HidTouch& touch : resting) touch.x += 1;
    mouse.mouseReport(c.touches, 0);
    mouse.mouseReport(resting, 0);
    mouse.mouseReport(resting, 1);
    mouse.mouseReport(c.touches, 0);
    mouse.mouseReport(lifted(c.touches), 0);
    ++clicks;
    lifts += static_cast<int>(c.touches.size());
    EXPECT_TRUE(waitForAll({&clone, &pointer}, [&] {
      return clone.keys(BTN_MIDDLE).size() + pointer.keys(BTN_MIDDLE).size() >=
                 2u * static_cast<unsigned>(clicks) &&
             cloneSawLifts(clone, lifts);
    })) << c.what;
    EXPECT_EQ(middleClicks({&clone, &pointer}), clicks) << c.what;
    EXPECT_TRUE(clone.keys(BTN_LEFT).empty() && pointer.keys(BTN_LEFT).empty()) << c.what;
  }

  mouse.mouseReport(threeOnMouse(), 0);
  mouse.mouseReport(lifted(threeOnMouse()), 0);
  EXPECT_TRUE(waitForAll({&clone, &pointer}, [&] {
    return clone.keys(BTN_MIDDLE).size() + pointer.keys(BTN_MIDDLE).size() >= 8;
  })) << "the three-finger tap gave no middle click";
  EXPECT_EQ(middleClicks({&clone, &pointer}), 4);
  EXPECT_TRUE(clone.keys(BTN_LEFT).empty() && pointer.keys(BTN_LEFT).empty());

  unplugMouse(engine, listened);
}

}  // namespace
}  // namespace tavrin::linux_os::kernel
