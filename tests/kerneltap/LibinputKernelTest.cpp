// Runs inside a qemu guest (scripts/qemu-guest-test.sh): what the desktop's own input stack,
// libinput, makes of the program's devices (the clones and the virtual pointer) on the real
// kernel, against what it makes of the bare devices, on libinput's defaults and with tapping or
// clickfinger on.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/kerneltap/KernelEngine.h"
#include "tests/linux/guest/GuestLibinput.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;
using guest::GuestLibinput;
using Contact = GuestDevice::Contact;
using LibinputEvents = std::vector<GuestLibinput::Event>;

constexpr const char* kJudgedPad = "Tavrin judged clickpad";
// A frame every 12 ms, as a touchpad reports; the desktop's timers see real time.
constexpr double kFrameSeconds = 0.012;

void pauseFor(double seconds) {
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
}

// Each test starts once the devices of the last one's program are gone.
class LibinputKernel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(waitUntilNoVirtualDevices()); }
};

std::string padNode(const char* name = kJudgedPad) {
  return findNode(name);
}
std::string cloneNode(const char* name = kJudgedPad) {
  return findNode(name, "tavrin-virtual/", true);
}
std::string pointerNode() {
  return findNode(kPointerName, "tavrin-virtual/", true);
}

// Fingers land as given, move `steps` frames by (dx, dy) each and lift; the contacts as they
// ended come back, so that the next stroke can begin where this one ended.
std::vector<Contact> stroke(GuestDevice& pad, std::vector<Contact> contacts, int dx, int dy,
                            int steps) {
  const int fingers = static_cast<int>(contacts.size());
  pad.touches(contacts, fingers);
  pauseFor(kFrameSeconds);
  for (int step = 0; step < steps; ++step) {
    for (Contact& contact : contacts) {
      contact.x += dx;
      contact.y += dy;
    }
    pad.touches(contacts, fingers);
    pauseFor(kFrameSeconds);
  }
  std::vector<Contact> lifts;
  for (const Contact& contact : contacts) lifts.push_back({contact.slot, -1});
  pad.touches(lifts, 0);
  return contacts;
}

// New touches in the same slots, where the last ones ended and as firm: the kernel sends their
// tracking ids alone.
std::vector<Contact> again(std::vector<Contact> ended, int idBase, std::size_t count) {
  ended.resize(count);
  for (Contact& contact : ended) contact.id = idBase + contact.slot;
  return ended;
}

// libinput's report of one stroke, runs of like events summed: what a client would act on.
struct Stretch {
  std::string type;
  int fingers = 0;
  int events = 0;
  double rawDx = 0, rawDy = 0, dx = 0, dy = 0, vertical = 0, horizontal = 0;
};
std::vector<Stretch> stretchesOf(const LibinputEvents& events) {
  std::vector<Stretch> runs;
  for (const GuestLibinput::Event& e : events) {
    if (e.type == "added") continue;
    if (runs.empty() || runs.back().type != e.type || runs.back().fingers != e.fingers) {
      runs.push_back({e.type, e.fingers});
    }
    Stretch& run = runs.back();
    ++run.events;
    run.rawDx += e.unacceleratedDx;
    run.rawDy += e.unacceleratedDy;
    run.dx += e.dx;
    run.dy += e.dy;
    run.vertical += e.vertical;
    run.horizontal += e.horizontal;
  }
  return runs;
}
std::string describe(const std::vector<Stretch>& runs) {
  std::ostringstream text;
  for (const Stretch& r : runs) {
    text << "  " << r.type << " x" << r.events << " fingers " << r.fingers << " raw " << r.rawDx
         << "," << r.rawDy << " accel " << r.dx << "," << r.dy << " scroll " << r.vertical << ","
         << r.horizontal << "\n";
  }
  return text.str();
}
// Within a part of the larger, or a unit: pointer acceleration sees each output's own timing.
bool near(double a, double b, double part) {
  return std::fabs(a - b) <= std::max(1.0, part * std::max(std::fabs(a), std::fabs(b)));
}
bool sameStretches(const std::vector<Stretch>& bare, const std::vector<Stretch>& clone) {
  if (bare.size() != clone.size()) return false;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    const Stretch& b = bare[i];
    const Stretch& c = clone[i];
    if (b.type != c.type || b.fingers != c.fingers || !near(b.rawDx, c.rawDx, 0.15) ||
        !near(b.rawDy, c.rawDy, 0.15) || !near(b.dx, c.dx, 0.3) || !near(b.dy, c.dy, 0.3) ||
        !near(b.vertical, c.vertical, 0.3) || !near(b.horizontal, c.horizontal, 0.3)) {
      return false;
    }
  }
  return true;
}

// The strokes of a hand on the pad, each beginning where its slots' last touches ended: three
// fingers sliding right (a swipe), two sliding down (scrolling), one moving (the pointer). Before
// them, a three-finger stroke leaves its values in the slots; `afterFirst` runs between the two
// (the program starts then, when it starts at all). What libinput reported for each of the three.
std::vector<std::vector<Stretch>> playHand(GuestDevice& pad, GuestLibinput& desktop,
                                           const std::function<void()>& afterFirst) {
  std::vector<Contact> ended =
      stroke(pad, {{0, 1, 300, 300}, {1, 2, 500, 320}, {2, 3, 700, 300}}, 4, 4, 5);
  afterFirst();
  desktop.settle(0.3);
  desktop.clear();
  struct Part {
    std::size_t fingers;
    int dx;
    int dy;
  };
  std::vector<std::vector<Stretch>> reports;
  int idBase = 10;
  for (const Part& part : {Part{3, 8, 0}, Part{2, 0, 10}, Part{1, 6, 4}}) {
    ended = stroke(pad, again(ended, idBase, part.fingers), part.dx, part.dy, 12);
    desktop.settle(0.4);
    reports.push_back(stretchesOf(desktop.events()));
    desktop.clear();
    idBase += 10;
  }
  return reports;
}

TEST_F(LibinputKernel, TouchesThatBeginWhereTheirSlotsEndedReachLibinputAsFromTheBareDevice) {
  std::vector<std::vector<Stretch>> bare;
  {
    auto pad = GuestDevice::clickpad({.name = kJudgedPad});
    GuestLibinput desktop;
    ASSERT_TRUE(desktop.add(padNode())) << "libinput refused the bare clickpad";
    bare = playHand(*pad, desktop, [] {});
  }
  ASSERT_TRUE(waitUntilNoVirtualDevices());
  std::vector<std::vector<Stretch>> through;
  {
    auto pad = GuestDevice::clickpad({.name = kJudgedPad});
    GuestLibinput desktop;
    std::optional<Engine> engine;
    through = playHand(*pad, desktop, [&] {
      engine.emplace(std::vector<std::string>{"trackpadThreeClick"},
                     std::vector<std::string>{padNode()});
      ASSERT_EQ(engine->services.grabbedDeviceCount(), 1u);
      ASSERT_TRUE(desktop.add(cloneNode())) << "libinput refused the clone";
      ASSERT_TRUE(desktop.add(pointerNode())) << "libinput refused the virtual pointer";
    });
  }
  const char* parts[] = {"three fingers", "two fingers", "one finger"};
  const char* expected[] = {"swipe-begin", "scroll", "motion"};
  ASSERT_EQ(bare.size(), 3u);
  ASSERT_EQ(through.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    bool reported = false;
    for (const Stretch& run : bare[i]) reported = reported || run.type == expected[i];
    EXPECT_TRUE(reported) << parts[i] << ": libinput reported no " << expected[i]
                          << " for the bare pad:\n"
                          << describe(bare[i]);
    std::printf("libinput, %s, bare pad:\n%sthrough the program:\n%s", parts[i],
                describe(bare[i]).c_str(), describe(through[i]).c_str());
    EXPECT_TRUE(sameStretches(bare[i], through[i])) << parts[i] << ", bare pad:\n"
                                                    << describe(bare[i]) << "through the program:\n"
                                                    << describe(through[i]);
  }
}

// What libinput's client sees of a three-finger click held while the fingers move.
TEST_F(LibinputKernel, AThreeFingerClickHeldAndMovedIsAMiddleDragOnLibinputsDefaults) {
  auto pad = GuestDevice::clickpad({.name = kJudgedPad});
  Engine engine({"trackpadThreeClick"}, {padNode()});
  GuestLibinput desktop;
  ASSERT_TRUE(desktop.add(cloneNode()) && desktop.add(pointerNode()));
  std::vector<Contact> hand = {{0, 1, 300, 300}, {1, 2, 500, 320}, {2, 3, 700, 300}};
  pad->touches(hand, 3);
  pauseFor(kFrameSeconds);
  hand[0].x += 1;
  pad->touches(hand, 3);
  pad->button(1);
  const auto middle = [](bool pressed) {
    return [pressed](const LibinputEvents& events) {
      for (const GuestLibinput::Event& e : events) {
        if (e.type == "button" && e.button == BTN_MIDDLE && e.pressed == pressed) return true;
      }
      return false;
    };
  };
  // Nothing is released yet: a press held back until its release would never come now.
  ASSERT_TRUE(desktop.waitFor(middle(true), 5)) << "the middle press did not reach the client:\n"
                                                << GuestLibinput::describe(desktop.events());
  for (int step = 0; step < 15; ++step) {
    for (Contact& contact : hand) contact.x += 6;
    pad->touches(hand, 3);
    pauseFor(kFrameSeconds);
  }
  pad->button(0);
  pad->touches({{0, -1}, {1, -1}, {2, -1}}, 0);
  ASSERT_TRUE(desktop.waitFor(middle(false), 5)) << GuestLibinput::describe(desktop.events());
  desktop.settle(0.3);
  const LibinputEvents& events = desktop.events();
  std::size_t press = events.size(), release = events.size();
  int moves = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const GuestLibinput::Event& e = events[i];
    if (e.type == "button" && e.button == BTN_MIDDLE) (e.pressed ? press : release) = i;
    if (e.type == "motion" && press < i && release == events.size()) ++moves;
  }
  EXPECT_GT(moves, 5) << "the pointer did not move while the middle button was held:\n"
                      << GuestLibinput::describe(events);
  EXPECT_EQ(desktop.middleClicks(), 1);
  EXPECT_TRUE(desktop.only({"button"}).size() == 2) << GuestLibinput::describe(events);
}

// Clicks the client sees, by button, for one gesture: none may come twice, from the program and
// from libinput's own tapping or clickfinger on the clone.
struct Clicks {
  int left = 0;
  int right = 0;
  int middle = 0;
  friend bool operator==(const Clicks&, const Clicks&) = default;
};
Clicks clicksOf(const LibinputEvents& events) {
  Clicks clicks;
  for (const GuestLibinput::Event& e : events) {
    if (e.type != "button" || !e.pressed) continue;
    (e.button == BTN_LEFT ? clicks.left : e.button == BTN_RIGHT ? clicks.right : clicks.middle)++;
  }
  return clicks;
}
std::string describe(const Clicks& c) {
  return std::to_string(c.left) + " left, " + std::to_string(c.right) + " right, " +
         std::to_string(c.middle) + " middle";
}

TEST_F(LibinputKernel, NoGestureClicksTwiceWithLibinputsTappingOrClickfingerOn) {
  // A tap whose fingers lift one a frame, or together.
  enum class Gesture { tap, tapLiftingOneByOne, click };
  struct Case {
    const char* what;
    bool programTaps;  // the program's three-finger tap is chosen, beside its three-finger click
    GuestLibinput::Options desktop;
    int fingers;
    Gesture gesture;
    Clicks expected;
  };
  const GuestLibinput::Options defaults{};
  const GuestLibinput::Options tapping{.tapping = true};
  const GuestLibinput::Options clickfinger{.clickfinger = true};
  const Case cases[] = {
      {"defaults, three-finger tap: the program's", true, defaults, 3, Gesture::tap, {0, 0, 1}},
      {"tapping, three-finger tap: the program's alone", true, tapping, 3, Gesture::tap, {0, 0, 1}},
      {"tapping, three-finger tap lifting one by one: the program's alone",
       true,
       tapping,
       3,
       Gesture::tapLiftingOneByOne,
       {0, 0, 1}},
      {"tapping, quick three-finger click: the program's alone",
       true,
       tapping,
       3,
       Gesture::click,
       {0, 0, 1}},
      {"tapping, one-finger tap: libinput's", true, tapping, 1, Gesture::tap, {1, 0, 0}},
      {"tapping, two-finger tap: libinput's", true, tapping, 2, Gesture::tap, {0, 1, 0}},
      {"clickfinger, three-finger click: the program's alone",
       true,
       clickfinger,
       3,
       Gesture::click,
       {0, 0, 1}},
      {"clickfinger, one-finger click: libinput's",
       true,
       clickfinger,
       1,
       Gesture::click,
       {1, 0, 0}},
      {"clickfinger, two-finger click: libinput's",
       true,
       clickfinger,
       2,
       Gesture::click,
       {0, 1, 0}},
      {"the program's tap not chosen, defaults, three-finger tap: nothing",
       false,
       defaults,
       3,
       Gesture::tap,
       {0, 0, 0}},
      {"the program's tap not chosen, tapping, three-finger tap: libinput's",
       false,
       tapping,
       3,
       Gesture::tap,
       {0, 0, 1}},
      {"the program's tap not chosen, tapping, lifting one by one: libinput's",
       false,
       tapping,
       3,
       Gesture::tapLiftingOneByOne,
       {0, 0, 1}},
      {"the program's tap not chosen, tapping, quick three-finger click: the program's",
       false,
       tapping,
       3,
       Gesture::click,
       {0, 0, 1}},
  };
  auto pad = GuestDevice::clickpad({.name = kJudgedPad});
  int idBase = 100;
  for (const bool programTaps : {true, false}) {
    ASSERT_TRUE(waitUntilNoVirtualDevices());
    std::vector<std::string> gestures{"trackpadThreeClick"};
    if (programTaps) gestures.push_back("trackpadThreeTap");
    Engine engine(gestures, {padNode()});
    for (const Case& c : cases) {
      if (c.programTaps != programTaps) continue;
      GuestLibinput desktop;
      ASSERT_TRUE(desktop.add(cloneNode(), c.desktop) && desktop.add(pointerNode(), c.desktop));
      std::vector<Contact> hand = {
          {0, idBase, 300, 300}, {1, idBase + 1, 500, 320}, {2, idBase + 2, 700, 300}};
      hand.resize(static_cast<std::size_t>(c.fingers));
      pad->touches(hand, c.fingers);
      pauseFor(kFrameSeconds);
      if (c.gesture == Gesture::click) {
        pad->button(1);
        pauseFor(kFrameSeconds);
        pad->button(0);
      }
      if (c.gesture == Gesture::tapLiftingOneByOne) {
        for (std::size_t lifted = 1; lifted < hand.size(); ++lifted) {
          std::vector<Contact> frame = hand;
          for (std::size_t i = 0; i < lifted; ++i) frame[i] = {hand[i].slot, -1};
          pad->touches(frame, c.fingers - static_cast<int>(lifted));
          pauseFor(kFrameSeconds);
        }
      }
      std::vector<Contact> lifts;
      for (const Contact& contact : hand) lifts.push_back({contact.slot, -1});
      pad->touches(lifts, 0);
      // Long enough for every timer of libinput's (the tap's drag wait is 300 ms) and the
      // program's.
      desktop.waitFor([&](const LibinputEvents& events) { return clicksOf(events) == c.expected; },
                      3);
      desktop.settle(0.6);
      EXPECT_EQ(describe(clicksOf(desktop.events())), describe(c.expected))
          << c.what << ":\n"
          << GuestLibinput::describe(desktop.events());
      EXPECT_NE(desktop.middleClicks(), -1) << c.what;
      idBase += 10;
    }
  }
}

TEST_F(LibinputKernel,
       FingersInSlotsTwentyToTwentyTwoOfASixtyFourSlotPadAndAClickAreOneMiddleClick) {
  auto pad = GuestDevice::clickpad({.name = "Tavrin wide clickpad", .slots = 64});
  Engine engine({"trackpadThreeClick"}, {padNode("Tavrin wide clickpad")});
  GuestLibinput desktop;
  ASSERT_TRUE(desktop.add(cloneNode("Tavrin wide clickpad")) && desktop.add(pointerNode()));
  const std::vector<Contact> hand = {{20, 1, 300, 300}, {21, 2, 500, 320}, {22, 3, 700, 300}};
  pad->touches(hand, 3);
  pad->button(1);
  pad->button(0);
  pad->touches({{20, -1}, {21, -1}, {22, -1}}, 0);
  desktop.waitFor([](const LibinputEvents& events) { return clicksOf(events).middle == 1; }, 5);
  desktop.settle(0.5);
  EXPECT_EQ(describe(clicksOf(desktop.events())), describe(Clicks{0, 0, 1}))
      << GuestLibinput::describe(desktop.events());
}

std::vector<GuestDevice::HidTouch> onTrackpad(int count, int dx = 0, int pressure = 30) {
  std::vector<GuestDevice::HidTouch> touches = {
      {1, -1500 + dx, 0, pressure}, {2, 0 + dx, 200, pressure}, {3, 1500 + dx, 0, pressure}};
  touches.resize(static_cast<std::size_t>(count));
  return touches;
}

// The Magic Trackpad 2 through hid-magicmouse, as libinput takes it (an Apple touchpad: its
// quirks, clickfinger by default): the three-finger click and the three-finger tap are one middle
// click each, and one finger landing where its slot's last touch ended moves the pointer.
TEST_F(LibinputKernel, MagicTrackpad2ThroughLibinputWithTappingOnAndOff) {
  auto trackpad = GuestDevice::magicTrackpad2();
  const std::string node = findNode(GuestDevice::kMagicTrackpad2Name, "", false, 10);
  ASSERT_FALSE(node.empty()) << "hid-magicmouse did not bind the trackpad";
  // A finger rests and lifts before the program starts; the driver keeps its values.
  trackpad->trackpadReport(onTrackpad(1), false);
  trackpad->trackpadReport({}, false);
  Engine engine({"trackpadThreeClick", "trackpadThreeTap"}, {node});
  ASSERT_EQ(engine.services.grabbedDeviceCount(), 1u);
  for (const bool tapping : {false, true}) {
    GuestLibinput desktop;
    ASSERT_TRUE(desktop.add(cloneNode(GuestDevice::kMagicTrackpad2Name), {.tapping = tapping}) &&
                desktop.add(pointerNode(), {.tapping = tapping}));
    for (int step = 0; step < 12; ++step) {
      trackpad->trackpadReport(onTrackpad(1, step * 30), false);
      pauseFor(kFrameSeconds);
    }
    trackpad->trackpadReport({}, false);
    desktop.settle(0.5);
    EXPECT_GT(desktop.only({"motion"}).size(), 3u)
        << "tapping " << tapping << ": one finger did not move the pointer:\n"
        << GuestLibinput::describe(desktop.events());
    desktop.clear();

    trackpad->trackpadReport(onTrackpad(3), false);
    trackpad->trackpadReport(onTrackpad(3, 5), false);
    trackpad->trackpadReport(onTrackpad(3, 5, 120), true);
    trackpad->trackpadReport(onTrackpad(3, 5), false);
    trackpad->trackpadReport({}, false);
    desktop.waitFor([](const LibinputEvents& events) { return clicksOf(events).middle == 1; }, 5);
    desktop.settle(0.6);
    EXPECT_EQ(describe(clicksOf(desktop.events())), describe(Clicks{0, 0, 1}))
        << "tapping " << tapping << ", three-finger click:\n"
        << GuestLibinput::describe(desktop.events());
    desktop.clear();

    trackpad->trackpadReport(onTrackpad(3), false);
    pauseFor(kFrameSeconds);
    trackpad->trackpadReport(onTrackpad(3, 1), false);
    trackpad->trackpadReport({}, false);
    desktop.waitFor([](const LibinputEvents& events) { return clicksOf(events).middle == 1; }, 5);
    desktop.settle(0.6);
    EXPECT_EQ(describe(clicksOf(desktop.events())), describe(Clicks{0, 0, 1}))
        << "tapping " << tapping << ", three-finger tap:\n"
        << GuestLibinput::describe(desktop.events());
  }
}

using MouseTouches = std::vector<GuestDevice::HidTouch>;
MouseTouches threeOnMouse(int jiggle = 0) {
  return {{1, -600 + jiggle, 200}, {2, -100 + jiggle, 600}, {3, 400 + jiggle, 200}};
}
MouseTouches lifted(MouseTouches touches) {
  for (GuestDevice::HidTouch& touch : touches) touch.down = false;
  return touches;
}

// The Magic Mouse, found by the program's own input devices and registered by the engine's
// listener, as libinput takes its clone: motion as from the bare mouse, one middle click for
// three fingers and a click, the one-finger click libinput's left one.
TEST_F(LibinputKernel, MagicMouseThroughLibinput) {
  Engine engine({"mouseThreeClick"}, {}, Engine::Reading::programDevices);
  auto mouse = GuestDevice::magicMouse("aa:bb:cc:dd:ee:21");
  ASSERT_FALSE(findNode(GuestDevice::kMagicMouseName, "", false, 10).empty());
  const std::string clone = findNode(GuestDevice::kMagicMouseName, "tavrin-virtual/", true, 10);
  ASSERT_FALSE(clone.empty()) << "the mouse was not grabbed";
  std::uint64_t deviceId = 0;
  for (const platform::MTDeviceRef device :
       engine.inputDevices->multitouch().MTDeviceCreateList()) {
    std::int32_t family = 0;
    engine.inputDevices->multitouch().MTDeviceGetFamilyID(device, family);
    if (family == platform::kMTFamilyMultiTouchMouse) {
      engine.inputDevices->multitouch().MTDeviceGetDeviceID(device, deviceId);
    }
  }
  ASSERT_TRUE(engine.waitForMouseRegistration(deviceId));
  for (const bool tapping : {false, true}) {
    GuestLibinput desktop;
    ASSERT_TRUE(desktop.add(clone, {.tapping = tapping}) &&
                desktop.add(pointerNode(), {.tapping = tapping}));
    for (int step = 0; step < 8; ++step) {
      mouse->mouseReport({}, 0, 5, -3);
      pauseFor(kFrameSeconds);
    }
    desktop.settle(0.3);
    double rawX = 0, rawY = 0;
    for (const GuestLibinput::Event& e : desktop.only({"motion"})) {
      rawX += e.unacceleratedDx;
      rawY += e.unacceleratedDy;
    }
    EXPECT_NEAR(rawX, 40, 0.01) << GuestLibinput::describe(desktop.events());
    EXPECT_NEAR(rawY, -24, 0.01);
    desktop.clear();

    mouse->mouseReport(threeOnMouse(), 0);
    mouse->mouseReport(threeOnMouse(1), 0);
    mouse->mouseReport(threeOnMouse(1), 1);
    mouse->mouseReport(threeOnMouse(), 0);
    mouse->mouseReport(lifted(threeOnMouse()), 0);
    mouse->mouseReport({{4, -800, 300}}, 0);
    mouse->mouseReport({{4, -800, 300}}, 1);
    mouse->mouseReport({{4, -801, 300}}, 0);
    mouse->mouseReport({{4, -801, 300, 0, false}}, 0);
    desktop.waitFor([](const LibinputEvents& e) { return clicksOf(e) == Clicks{1, 0, 1}; }, 5);
    desktop.settle(0.5);
    EXPECT_EQ(describe(clicksOf(desktop.events())), describe(Clicks{1, 0, 1}))
        << "tapping " << tapping << ":\n"
        << GuestLibinput::describe(desktop.events());
  }
}

}  // namespace
}  // namespace tavrin::linux_os::kernel
