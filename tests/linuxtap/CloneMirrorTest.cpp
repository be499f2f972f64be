#include "Platform/linux/input/CloneMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Platform/linux/input/LinuxEventServices.h"
#include "tests/linuxtap/TapTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

using platform::EventRecord;
using platform::EventType;

constexpr std::uint64_t kButtons = 0x1E;
constexpr std::uint64_t kGesture = 0x20000000;

struct Touch {
  int id = -1;
  int x = 0;
  int y = 0;
  int pressure = 0;
  friend bool operator==(const Touch&, const Touch&) = default;
};
using Touches = std::map<int, Touch>;  // by slot, the live ones

// What a reader of the clone holds at each SYN_REPORT, from what was written: a new uinput
// device's slots are empty and zero, slot 0 current.
std::vector<Touches> touchesAtReports(const std::vector<Written>& events) {
  std::map<int, Touch> slots;
  int slot = 0;
  std::vector<Touches> reports;
  for (const Written& e : events) {
    if (e.type == EV_SYN && e.code == SYN_REPORT) {
      Touches live;
      for (const auto& [index, touch] : slots) {
        if (touch.id >= 0) live[index] = touch;
      }
      reports.push_back(live);
    }
    if (e.type != EV_ABS) continue;
    if (e.code == ABS_MT_SLOT) {
      slot = e.value;
      continue;
    }
    Touch& touch = slots.try_emplace(slot, Touch{}).first->second;
    if (e.code == ABS_MT_TRACKING_ID) touch.id = e.value;
    if (e.code == ABS_MT_POSITION_X) touch.x = e.value;
    if (e.code == ABS_MT_POSITION_Y) touch.y = e.value;
    if (e.code == ABS_MT_PRESSURE) touch.pressure = e.value;
  }
  return reports;
}

// Passes everything and keeps the gesture events; when it takes taps, it answers touches that all
// end with a middle click of its own, posted from the callback as the engine's tap does.
struct PassAll {
  std::vector<EventRecord> gestures;
  LinuxEventServices* services = nullptr;
  bool takesTaps = false;
  static EventRecord* callback(EventType type, EventRecord* event, void* context) {
    auto* taps = static_cast<PassAll*>(context);
    if (type != EventType::gesture) return event;
    taps->gestures.push_back(*event);
    const bool allEnd = std::all_of(event->touches.begin(), event->touches.end(),
                                    [](const platform::PlatformTouch& t) { return t.phase == 8; });
    if (taps->takesTaps && allEnd && !event->touches.empty()) {
      for (EventType click : {EventType::otherMouseDown, EventType::otherMouseUp}) {
        EventRecord posted;
        posted.type = click;
        posted.buttonNumber = 2;
        taps->services->CGEventPost(platform::EventTapLocation::hid, posted);
      }
    }
    return event;
  }
};

class CloneMirrorTest : public ::testing::Test {
 protected:
  CollectingLog log;
  RecordingOutputs outputs;
  FakeDevice pad{FakeDevice::Kind::clickpad};
  LinuxEventServices services{log, outputs, {.readX11 = false, .readKeyboards = false}};
  PassAll taps;

  void grab(FakeDevice& device) {
    taps.services = &services;
    services.deviceAdded(device);
    const auto ref =
        services.CGEventTapCreate({}, {}, {}, kButtons | kGesture, &PassAll::callback, &taps);
    services.CFRunLoopAddSourceToCurrentRunLoop(services.CFMachPortCreateRunLoopSource(ref, 0));
    ASSERT_TRUE(device.grabbed);
  }
  // The reader applies the frame to the device's state before the tap sees it.
  void send(FakeDevice& device, std::initializer_list<input_event> events, double seconds = 0) {
    std::vector<input_event> frame = frameOf(events);
    for (input_event& e : frame) {
      e.input_event_sec = static_cast<long>(seconds);
      e.input_event_usec = static_cast<long>((seconds - static_cast<long>(seconds)) * 1e6);
      if (e.type == EV_KEY || e.type == EV_ABS) {
        libevdev_set_event_value(&device.evdev(), e.type, e.code, e.value);
      }
    }
    services.frame(device, frame.data(), frame.size());
  }
  // Fingers land in the given slots with only their tracking ids, as the kernel sends a touch
  // that begins where its slot's last one ended.
  void land(FakeDevice& device, std::initializer_list<int> slots, int idBase, double seconds = 0) {
    for (int slot : slots) {
      send(device, {ev(EV_ABS, ABS_MT_SLOT, slot), ev(EV_ABS, ABS_MT_TRACKING_ID, idBase + slot)},
           seconds);
    }
  }
  void lift(FakeDevice& device, std::initializer_list<int> slots, double seconds = 0) {
    for (int slot : slots) {
      send(device, {ev(EV_ABS, ABS_MT_SLOT, slot), ev(EV_ABS, ABS_MT_TRACKING_ID, -1)}, seconds);
    }
  }
  RecordingSink& clone() { return *outputs.clones.at(0); }
};

TEST_F(CloneMirrorTest, ATouchThatBeginsWhereItsSlotLastEndedReachesTheCloneWhereItIs) {
  // The hand's last touches ended before the program grabbed the pad; their values stay in the
  // device's slots, and the kernel will not send them again.
  const Touch last[3] = {{-1, 300, 400, 40}, {-1, 500, 420, 41}, {-1, 700, 400, 42}};
  for (int slot = 0; slot < 3; ++slot) {
    libevdev_set_slot_value(&pad.evdev(), slot, ABS_MT_POSITION_X, last[slot].x);
    libevdev_set_slot_value(&pad.evdev(), slot, ABS_MT_POSITION_Y, last[slot].y);
    libevdev_set_slot_value(&pad.evdev(), slot, ABS_MT_PRESSURE, last[slot].pressure);
  }
  grab(pad);
  struct Case {
    const char* name;
    std::initializer_list<int> slots;
  };
  const Case cases[] = {{"three fingers", {0, 1, 2}}, {"two fingers", {0, 1}}, {"one finger", {2}}};
  int idBase = 10;
  // The clone's record is kept whole: what a reader holds follows from all of it.
  for (const Case& c : cases) {
    land(pad, c.slots, idBase, 10.0 * idBase);  // slowly: the desktop's tap is not in question
    const std::vector<Touches> reports = touchesAtReports(clone().events());
    ASSERT_FALSE(reports.empty()) << c.name;
    Touches expected;
    for (int slot : c.slots)
      expected[slot] = {idBase + slot, last[slot].x, last[slot].y, last[slot].pressure};
    EXPECT_EQ(reports.back(), expected) << c.name;
    lift(pad, c.slots, 10.0 * idBase + 5);
    idBase += 10;
  }
  // A touch that moved ends; the next one in its slot begins where it ended.
  send(pad, {ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_TRACKING_ID, 90),
             ev(EV_ABS, ABS_MT_POSITION_X, 333)});
  lift(pad, {0});
  land(pad, {0}, 91);
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{0, {91, 333, 400, 40}}}));
}

TEST_F(CloneMirrorTest, TheCloneTakesTheDevicesCurrentSlotAndHeldKeysAtTheGrab) {
  // The device's last frame named slot 2; its next frames write there without saying so.
  libevdev_set_event_value(&pad.evdev(), EV_ABS, ABS_MT_SLOT, 2);
  libevdev_set_event_value(&pad.evdev(), EV_KEY, BTN_TOOL_FINGER, 1);
  grab(pad);
  EXPECT_EQ(clone().keys(), (std::vector<Written>{{EV_KEY, BTN_TOOL_FINGER, 1}}));
  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, 7), ev(EV_ABS, ABS_MT_POSITION_X, 11)});
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{2, {7, 11, 0, 0}}}));
  ASSERT_EQ(taps.gestures.size(), 1u);
  EXPECT_EQ(taps.gestures[0].touches.size(), 1u);
}

TEST_F(CloneMirrorTest, FingersInSlotsTwentyToTwentyTwoOfASixtyFourSlotPadAreTouches) {
  FakeDevice wide(FakeDevice::Kind::clickpad, 9, 64);
  grab(wide);
  for (int slot : {20, 21, 22}) {
    send(wide, {ev(EV_ABS, ABS_MT_SLOT, slot), ev(EV_ABS, ABS_MT_TRACKING_ID, slot),
                ev(EV_ABS, ABS_MT_POSITION_X, slot * 100), ev(EV_ABS, ABS_MT_PRESSURE, 50)});
  }
  ASSERT_FALSE(taps.gestures.empty());
  EXPECT_EQ(taps.gestures.back().touches.size(), 3u);
  EXPECT_EQ(touchesAtReports(clone().events()).back().size(), 3u);
  EXPECT_EQ(CloneMirror::kMaxSlots, 64u) << "the kernel's most";
  services.deviceRemoved(wide);  // it goes before the services do
}

// libinput makes a middle click of three fingers that land and lift within 180 ms without
// sliding 1.3 mm, decides at the first lift, and gives the tap up on a fourth finger. The clone
// keeps such fingers until the last lifts; when the taps answered with a click, it shows a fourth
// finger for a frame before they go, and never otherwise.
TEST_F(CloneMirrorTest, AThreeFingerTapTheTapsTakeReachesTheCloneWithAFourthFinger) {
  struct Case {
    const char* name;
    std::initializer_list<int> slots;
    double liftSeconds;
    int slideUnits;  // 47 a millimetre
    bool takes;
    bool fourthFinger;
    bool liftTogether;  // on the clone
  };
  const Case cases[] = {
      {"a quick three-finger tap the taps take", {0, 1, 2}, 0.1, 0, true, true, true},
      {"a quick three-finger tap left to the desktop", {0, 1, 2}, 0.1, 0, false, false, true},
      {"three fingers resting", {0, 1, 2}, 0.5, 0, true, false, false},
      {"three fingers sliding", {0, 1, 2}, 0.1, 150, true, false, false},
      {"two fingers", {0, 1}, 0.1, 0, true, false, false},
      {"four fingers", {0, 1, 2, 3}, 0.1, 0, true, false, false},
  };
  grab(pad);
  double start = 100;
  int idBase = 100;
  for (const Case& c : cases) {
    taps.takesTaps = c.takes;
    const std::size_t beforeLanding = touchesAtReports(clone().events()).size();
    land(pad, c.slots, idBase, start);
    if (c.slideUnits != 0) {
      for (int slot : c.slots) {
        send(pad, {ev(EV_ABS, ABS_MT_SLOT, slot), ev(EV_ABS, ABS_MT_POSITION_X, c.slideUnits)},
             start + 0.05);
      }
    }
    const std::size_t beforeLift = touchesAtReports(clone().events()).size();
    lift(pad, c.slots, start + c.liftSeconds);
    const std::vector<Touches> reports = touchesAtReports(clone().events());
    std::size_t most = 0;
    for (std::size_t i = beforeLanding; i < reports.size(); ++i) {
      most = std::max(most, reports[i].size());
    }
    bool together = true;
    for (std::size_t i = beforeLift; i < reports.size(); ++i) {
      together = together && (reports[i].empty() || reports[i].size() >= c.slots.size());
    }
    EXPECT_EQ(most, c.slots.size() + (c.fourthFinger ? 1 : 0)) << c.name;
    EXPECT_EQ(together, c.liftTogether) << c.name;
    EXPECT_TRUE(reports.back().empty()) << c.name;
    std::size_t mostSeen = 0;
    for (const EventRecord& gesture : taps.gestures) {
      mostSeen = std::max(mostSeen, gesture.touches.size());
    }
    EXPECT_EQ(mostSeen, c.slots.size()) << c.name << ": the taps see the hand only";
    taps.gestures.clear();
    start += 10;
    idBase += 10;
  }
  // The slot the fourth finger used is brought back to the device's values with its next touch.
  land(pad, {15}, 200);
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{15, {215, 0, 0, 0}}}));
}

// A three-finger click the taps turn into a middle press: while it is held the desktop sees one
// finger, which moves its pointer (three moving fingers would be its swipe), counted by the tool
// keys too; the hidden touches come back only as new ones.
TEST_F(CloneMirrorTest, WhileATakenPressIsHeldTheCloneShowsOneFinger) {
  struct ToMiddle {
    static EventRecord* callback(EventType, EventRecord* event, void*) {
      if (event->type == EventType::leftMouseDown) event->type = EventType::otherMouseDown;
      if (event->type == EventType::leftMouseUp) event->type = EventType::otherMouseUp;
      if (platform::isMousePressOrRelease(event->type)) event->buttonNumber = 2;
      return event;
    }
  };
  grab(pad);
  const auto ref = services.CGEventTapCreate({}, {}, {}, kButtons, &ToMiddle::callback, nullptr);
  services.CFRunLoopAddSourceToCurrentRunLoop(services.CFMachPortCreateRunLoopSource(ref, 0));
  for (int slot = 0; slot < 3; ++slot) {
    send(pad,
         {ev(EV_ABS, ABS_MT_SLOT, slot), ev(EV_ABS, ABS_MT_TRACKING_ID, 40 + slot),
          ev(EV_ABS, ABS_MT_POSITION_X, 100 * slot), ev(EV_KEY, BTN_TOOL_FINGER, slot == 0),
          ev(EV_KEY, BTN_TOOL_DOUBLETAP, slot == 1), ev(EV_KEY, BTN_TOOL_TRIPLETAP, slot == 2)},
         1.0);
  }
  // Long after landing: the desktop would not take these for a tap.
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)}, 2.0);
  EXPECT_EQ(outputs.pointer->keys(), (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1}}));
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{0, {40, 0, 0, 0}}}));
  EXPECT_TRUE(clone().isHeld(BTN_TOOL_FINGER) && !clone().isHeld(BTN_TOOL_TRIPLETAP));

  for (int step = 1; step <= 3; ++step) {
    send(pad,
         {ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_POSITION_X, 10 * step),
          ev(EV_ABS, ABS_MT_SLOT, 1), ev(EV_ABS, ABS_MT_POSITION_X, 100 + 10 * step)},
         2.0 + step * 0.01);
  }
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{0, {40, 30, 0, 0}}}));
  send(pad, {ev(EV_KEY, BTN_LEFT, 0)}, 2.1);
  lift(pad, {1, 2}, 2.2);
  send(pad, {ev(EV_KEY, BTN_TOOL_TRIPLETAP, 0), ev(EV_KEY, BTN_TOOL_FINGER, 1)}, 2.2);
  EXPECT_EQ(touchesAtReports(clone().events()).back(), (Touches{{0, {40, 30, 0, 0}}}));
  EXPECT_TRUE(clone().isHeld(BTN_TOOL_FINGER));
  // A new touch in a slot that was hidden shows, where the device has it.
  land(pad, {1}, 50, 3.0);
  EXPECT_EQ(touchesAtReports(clone().events()).back(),
            (Touches{{0, {40, 30, 0, 0}}, {1, {51, 130, 0, 0}}}));
  EXPECT_EQ(outputs.pointer->keys(),
            (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}}));
}

}  // namespace
}  // namespace tavrin::linux_os::testing
