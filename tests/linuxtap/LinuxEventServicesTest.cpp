/*
 * Runs the event services against fake devices and recording outputs. A test sends a frame for a
 * device; the services turn it into events, ask the tap's callback about those its mask lets
 * through, and write the outcome to the device's clone or to the shared virtual pointer, where the
 * test reads it back. Devices are grabbed once a tap exists and they are idle, and are let go when
 * the last tap is torn down. A press decides where its release goes, so the order of the frames
 * matters. The last two tests add a second thread to check the locking.
 */
#include "Platform/linux/input/LinuxEventServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

#include "Platform/linux/input/EvdevStateKeeper.h"
#include "tests/linuxtap/TapTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

using platform::EventRecord;
using platform::EventType;

// A mask has one bit for each event type. These four let the presses and releases of the left and
// right buttons through; the middle button's are not among them, so a tap with this mask never
// sees a middle click that is posted.
constexpr std::uint64_t kButtons = 0x1E;
constexpr std::uint64_t kGesture = 0x20000000;
constexpr std::uint64_t kPressure = 0x400000000;
constexpr std::uint64_t kDragged = 0x40;
constexpr std::uint64_t kMoved = 0x20;

// A tap whose callback is a test function; it keeps every event it saw.
struct TestTap {
  // The answer is the event itself, changed in place or not, or null to drop it. A test sets this
  // before frames flow, since callbacks read it without the lock.
  std::function<EventRecord*(EventRecord&)> decide = [](EventRecord& e) { return &e; };
  std::vector<EventRecord> seen;
  std::mutex mutex;

  static EventRecord* callback(EventType, EventRecord* event, void* context) {
    auto* tap = static_cast<TestTap*>(context);
    {
      // The copy is taken before decide runs, so seen holds what arrived and not what the test
      // made of it. The lock ends with the copy: held through decide, it would itself keep
      // callbacks apart, and the overlap test below could not fail.
      std::lock_guard lock(tap->mutex);
      tap->seen.push_back(*event);
    }
    return tap->decide(*event);
  }
  std::vector<EventType> types() {
    std::lock_guard lock(mutex);
    std::vector<EventType> types;
    for (const EventRecord& e : seen) types.push_back(e.type);
    return types;
  }
};

class LinuxEventServicesTest : public ::testing::Test {
 protected:
  CollectingLog log;
  RecordingOutputs outputs;
  // Devices outlive the services, as the input thread's devices do.
  FakeDevice pad{FakeDevice::Kind::clickpad};
  FakeDevice mouse{FakeDevice::Kind::mouse, 8};
  LinuxEventServices services{log, outputs, {.readX11 = false, .readKeyboards = false}};

  // A tap takes part once its source is on the run loop, so the three calls go together. The
  // source is kept for tests that tear the tap down through it; the ref is returned for those that
  // disable or invalidate it.
  platform::EventTapRef makeTap(TestTap& tap, std::uint64_t mask) {
    const platform::EventTapRef ref = services.CGEventTapCreate(
        platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
        platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &tap);
    sources.push_back(services.CFMachPortCreateRunLoopSource(ref, 0));
    services.CFRunLoopAddSourceToCurrentRunLoop(sources.back());
    return ref;
  }
  // Sends one frame, which frameOf closes with a SYN_REPORT. Key events are applied to the
  // device's handle but slot values are not, so a test in which the handle must show a finger down
  // or lifted sets the slot itself.
  void send(FakeDevice& device, std::initializer_list<input_event> events) {
    // The reader applies the frame to the device's state before the tap sees it.
    for (const input_event& e : events) {
      if (e.type == EV_KEY) libevdev_set_event_value(&device.evdev(), e.type, e.code, e.value);
    }
    const std::vector<input_event> frame = frameOf(events);
    services.frame(device, frame.data(), frame.size());
  }
  // Clones are numbered in the order they were made: with the pad added before the mouse, 0 is the
  // pad's and 1 the mouse's. Asking for one that was not made throws.
  RecordingSink& clone(std::size_t i = 0) { return *outputs.clones.at(i); }
  RecordingSink& pointer() { return *outputs.pointer; }

  std::vector<platform::RunLoopSourceRef> sources;
};

// A three-finger click as the engine makes it: the press and its release become the middle
// button's.
EventRecord* toMiddle(EventRecord& event) {
  // The type is changed first, so the check of the type below already sees the middle button's.
  // Motion and gestures go through untouched.
  if (event.type == EventType::leftMouseDown) event.type = EventType::otherMouseDown;
  if (event.type == EventType::leftMouseUp) event.type = EventType::otherMouseUp;
  if (platform::isMousePressOrRelease(event.type)) event.buttonNumber = 2;
  return &event;
}

// The device is known before the tap, so making the tap is what grabs it. The touch frame gives
// the tap one gesture event; the two button frames give it only the press and the release, with no
// gesture of their own.
TEST_F(LinuxEventServicesTest, ATapGrabsIdleDevicesAndPassesTheirFramesUnchanged) {
  services.deviceAdded(pad);
  EXPECT_FALSE(pad.grabbed) << "no tap, no grab";
  TestTap tap;
  makeTap(tap, kButtons | kGesture);
  ASSERT_TRUE(pad.grabbed);
  ASSERT_EQ(outputs.clones.size(), 1u);

  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, 5), ev(EV_ABS, ABS_MT_POSITION_X, 100),
             ev(EV_ABS, ABS_MT_POSITION_Y, -50), ev(EV_KEY, BTN_TOUCH, 1),
             ev(EV_KEY, BTN_TOOL_FINGER, 1), ev(EV_ABS, ABS_X, 100)});
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)});
  send(pad, {ev(EV_KEY, BTN_LEFT, 0)});
  const std::vector<Written> expected = {
      {EV_ABS, ABS_MT_TRACKING_ID, 5},  {EV_ABS, ABS_MT_POSITION_X, 100},
      {EV_ABS, ABS_MT_POSITION_Y, -50}, {EV_KEY, BTN_TOUCH, 1},
      {EV_KEY, BTN_TOOL_FINGER, 1},     {EV_ABS, ABS_X, 100},
      {EV_SYN, SYN_REPORT, 0},          {EV_KEY, BTN_LEFT, 1},
      {EV_SYN, SYN_REPORT, 0},          {EV_KEY, BTN_LEFT, 0},
      {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(clone().events(), expected);
  EXPECT_TRUE(pointer().events().empty());
  EXPECT_EQ(tap.types(), (std::vector<EventType>{EventType::gesture, EventType::leftMouseDown,
                                                 EventType::leftMouseUp}));
}

// Both devices send the same left click and the tap turns both into middle clicks. The pointer
// must end up with one, not two: the mouse's clone has the button and sends its own.
TEST_F(LinuxEventServicesTest, AChangedPressComesFromThePointerWhenTheCloneLacksTheButton) {
  services.deviceAdded(pad);
  services.deviceAdded(mouse);
  TestTap tap;
  tap.decide = toMiddle;
  makeTap(tap, kButtons);
  for (FakeDevice* device : {&pad, &mouse}) {
    send(*device, {ev(EV_KEY, BTN_LEFT, 1)});
    send(*device, {ev(EV_KEY, BTN_LEFT, 0)});
  }
  const std::vector<Written> middleClick = {{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}};
  EXPECT_TRUE(clone(0).keys().empty()) << "the clickpad's clone sends no left click";
  EXPECT_EQ(clone(1).keys(), middleClick) << "the mouse's clone has a middle button";
  EXPECT_EQ(pointer().keys(), middleClick) << "the clickpad's middle click";
}

// The first frame holds motion and a press. The tap sees the press, then the motion as a drag, and
// drops the press: REL_X 3 goes out without the key. The release is withheld too although the tap
// passes it, since its press never went out, which leaves a frame of a bare SYN_REPORT.
TEST_F(LinuxEventServicesTest, ADroppedPressIsWithheldButTheMotionGoesOn) {
  services.deviceAdded(mouse);
  TestTap tap;
  tap.decide = [](EventRecord& e) -> EventRecord* {
    return e.type == EventType::leftMouseDown ? nullptr : &e;
  };
  makeTap(tap, kButtons | kDragged);
  send(mouse, {ev(EV_REL, REL_X, 3), ev(EV_KEY, BTN_LEFT, 1)});
  send(mouse, {ev(EV_REL, REL_X, 4)});
  send(mouse, {ev(EV_KEY, BTN_LEFT, 0)});
  const std::vector<Written> expected = {{EV_REL, REL_X, 3},
                                         {EV_SYN, SYN_REPORT, 0},
                                         {EV_REL, REL_X, 4},
                                         {EV_SYN, SYN_REPORT, 0},
                                         {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(clone().events(), expected);
  EXPECT_EQ(tap.types(),
            (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseDragged,
                                    EventType::leftMouseDragged, EventType::leftMouseUp}));
}

// Only the taps' answer to a button change changes what the desktop gets: every other frame is
// on the clone before the taps see it, so that the pointer never waits for a recognizer.
// What the desktop gets of a mouse changes only by the taps' answers to its buttons; a touchpad's
// clone shows what the taps made of its touches, so a frame in which a touch ends waits for them.
TEST_F(LinuxEventServicesTest, OnlyAFrameTheTapsCannotChangeGoesBeforeThem) {
  services.deviceAdded(pad);
  services.deviceAdded(mouse);
  ASSERT_EQ(outputs.clones.size(), 0u);
  TestTap tap;
  // The callback notes how much the clone has been given when it is called, which tells whether
  // the frame was written before or after the tap was asked. The pointer is null until the loop
  // sets it, so no frame may be sent before then.
  RecordingSink* watched = nullptr;
  std::vector<std::size_t> writtenWhenSeen;
  tap.decide = [&](EventRecord& e) {
    writtenWhenSeen.push_back(watched->events().size());
    return &e;
  };
  // The mask covers touches, buttons and motion, so that each case below gives the tap at least
  // one event to note.
  makeTap(tap, kButtons | kGesture | kMoved);
  ASSERT_EQ(outputs.clones.size(), 2u);
  struct Case {
    const char* what;
    RecordingSink& clone;
    std::function<void()> send;
    bool onTheCloneFirst;
  };
  // The cases run in order on the same devices: the touch must land before it can move or lift,
  // and a button must go down before it comes up.
  const Case cases[] = {
      {"a touch landing on the pad", clone(0),
       [&] {
         send(pad, {ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_TRACKING_ID, 9),
                    ev(EV_ABS, ABS_MT_POSITION_X, 10), ev(EV_ABS, ABS_MT_POSITION_Y, 20)});
       },
       true},
      {"the touch moving", clone(0), [&] { send(pad, {ev(EV_ABS, ABS_MT_POSITION_X, 12)}); }, true},
      {"the pad's button going down", clone(0), [&] { send(pad, {ev(EV_KEY, BTN_LEFT, 1)}); },
       false},
      {"and up", clone(0), [&] { send(pad, {ev(EV_KEY, BTN_LEFT, 0)}); }, false},
      {"the touch lifting", clone(0), [&] { send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, -1)}); },
       false},
      {"the mouse moving", clone(1), [&] { send(mouse, {ev(EV_REL, REL_X, 2)}); }, true},
      {"the mouse's button going down", clone(1), [&] { send(mouse, {ev(EV_KEY, BTN_LEFT, 1)}); },
       false},
      {"and up", clone(1), [&] { send(mouse, {ev(EV_KEY, BTN_LEFT, 0)}); }, false},
  };
  for (const Case& c : cases) {
    watched = &c.clone;
    writtenWhenSeen.clear();
    const std::size_t before = c.clone.events().size();
    c.send();
    const std::size_t after = c.clone.events().size();
    // A frame that wrote nothing would make before and after equal, and the comparison below would
    // prove nothing.
    ASSERT_GT(after, before) << c.what;
    ASSERT_FALSE(writtenWhenSeen.empty()) << c.what;
    // The mouse's move writes two events, REL_X and SYN_REPORT. The tap must find both on the
    // clone when it is called; for the button press it must find neither.
    EXPECT_EQ(writtenWhenSeen.front(), c.onTheCloneFirst ? after : before) << c.what;
  }
}

TEST_F(LinuxEventServicesTest, AReleaseLetsGoOfWhatItsPressBecameWhateverTheTapsAnswer) {
  struct Case {
    const char* name;
    std::function<EventRecord*(EventRecord&)> release;
  };
  const Case cases[] = {
      {"release dropped", [](EventRecord&) -> EventRecord* { return nullptr; }},
      {"release passed as a left release", [](EventRecord& e) { return &e; }},
  };
  for (const Case& c : cases) {
    // A pad and services of its own for each answer, so that a button left held by one case cannot
    // reach the next. The outputs are shared, and the pointer and last clone read below are those
    // of this round.
    FakeDevice localPad(FakeDevice::Kind::clickpad);
    LinuxEventServices local(log, outputs, {.readX11 = false, .readKeyboards = false});
    local.deviceAdded(localPad);
    TestTap tap;
    tap.decide = [&c](EventRecord& e) {
      return e.type == EventType::leftMouseDown ? toMiddle(e) : c.release(e);
    };
    const auto ref = local.CGEventTapCreate({}, {}, {}, kButtons, &TestTap::callback, &tap);
    local.CFRunLoopAddSourceToCurrentRunLoop(local.CFMachPortCreateRunLoopSource(ref, 0));
    for (int value : {1, 0}) {
      libevdev_set_event_value(&localPad.evdev(), EV_KEY, BTN_LEFT, value);
      const auto frame = frameOf({ev(EV_KEY, BTN_LEFT, value)});
      local.frame(localPad, frame.data(), frame.size());
    }
    EXPECT_EQ(outputs.pointer->keys(),
              (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}}))
        << c.name;
    // The release that the tap passed as a left one must not show up here: its press went out as
    // the middle button of the pointer, and the release follows it there.
    EXPECT_TRUE(outputs.clones.back()->keys().empty()) << c.name;
    // The tap is destroyed before the services at the end of the round, so the device is taken out
    // while the tap that may hear of it still exists.
    local.deviceRemoved(localPad);
  }
}

TEST_F(LinuxEventServicesTest, ADeviceIsGrabbedOnlyOnceNoFingerIsDownAndNoButtonHeld) {
  // Written straight to the handle, as if the user were already touching when the device was
  // found. A tracking id other than -1 means a finger in that slot.
  libevdev_set_slot_value(&pad.evdev(), 0, ABS_MT_TRACKING_ID, 3);
  libevdev_set_event_value(&pad.evdev(), EV_KEY, BTN_LEFT, 1);
  services.deviceAdded(pad);
  TestTap tap;
  makeTap(tap, kButtons);
  EXPECT_FALSE(pad.grabbed);
  // Lifting the button removes one of the two obstacles, and the device is looked at again with
  // this frame. Slot 0 still holds id 3, so the grab has to wait.
  send(pad, {ev(EV_KEY, BTN_LEFT, 0)});
  EXPECT_FALSE(pad.grabbed) << "a finger is still down";
  EXPECT_TRUE(tap.seen.empty()) << "the desktop had that frame, not the tap";
  // Set by hand because send does not apply slots; without it the handle would still show the
  // finger and the next frame would not lead to a grab.
  libevdev_set_slot_value(&pad.evdev(), 0, ABS_MT_TRACKING_ID, -1);
  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, -1)});
  EXPECT_TRUE(pad.grabbed);
  ASSERT_EQ(outputs.clones.size(), 1u);
  EXPECT_TRUE(clone().events().empty()) << "the grabbing frame went to the desktop already";
}

TEST_F(LinuxEventServicesTest, DisabledTapsSeeNothingAndFramesStillReachTheClone) {
  services.deviceAdded(mouse);
  TestTap tap;
  // Were the disabled tap still asked, the click would come out as a middle one, so the left keys
  // expected below also show that it was passed over.
  tap.decide = toMiddle;
  const auto ref = makeTap(tap, kButtons);
  services.CGEventTapEnable(ref, false);
  EXPECT_FALSE(services.CGEventTapIsEnabled(ref));
  send(mouse, {ev(EV_KEY, BTN_LEFT, 1)});
  send(mouse, {ev(EV_KEY, BTN_LEFT, 0)});
  EXPECT_TRUE(tap.seen.empty());
  EXPECT_EQ(clone().keys(), (std::vector<Written>{{EV_KEY, BTN_LEFT, 1}, {EV_KEY, BTN_LEFT, 0}}));
  EXPECT_TRUE(mouse.grabbed) << "a disabled tap keeps its devices";
}

TEST_F(LinuxEventServicesTest, TearingDownTheLastTapReleasesEveryDeviceAndWhatItHeld) {
  services.deviceAdded(pad);
  TestTap tap;
  tap.decide = toMiddle;
  makeTap(tap, kButtons | kGesture);
  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, 1), ev(EV_KEY, BTN_LEFT, 1)});
  ASSERT_TRUE(pointer().isHeld(BTN_MIDDLE));
  // Invalidating the source is enough, without touching the port. The finger and the button are
  // still down at this point, so the middle press has to be ended by the teardown, with no release
  // from the device.
  services.CFRunLoopSourceInvalidate(sources.back());
  EXPECT_FALSE(pad.grabbed);
  EXPECT_FALSE(pointer().isHeld(BTN_MIDDLE));
  EXPECT_EQ(services.grabbedDeviceCount(), 0u);
  // What the teardown writes to the clone must end with a report: events without one stay pending
  // and the desktop would not act on them.
  EXPECT_EQ(clone().events().back(), (Written{EV_SYN, SYN_REPORT, 0}));
}

TEST_F(LinuxEventServicesTest, ADeviceLeavingWhileItsMiddlePressIsHeldReleasesIt) {
  services.deviceAdded(pad);
  TestTap tap;
  tap.decide = toMiddle;
  makeTap(tap, kButtons | kGesture);
  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, 1), ev(EV_ABS, ABS_MT_POSITION_X, 10)});
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)});
  ASSERT_TRUE(pointer().isHeld(BTN_MIDDLE));
  services.deviceRemoved(pad);
  EXPECT_EQ(pointer().keys(),
            (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1}, {EV_KEY, BTN_MIDDLE, 0}}));
  // The taps saw the touches end and the release, so the engine's state follows the hand.
  const std::vector<EventType> types = tap.types();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[types.size() - 2], EventType::gesture);
  // Phase 8 is a touch that has ended, as the lifted finger in the next test shows. The touches
  // end before the button does, and the release reads as a left one because seen keeps events as
  // they were before toMiddle changed them.
  EXPECT_EQ(tap.seen[types.size() - 2].touches[0].phase, 8);
  EXPECT_EQ(types.back(), EventType::leftMouseUp);
}

TEST_F(LinuxEventServicesTest, GestureEventsCarryTheTouchesNormalisedWithTheirPhases) {
  services.deviceAdded(pad);
  TestTap tap;
  makeTap(tap, kButtons | kGesture);
  // The two fingers sit on opposite corners of the pad: x runs from -3678 to 3934 and y from -2478
  // to 2587. Device y grows towards the user and the normalised y away from the user, so 2587
  // becomes 0 and -2478 becomes 1.
  send(pad, {ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_TRACKING_ID, 4),
             ev(EV_ABS, ABS_MT_POSITION_X, -3678), ev(EV_ABS, ABS_MT_POSITION_Y, 2587),
             ev(EV_ABS, ABS_MT_SLOT, 1), ev(EV_ABS, ABS_MT_TRACKING_ID, 5),
             ev(EV_ABS, ABS_MT_POSITION_X, 3934), ev(EV_ABS, ABS_MT_POSITION_Y, -2478)});
  // The slot is named again because it is sticky: the frame before left slot 1 selected, and the
  // motion would otherwise be that finger's.
  send(pad, {ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_POSITION_X, 128)});
  send(pad, {ev(EV_ABS, ABS_MT_SLOT, 1), ev(EV_ABS, ABS_MT_TRACKING_ID, -1)});
  ASSERT_EQ(tap.seen.size(), 3u);
  const auto& began = tap.seen[0].touches;
  ASSERT_EQ(began.size(), 2u);
  EXPECT_EQ(began[0].phase, 1);
  EXPECT_DOUBLE_EQ(began[0].normalizedPosition.x, 0.0);
  EXPECT_DOUBLE_EQ(began[0].normalizedPosition.y, 0.0) << "the edge nearest the user is y = 0";
  EXPECT_DOUBLE_EQ(began[1].normalizedPosition.x, 1.0);
  EXPECT_DOUBLE_EQ(began[1].normalizedPosition.y, 1.0);
  // The width is in points: 7612 units at 47 to the millimetre are about 161.96 mm, and at 72
  // points to 25.4 mm that makes about 459.1.
  EXPECT_NEAR(began[0].deviceSize.width, 7612.0 / 47 * 72 / 25.4, 1e-9);
  EXPECT_NE(began[0].identity.hash, began[1].identity.hash);
  EXPECT_EQ(tap.seen[0].deviceId, 7);
  // The finger that moved has phase 2 and the one that rested has 4; a frame carries both, though
  // the device reported a change for one.
  EXPECT_EQ(tap.seen[1].touches[0].phase, 2);
  EXPECT_EQ(tap.seen[1].touches[1].phase, 4);
  // A lifted finger is reported once more, with phase 8, so the count is still two. The other
  // keeps its identity from frame to frame, which is how a tap follows it.
  EXPECT_EQ(tap.seen[2].touches.size(), 2u);
  EXPECT_EQ(tap.seen[2].touches[1].phase, 8);
  EXPECT_EQ(tap.seen[2].touches[0].identity.hash, began[0].identity.hash);
}

TEST_F(LinuxEventServicesTest, PressureStagesFollowTheClickAndItsFirmness) {
  services.deviceAdded(pad);
  TestTap tap;
  makeTap(tap, kButtons | kPressure);
  auto pressure = [&](int value) { send(pad, {ev(EV_ABS, ABS_MT_PRESSURE, value)}); };
  // Pressure without a click gives no event, so the stages begin with the next frame.
  send(pad, {ev(EV_ABS, ABS_MT_TRACKING_ID, 1), ev(EV_ABS, ABS_MT_PRESSURE, 30)});
  send(pad, {ev(EV_KEY, BTN_LEFT, 1), ev(EV_ABS, ABS_MT_PRESSURE, 100)});
  pressure(200);  // deep
  pressure(160);  // still deep: above the lower mark
  pressure(120);  // eased off
  send(pad, {ev(EV_KEY, BTN_LEFT, 0)});
  std::vector<std::int64_t> stages;
  for (const EventRecord& e : tap.seen) {
    if (e.type == EventType::pressure) stages.push_back(e.pressureStage);
  }
  // Frame by frame: the click at 100 gives 1, 200 gives 2, 160 stays at 2, 120 falls back to 1,
  // and the release gives 0. The mark for leaving the deep stage lies below the one for entering
  // it, so a finger near the limit does not flicker between the two.
  EXPECT_EQ(stages, (std::vector<std::int64_t>{1, 2, 2, 1, 0}));
}

TEST_F(LinuxEventServicesTest, PostedEventsPassTheTapsAndComeFromThePointer) {
  TestTap tap;
  makeTap(tap, kButtons);
  auto post = [&](EventType type, platform::MouseButton button) {
    services.CGEventPost(platform::EventTapLocation::hid,
                         *services.CGEventCreateMouseEvent({}, type, {}, button));
  };
  // No device is added in this test, so there is no clone and the pointer is the only way out. The
  // middle click leaves the tap unasked and comes out all the same: an event outside the mask
  // passes, it is not dropped.
  post(EventType::otherMouseDown, platform::MouseButton::center);
  post(EventType::otherMouseUp, platform::MouseButton::center);
  post(EventType::leftMouseDown, platform::MouseButton::left);
  post(EventType::leftMouseUp, platform::MouseButton::left);
  EXPECT_EQ(pointer().keys(), (std::vector<Written>{{EV_KEY, BTN_MIDDLE, 1},
                                                    {EV_KEY, BTN_MIDDLE, 0},
                                                    {EV_KEY, BTN_LEFT, 1},
                                                    {EV_KEY, BTN_LEFT, 0}}));
  EXPECT_EQ(tap.types(), (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}))
      << "the mask leaves the middle button out";
}

// A release posted for a press belongs to the device of that press, as the engine says.
TEST_F(LinuxEventServicesTest, APostedEventKeepsTheDeviceItWasGiven) {
  TestTap tap;
  makeTap(tap, kButtons);
  for (const std::int64_t device : {std::int64_t{0}, std::int64_t{7}}) {
    EventRecord release = *services.CGEventCreateMouseEvent({}, EventType::leftMouseUp, {},
                                                            platform::MouseButton::left);
    release.deviceId = device;
    services.CGEventPost(platform::EventTapLocation::hid, release);
    ASSERT_FALSE(tap.seen.empty());
    EXPECT_EQ(tap.seen.back().deviceId, device);
  }
}

TEST_F(LinuxEventServicesTest, APostedClickHoldsTheModifiersItCarriesAroundItsButton) {
  TestTap tap;
  makeTap(tap, kButtons);
  EventRecord press = *services.CGEventCreateMouseEvent({}, EventType::otherMouseDown, {},
                                                        platform::MouseButton::center);
  // Shift has a key the pointer can press; the function key is here to show that a modifier
  // without one is left out and does not stop the click.
  press.flags = platform::EventFlags::shift | platform::EventFlags::secondaryFn;
  services.CGEventPost(platform::EventTapLocation::hid, press);
  // Shift goes down in a report of its own, so it is in force before the button arrives, and comes
  // up right after the press instead of waiting for the button's release.
  EXPECT_EQ(pointer().events(), (std::vector<Written>{{EV_KEY, KEY_LEFTSHIFT, 1},
                                                      {EV_SYN, SYN_REPORT, 0},
                                                      {EV_KEY, BTN_MIDDLE, 1},
                                                      {EV_SYN, SYN_REPORT, 0},
                                                      {EV_KEY, KEY_LEFTSHIFT, 0},
                                                      {EV_SYN, SYN_REPORT, 0}}))
      << "shift held around the press; the function key has no key to hold";
}

// A force click on a link ends as a control-click: the press came from the device, the release
// with command is posted.
TEST_F(LinuxEventServicesTest, APostedReleaseOfTheUsersPressLetsGoOnTheCloneUnderControl) {
  services.deviceAdded(pad);
  TestTap tap;
  makeTap(tap, kButtons);
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)});
  EventRecord release = *services.CGEventCreateMouseEvent({}, EventType::leftMouseUp, {},
                                                          platform::MouseButton::left);
  release.flags = platform::EventFlags::command;
  services.CGEventPost(platform::EventTapLocation::hid, release);
  // The button is let go on the device that holds it, the clone, while the modifier comes from the
  // pointer: command on the posted event becomes the control key around the release.
  EXPECT_EQ(clone().keys(), (std::vector<Written>{{EV_KEY, BTN_LEFT, 1}, {EV_KEY, BTN_LEFT, 0}}));
  EXPECT_EQ(pointer().keys(),
            (std::vector<Written>{{EV_KEY, KEY_LEFTCTRL, 1}, {EV_KEY, KEY_LEFTCTRL, 0}}));

  // The physical release that follows is forwarded with its frame; the kernel drops a key event
  // that changes nothing.
  send(pad, {ev(EV_KEY, BTN_LEFT, 0)});
  EXPECT_FALSE(clone().isHeld(BTN_LEFT));
  services.CGEventPost(platform::EventTapLocation::hid, release);
  // Still the two control events from the first post: with no button to release, the modifier is
  // not pressed either.
  EXPECT_EQ(pointer().keys().size(), 2u) << "a release of a button nobody holds posts nothing";
}

TEST_F(LinuxEventServicesTest, AnEventPostedFromACallbackEntersAfterTheOneBeingHandled) {
  services.deviceAdded(pad);
  TestTap tap;
  tap.decide = [this](EventRecord& e) -> EventRecord* {
    if (e.type != EventType::leftMouseDown) return &e;
    // Posted while the services are still delivering the left press on this same thread. The post
    // has to return without waiting for that delivery to end, or the two would wait for each
    // other.
    services.CGEventPost(platform::EventTapLocation::hid,
                         *services.CGEventCreateMouseEvent({}, EventType::rightMouseDown, {},
                                                           platform::MouseButton::right));
    return nullptr;
  };
  makeTap(tap, kButtons);
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)});
  EXPECT_EQ(tap.types(),
            (std::vector<EventType>{EventType::leftMouseDown, EventType::rightMouseDown}));
  EXPECT_EQ(pointer().keys(), (std::vector<Written>{{EV_KEY, BTN_RIGHT, 1}}));
}

TEST_F(LinuxEventServicesTest, WithoutUinputNoTapIsMade) {
  outputs.refuse = true;
  TestTap tap;
  // A ref of 0 means that no tap was made, and a caller has to check for it.
  EXPECT_EQ(services.CGEventTapCreate({}, {}, {}, kButtons, &TestTap::callback, &tap), 0u);
}

TEST_F(LinuxEventServicesTest, ADeviceThatCannotBeGrabbedIsLeftToTheDesktop) {
  // The desktop still reads a device that was not grabbed. Were its frames handled here as well, a
  // changed click would come on top of the user's own.
  pad.refuseGrab = true;
  services.deviceAdded(pad);
  TestTap tap;
  makeTap(tap, kButtons);
  send(pad, {ev(EV_KEY, BTN_LEFT, 1)});
  EXPECT_TRUE(tap.seen.empty());
  EXPECT_EQ(services.grabbedDeviceCount(), 0u);
}

// Frames on the input thread and posts from another, at once: the callbacks never overlap, every
// posted press and release comes out, and a post from a thread that does not hold the lock never
// waits for it.
TEST_F(LinuxEventServicesTest, CallbacksFromTheInputThreadAndAPosterNeverOverlap) {
  services.deviceAdded(mouse);
  TestTap tap;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  tap.decide = [&](EventRecord& e) {
    // The counter was above zero only if another callback was inside. The yield widens the window
    // in which a second thread could come in.
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    inside.fetch_sub(1);
    return &e;
  };
  makeTap(tap, kButtons | 0x20);
  // An even number, so the poster ends on a release: 1000 presses and 1000 releases, with nothing
  // left held.
  constexpr int kRounds = 2000;
  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      const EventType type = i % 2 == 0 ? EventType::rightMouseDown : EventType::rightMouseUp;
      services.CGEventPost(
          platform::EventTapLocation::hid,
          *services.CGEventCreateMouseEvent({}, type, {}, platform::MouseButton::right));
    }
  });
  for (int i = 0; i < kRounds; ++i) send(mouse, {ev(EV_REL, REL_X, 1)});
  poster.join();
  send(mouse, {ev(EV_REL, REL_X, 1)});  // whatever is still queued goes with this frame
  EXPECT_FALSE(overlapped);
  int presses = 0;
  int releases = 0;
  for (const Written& w : pointer().keys()) (w.value != 0 ? presses : releases)++;
  EXPECT_EQ(presses, releases);
  EXPECT_FALSE(pointer().isHeld(BTN_RIGHT));
  std::size_t posted = 0;
  // The mouse sends motion and no button, and the mask lets through moves and the left and right
  // buttons. Whatever is not a move was therefore posted, and 2000 must have arrived.
  for (EventType type : tap.types()) posted += type == EventType::mouseMoved ? 0 : 1;
  EXPECT_EQ(posted, static_cast<std::size_t>(kRounds));
}

// The input thread writes the pad's state frame after frame while the main thread makes a tap and
// tears it down, again and again, each time grabbing the pad there when the delivery lock is free:
// the grab reads the handle between two of the input thread's writes, never during one (what the
// thread sanitizer checks), and each round grabs and releases the pad once.
TEST_F(LinuxEventServicesTest, AGrabOffTheInputThreadReadsTheHandleBetweenItsWrites) {
  services.deviceAdded(pad);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread input([&] {
    // As the reader and the bridge do it: each event applied, the frame committed and handed on.
    // The frames change the handle's keys, slots and axes but leave the pad idle, grabbable.
    EvdevStateKeeper keeper(pad.evdev(), pad.stateMutex());
    for (int n = 0; !stop.load(); ++n) {
      // Two frames alternate: n = 6 selects slot 0 with the finger tool up, n = 7 slot 1 with it
      // down. Reading the handle in the middle of such a change is what the lock must prevent.
      std::vector<input_event> frame =
          frameOf({ev(EV_ABS, ABS_MT_SLOT, n % 2), ev(EV_ABS, ABS_MT_POSITION_X, n % 1000),
                   ev(EV_ABS, ABS_X, n % 1000), ev(EV_KEY, BTN_TOOL_FINGER, n % 2)});
      for (input_event& event : frame) EXPECT_TRUE(keeper.apply(event));
      keeper.commit();
      services.frame(pad, frame.data(), frame.size());
      // Counted after the frame was handed on, so a count that has grown by two means that one
      // whole frame ran in between.
      frames.fetch_add(1);
    }
  });
  TestTap tap;
  constexpr std::size_t kRounds = 40;
  for (std::size_t round = 0; round < kRounds; ++round) {
    const int before = frames.load();
    while (frames.load() < before + 2) std::this_thread::yield();  // writing meanwhile
    // The grab may be left to the input thread when it is busy delivering, so the count is waited
    // for and not checked at once.
    const platform::EventTapRef ref = makeTap(tap, kButtons);
    while (services.grabbedDeviceCount() == 0) std::this_thread::yield();
    // The release is waited for as well. Starting the next round while the pad is still grabbed
    // could let one grab serve two rounds, and the number of clones would no longer match.
    services.CFMachPortInvalidate(ref);
    while (services.grabbedDeviceCount() != 0) std::this_thread::yield();
  }
  stop = true;
  // The thread uses the pad and the services, so it has to end before the pad's state is read here
  // and before the fixture destroys them.
  input.join();
  EXPECT_EQ(outputs.clones.size(), kRounds);
  EXPECT_FALSE(pad.grabbed);
}

}  // namespace
}  // namespace tavrin::linux_os::testing
