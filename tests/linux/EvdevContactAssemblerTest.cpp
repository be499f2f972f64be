#include "Platform/linux/input/EvdevContactAssembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tavrin::linux_os {
namespace {

using platform::MTTouch;
constexpr auto kMake = EvdevContactAssembler::kStageMakeTouch;
constexpr auto kTouching = EvdevContactAssembler::kStageTouching;
constexpr auto kOut = EvdevContactAssembler::kStageOutOfRange;
constexpr std::int32_t kBase = 1 << 17;

void setAxis(EvdevDeviceInfo& info, unsigned code, int minimum, int maximum, int resolution) {
  info.axes[code] = EvdevAxis{true, 0, minimum, maximum, resolution};
}

// A clickpad 100 × 50 mm at 10 units/mm with `slots` slots numbered from `firstSlot` and
// per-contact pressure.
EvdevDeviceInfo clickpad(int slots = 4, int firstSlot = 0) {
  EvdevDeviceInfo info;
  info.name = "test clickpad";
  info.properties.set(INPUT_PROP_POINTER);
  info.properties.set(INPUT_PROP_BUTTONPAD);
  setAxis(info, ABS_MT_SLOT, firstSlot, firstSlot + slots - 1, 0);
  setAxis(info, ABS_MT_TRACKING_ID, 0, 65535, 0);
  setAxis(info, ABS_MT_POSITION_X, 0, 1000, 10);
  setAxis(info, ABS_MT_POSITION_Y, 0, 500, 10);
  setAxis(info, ABS_MT_PRESSURE, 0, 200, 0);
  setAxis(info, ABS_MT_TOUCH_MAJOR, 0, 200, 0);
  for (unsigned key :
       {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP}) {
    info.keys.set(key);
  }
  return info;
}

input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}
input_event abs(std::uint16_t code, std::int32_t value) {
  return ev(EV_ABS, code, value);
}
input_event key(std::uint16_t code, std::int32_t value) {
  return ev(EV_KEY, code, value);
}

// What one frame reported for one contact.
struct Seen {
  std::int32_t pathIndex;
  std::uint32_t stage;
  float x;
  float y;
  friend bool operator==(const Seen& a, const Seen& b) {
    return a.pathIndex == b.pathIndex && a.stage == b.stage && std::fabs(a.x - b.x) < 1e-5f &&
           std::fabs(a.y - b.y) < 1e-5f;
  }
};
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{" << seen.pathIndex - kBase << ", stage " << seen.stage << ", " << seen.x << ", "
             << seen.y << "}";
}

class AssemblerTest : public ::testing::Test {
 protected:
  explicit AssemblerTest(EvdevDeviceInfo info = clickpad()) : assembler(info, kBase) {}

  // Feeds the events, then a SYN_REPORT at `time`; the contacts of the frame (none: no frame).
  std::vector<Seen> frame(std::vector<input_event> events, double time = 0) {
    for (const input_event& event : events) EXPECT_FALSE(assembler.process(event));
    input_event report = ev(EV_SYN, SYN_REPORT, 0);
    report.input_event_sec = static_cast<long>(time);
    report.input_event_usec = static_cast<long>((time - static_cast<long>(time)) * 1e6 + 0.5);
    return collect(assembler.process(report));
  }
  std::vector<Seen> collect(bool framed) {
    std::vector<Seen> seen;
    if (!framed) return seen;
    for (const MTTouch& touch : assembler.frame()) {
      seen.push_back({touch.pathIndex, touch.stage, touch.normalizedVector.position.x,
                      touch.normalizedVector.position.y});
    }
    return seen;
  }
  const MTTouch& record(std::size_t index) { return assembler.frame()[index]; }

  EvdevContactAssembler assembler;
};

TEST_F(AssemblerTest, AContactBeginsTouchesAndEndsWithItsTrackingId) {
  EXPECT_EQ(
      frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 7), abs(ABS_MT_POSITION_X, 250),
             abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_PRESSURE, 50), abs(ABS_MT_TOUCH_MAJOR, 80)},
            1.0),
      (std::vector<Seen>{{kBase + 7, kMake, 0.25f, 0.8f}}));
  const MTTouch& began = record(0);
  EXPECT_DOUBLE_EQ(began.timestamp, 1.0);
  EXPECT_FLOAT_EQ(began.absoluteVector.position.x, 25.0f);  // mm from the left
  EXPECT_FLOAT_EQ(began.absoluteVector.position.y, 40.0f);  // mm from the near edge
  EXPECT_FLOAT_EQ(began.zTotal, 1.0f);                      // 25% of the range × 4
  EXPECT_FLOAT_EQ(began.zPressure, 0.25f);
  EXPECT_FLOAT_EQ(began.majorAxis, 8.0f);  // touch units are position units: 10 per mm
  EXPECT_FLOAT_EQ(began.minorAxis, 8.0f);
  EXPECT_FLOAT_EQ(assembler.surfaceWidth(), 100.0f);
  EXPECT_FLOAT_EQ(assembler.surfaceHeight(), 50.0f);

  EXPECT_EQ(frame({abs(ABS_MT_POSITION_X, 300)}, 1.01),
            (std::vector<Seen>{{kBase + 7, kTouching, 0.3f, 0.8f}}));
  EXPECT_DOUBLE_EQ(record(0).timestamp, 1.0);  // still its begin time
  EXPECT_GT(record(0).normalizedVector.velocity.x, 0.1f);
  EXPECT_DOUBLE_EQ(assembler.frameTimestamp(), 1.01);

  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, -1)}, 1.02),
            (std::vector<Seen>{{kBase + 7, kOut, 0.3f, 0.8f}}));
  EXPECT_EQ(assembler.liveContactCount(), 0u);
  EXPECT_TRUE(frame({}, 1.03).empty());  // nothing on the surface: no frame
}

TEST_F(AssemblerTest, UnchangedValuesAndTheCurrentSlotAreNotRepeatedByTheKernel) {
  frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
         abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 2),
         abs(ABS_MT_POSITION_X, 900), abs(ABS_MT_POSITION_Y, 400)});
  // Slot 1 is still current: its X arrives without an ABS_MT_SLOT, slot 0 is silent.
  EXPECT_EQ(
      frame({abs(ABS_MT_POSITION_X, 800)}),
      (std::vector<Seen>{{kBase + 1, kTouching, 0.1f, 0.8f}, {kBase + 2, kTouching, 0.8f, 0.2f}}));
  // A frame of only a button keeps both contacts where they were.
  EXPECT_EQ(frame({key(BTN_LEFT, 1)}), (std::vector<Seen>{{kBase + 1, kTouching, 0.1f, 0.8f},
                                                          {kBase + 2, kTouching, 0.8f, 0.2f}}));
}

TEST_F(AssemblerTest, AReusedSlotIsANewContact) {
  frame({abs(ABS_MT_TRACKING_ID, 10), abs(ABS_MT_POSITION_X, 100), abs(ABS_MT_POSITION_Y, 0)});
  frame({abs(ABS_MT_TRACKING_ID, -1)});
  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, 11), abs(ABS_MT_POSITION_X, 500)}, 2.0),
            (std::vector<Seen>{{kBase + 11, kMake, 0.5f, 1.0f}}));
  EXPECT_DOUBLE_EQ(record(0).timestamp, 2.0);
  EXPECT_FLOAT_EQ(record(0).normalizedVector.velocity.x, 0.0f);  // no history across contacts
}

TEST_F(AssemblerTest, AContactEndingAndAnotherBeginningInOneFrameAreBothReported) {
  frame({abs(ABS_MT_TRACKING_ID, 10), abs(ABS_MT_POSITION_X, 100), abs(ABS_MT_POSITION_Y, 0)});
  // Through -1 in one frame, and straight from one id to the next.
  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_TRACKING_ID, 11),
                   abs(ABS_MT_POSITION_X, 500)}),
            (std::vector<Seen>{{kBase + 10, kOut, 0.1f, 1.0f}, {kBase + 11, kMake, 0.5f, 1.0f}}));
  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, 12), abs(ABS_MT_POSITION_X, 700)}),
            (std::vector<Seen>{{kBase + 11, kOut, 0.5f, 1.0f}, {kBase + 12, kMake, 0.7f, 1.0f}}));
  // A driver that hands the same id to the next contact still gets two contacts.
  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_TRACKING_ID, 12)}),
            (std::vector<Seen>{{kBase + 12, kOut, 0.7f, 1.0f}, {kBase + 12, kMake, 0.7f, 1.0f}}));
}

TEST_F(AssemblerTest, SynDroppedDiscardsToTheNextReportWithoutAKernelToAsk) {
  frame({abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100), abs(ABS_MT_POSITION_Y, 0)});
  EXPECT_FALSE(assembler.process(ev(EV_SYN, SYN_DROPPED, 0)));
  EXPECT_TRUE(frame({abs(ABS_MT_POSITION_X, 999)}).empty());  // the report closing the loss
  EXPECT_EQ(frame({abs(ABS_MT_POSITION_Y, 500)}),
            (std::vector<Seen>{{kBase + 1, kTouching, 0.1f, 0.0f}}));
  EXPECT_EQ(assembler.droppedCount(), 1u);
}

TEST_F(AssemblerTest, SynDroppedMidGestureRecoversTheKernelsSlotsWithoutInventingOrLosing) {
  // Two fingers down; while events are lost, slot 0's finger lifts and a new one lands there,
  // slot 1's finger moves, and a third finger lands and lifts unseen.
  frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
         abs(ABS_MT_POSITION_Y, 0), abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 2),
         abs(ABS_MT_POSITION_X, 200), abs(ABS_MT_POSITION_Y, 0)});
  // Half a frame is read, then the kernel reports the loss.
  EXPECT_FALSE(assembler.process(abs(ABS_MT_POSITION_X, 210)));
  EXPECT_FALSE(assembler.process(ev(EV_SYN, SYN_DROPPED, 0)));
  assembler.acceptKernelState();
  // libevdev's sync: first the terminated touches, then the new state.
  EXPECT_EQ(
      frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1)}),
      (std::vector<Seen>{{kBase + 1, kOut, 0.1f, 1.0f}, {kBase + 2, kTouching, 0.21f, 1.0f}}));
  EXPECT_EQ(
      frame({abs(ABS_MT_TRACKING_ID, 5), abs(ABS_MT_POSITION_X, 600), abs(ABS_MT_SLOT, 1),
             abs(ABS_MT_POSITION_X, 300)}),
      (std::vector<Seen>{{kBase + 5, kMake, 0.6f, 1.0f}, {kBase + 2, kTouching, 0.3f, 1.0f}}));
  // The ordinary stream goes on from the kernel's state (slot 1 is current).
  EXPECT_EQ(frame({abs(ABS_MT_TRACKING_ID, -1)}),
            (std::vector<Seen>{{kBase + 2, kOut, 0.3f, 1.0f}, {kBase + 5, kTouching, 0.6f, 1.0f}}));
}

TEST_F(AssemblerTest, ADeviceUnpluggedWithFingersDownEndsEveryContactOnce) {
  frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
         abs(ABS_MT_SLOT, 2), abs(ABS_MT_TRACKING_ID, 3), abs(ABS_MT_POSITION_X, 300)});
  // Mid-frame: these never get their SYN_REPORT.
  assembler.process(abs(ABS_MT_SLOT, 3));
  assembler.process(abs(ABS_MT_TRACKING_ID, 4));
  // (Their Y was never reported: the middle of the surface.)
  EXPECT_EQ(collect(assembler.endAll(5.0)),
            (std::vector<Seen>{{kBase + 1, kOut, 0.1f, 0.5f}, {kBase + 3, kOut, 0.3f, 0.5f}}));
  EXPECT_DOUBLE_EQ(assembler.frameTimestamp(), 5.0);
  EXPECT_FALSE(assembler.endAll(6.0));
  EXPECT_EQ(assembler.liveContactCount(), 0u);
}

TEST_F(AssemblerTest, ValuesForASlotTheDeviceLacksLandNowhere) {
  EXPECT_TRUE(frame({abs(ABS_MT_SLOT, 9), abs(ABS_MT_TRACKING_ID, 1)}).empty());
  EXPECT_EQ(frame({abs(ABS_MT_SLOT, 3), abs(ABS_MT_TRACKING_ID, 2)}).size(), 1u);
}

// A record carried from frame to frame follows every value that changes alone: each ends as in a
// contact that began with the values it has now.
TEST(AssemblerValuesTest, EachValueChangedAloneReachesTheRecord) {
  EvdevDeviceInfo info = clickpad();
  setAxis(info, ABS_MT_TOUCH_MINOR, 0, 200, 0);
  setAxis(info, ABS_MT_ORIENTATION, -31, 32, 0);
  const std::vector<input_event> begin = {abs(ABS_MT_TRACKING_ID, 1),  abs(ABS_MT_POSITION_X, 100),
                                          abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_PRESSURE, 40),
                                          abs(ABS_MT_TOUCH_MAJOR, 60), abs(ABS_MT_TOUCH_MINOR, 30),
                                          abs(ABS_MT_ORIENTATION, 10)};
  const auto recordAfter = [&info](const std::vector<std::vector<input_event>>& frames) {
    EvdevContactAssembler assembler(info, kBase);
    bool framed = false;
    for (const std::vector<input_event>& events : frames) {
      for (const input_event& event : events) assembler.process(event);
      framed = assembler.process(ev(EV_SYN, SYN_REPORT, 0));
    }
    EXPECT_TRUE(framed);
    return framed ? assembler.frame()[0] : MTTouch{};
  };
  for (const std::uint16_t code : {ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_PRESSURE,
                                   ABS_MT_TOUCH_MAJOR, ABS_MT_TOUCH_MINOR, ABS_MT_ORIENTATION}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    const MTTouch carried = recordAfter({begin, {abs(code, 20)}});
    std::vector<input_event> changedBegin = begin;
    changedBegin.push_back(abs(code, 20));
    const MTTouch began = recordAfter({changedBegin});
    EXPECT_EQ(carried.stage, kTouching);
    EXPECT_FLOAT_EQ(carried.zTotal, began.zTotal);
    EXPECT_FLOAT_EQ(carried.zPressure, began.zPressure);
    EXPECT_FLOAT_EQ(carried.majorAxis, began.majorAxis);
    EXPECT_FLOAT_EQ(carried.minorAxis, began.minorAxis);
    EXPECT_FLOAT_EQ(carried.angle, began.angle);
    EXPECT_FLOAT_EQ(carried.absoluteVector.position.x, began.absoluteVector.position.x);
    EXPECT_FLOAT_EQ(carried.absoluteVector.position.y, began.absoluteVector.position.y);
    EXPECT_FLOAT_EQ(carried.normalizedVector.position.x, began.normalizedVector.position.x);
    EXPECT_FLOAT_EQ(carried.normalizedVector.position.y, began.normalizedVector.position.y);
  }
}

// Thirty-two slots numbered from the parameter: a frame reports the slots in use wherever they
// are, in slot order, after the ends.
class FarSlotsTest : public AssemblerTest, public testing::WithParamInterface<int> {
 protected:
  FarSlotsTest() : AssemblerTest(clickpad(32, GetParam())) {}
  input_event slot(int index) { return abs(ABS_MT_SLOT, GetParam() + index); }
};

TEST_P(FarSlotsTest, SlotsFarApartAreEachTheirOwnContact) {
  EXPECT_EQ(
      frame({slot(0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
             abs(ABS_MT_POSITION_Y, 100), slot(20), abs(ABS_MT_TRACKING_ID, 2),
             abs(ABS_MT_POSITION_X, 500), abs(ABS_MT_POSITION_Y, 200), slot(31),
             abs(ABS_MT_TRACKING_ID, 3), abs(ABS_MT_POSITION_X, 900), abs(ABS_MT_POSITION_Y, 400)}),
      (std::vector<Seen>{{kBase + 1, kMake, 0.1f, 0.8f},
                         {kBase + 2, kMake, 0.5f, 0.6f},
                         {kBase + 3, kMake, 0.9f, 0.2f}}));
  EXPECT_EQ(record(0).fingerID, 0);
  EXPECT_EQ(record(1).fingerID, 20);
  EXPECT_EQ(record(2).fingerID, 31);
  // Slot 20's contact ends and another begins there; slots beyond either end take nothing.
  EXPECT_EQ(frame({slot(20), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_TRACKING_ID, 4),
                   abs(ABS_MT_POSITION_X, 600), slot(-1), abs(ABS_MT_TRACKING_ID, 8), slot(32),
                   abs(ABS_MT_TRACKING_ID, 9)}),
            (std::vector<Seen>{{kBase + 2, kOut, 0.5f, 0.6f},
                               {kBase + 1, kTouching, 0.1f, 0.8f},
                               {kBase + 4, kMake, 0.6f, 0.6f},
                               {kBase + 3, kTouching, 0.9f, 0.2f}}));
  EXPECT_EQ(frame({slot(0), abs(ABS_MT_TRACKING_ID, -1), slot(31), abs(ABS_MT_TRACKING_ID, -1)}),
            (std::vector<Seen>{{kBase + 1, kOut, 0.1f, 0.8f},
                               {kBase + 3, kOut, 0.9f, 0.2f},
                               {kBase + 4, kTouching, 0.6f, 0.6f}}));
  EXPECT_EQ(assembler.liveContactCount(), 1u);
  EXPECT_EQ(frame({slot(20), abs(ABS_MT_TRACKING_ID, -1)}),
            (std::vector<Seen>{{kBase + 4, kOut, 0.6f, 0.6f}}));
  EXPECT_TRUE(frame({}).empty());
  // A slot used before begins anew with the values it kept.
  EXPECT_EQ(frame({slot(31), abs(ABS_MT_TRACKING_ID, 5)}),
            (std::vector<Seen>{{kBase + 5, kMake, 0.9f, 0.2f}}));
}
INSTANTIATE_TEST_SUITE_P(FirstSlot, FarSlotsTest, testing::Values(0, 7, -3));

TEST_F(AssemblerTest, SmoothedVelocityFollowsMotionAndDecaysAtRest) {
  frame({abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 0), abs(ABS_MT_POSITION_Y, 250)}, 0);
  frame({abs(ABS_MT_POSITION_X, 10)}, 0.01);  // 0.01 of the width in 10 ms: 1 per second
  EXPECT_FLOAT_EQ(record(0).normalizedVector.velocity.x, 0.5f);
  frame({abs(ABS_MT_POSITION_X, 20)}, 0.02);
  EXPECT_FLOAT_EQ(record(0).normalizedVector.velocity.x, 0.75f);
  frame({key(BTN_LEFT, 1)}, 0.03);
  EXPECT_FLOAT_EQ(record(0).normalizedVector.velocity.x, 0.375f);
  EXPECT_FLOAT_EQ(record(0).normalizedVector.velocity.y, 0.0f);
}

// A semi-MT pad with two slots that counts a third finger only with BTN_TOOL_TRIPLETAP.
class HiddenFingerTest : public AssemblerTest {
 protected:
  HiddenFingerTest() : AssemblerTest(semiMt()) {}
  static EvdevDeviceInfo semiMt() {
    EvdevDeviceInfo info = clickpad(2);
    info.properties.set(INPUT_PROP_SEMI_MT);
    return info;
  }
};

TEST_F(HiddenFingerTest, FingersAboveTheSlotCountAreContactsAtTheCentre) {
  const std::vector<Seen> landed =
      frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 200),
             abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 2),
             abs(ABS_MT_POSITION_X, 400), abs(ABS_MT_POSITION_Y, 300), key(BTN_TOUCH, 1),
             key(BTN_TOOL_TRIPLETAP, 1)});
  ASSERT_EQ(landed.size(), 3u);
  EXPECT_EQ(landed[2].stage, kMake);
  EXPECT_GE(landed[2].pathIndex, kBase + 0x10000);
  EXPECT_FLOAT_EQ(landed[2].x, 0.3f);
  EXPECT_FLOAT_EQ(landed[2].y, 0.6f);
  // Three fingers stay; then the count drops to two and the hidden one ends.
  EXPECT_EQ(frame({abs(ABS_MT_POSITION_X, 420)}).size(), 3u);
  EXPECT_EQ(frame({key(BTN_TOOL_TRIPLETAP, 0), key(BTN_TOOL_DOUBLETAP, 1)}),
            (std::vector<Seen>{{kBase + 1, kTouching, 0.2f, 0.8f},
                               {kBase + 2, kTouching, 0.42f, 0.4f},
                               {landed[2].pathIndex, kOut, 0.31f, 0.6f}}));
}

TEST_F(HiddenFingerTest, EveryFingerLiftingTogetherEndsThreeContacts) {
  frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_TRACKING_ID, 2), key(BTN_TOOL_TRIPLETAP, 1)});
  const std::vector<Seen> lifted =
      frame({abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 1),
             abs(ABS_MT_TRACKING_ID, -1), key(BTN_TOOL_TRIPLETAP, 0)});
  ASSERT_EQ(lifted.size(), 3u);
  for (const Seen& seen : lifted) EXPECT_EQ(seen.stage, kOut);
}

// A pad without slots (multitouch protocol A).
EvdevDeviceInfo protocolAPad() {
  EvdevDeviceInfo info = clickpad();
  info.axes[ABS_MT_SLOT] = {};
  info.axes[ABS_MT_TRACKING_ID] = {};
  return info;
}

input_event report(std::size_t frame) {
  input_event event = ev(EV_SYN, SYN_REPORT, 0);
  event.input_event_usec = static_cast<long>(10000 * (frame + 1));
  return event;
}

// A device and the frames of a stream on it (each closed by a SYN_REPORT).
struct Stream {
  const char* name;
  EvdevDeviceInfo info;
  std::vector<std::vector<input_event>> frames;
  bool kernelAsked = false;  // each SYN_DROPPED is followed by the kernel's state
};

std::vector<Stream> streamsForFramesTaken() {
  const input_event mtReport = ev(EV_SYN, SYN_MT_REPORT, 0);
  const input_event dropped = ev(EV_SYN, SYN_DROPPED, 0);
  const std::vector<input_event> twoFingers = {
      abs(ABS_MT_SLOT, 0),         abs(ABS_MT_TRACKING_ID, 1),  abs(ABS_MT_POSITION_X, 100),
      abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_SLOT, 1),         abs(ABS_MT_TRACKING_ID, 2),
      abs(ABS_MT_POSITION_X, 300), abs(ABS_MT_POSITION_Y, 300), key(BTN_TOOL_DOUBLETAP, 1)};
  EvdevDeviceInfo semiMt = clickpad(2);
  semiMt.properties.set(INPUT_PROP_SEMI_MT);
  return {
      {"contacts begin, move, end and begin anew in a slot",
       clickpad(),
       {{abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
         abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_PRESSURE, 40), abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_TRACKING_ID, 2), abs(ABS_MT_POSITION_X, 500), abs(ABS_MT_POSITION_Y, 200),
         key(BTN_TOUCH, 1), key(BTN_TOOL_DOUBLETAP, 1)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 110), abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_PRESSURE, 70)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 130), abs(ABS_MT_TOUCH_MAJOR, 90)},
        {abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 2),
         abs(ABS_MT_TRACKING_ID, 3), abs(ABS_MT_POSITION_X, 800)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_Y, 120), abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_TRACKING_ID, 4)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_TRACKING_ID, 5)},
        {abs(ABS_MT_SLOT, 2), abs(ABS_MT_POSITION_X, 820)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1)}}},
      {"slots far apart, numbered from 7",
       clickpad(32, 7),
       {{abs(ABS_MT_SLOT, 7), abs(ABS_MT_TRACKING_ID, 1), abs(ABS_MT_POSITION_X, 100),
         abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_SLOT, 27), abs(ABS_MT_TRACKING_ID, 2),
         abs(ABS_MT_POSITION_X, 500), abs(ABS_MT_SLOT, 38), abs(ABS_MT_TRACKING_ID, 3),
         abs(ABS_MT_POSITION_X, 900), abs(ABS_MT_POSITION_Y, 400)},
        {abs(ABS_MT_SLOT, 27), abs(ABS_MT_POSITION_X, 510), abs(ABS_MT_SLOT, 38),
         abs(ABS_MT_PRESSURE, 60)},
        {abs(ABS_MT_SLOT, 27), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_TRACKING_ID, 4),
         abs(ABS_MT_POSITION_X, 600), abs(ABS_MT_SLOT, 6), abs(ABS_MT_TRACKING_ID, 9),
         abs(ABS_MT_SLOT, 39), abs(ABS_MT_TRACKING_ID, 10)},
        {abs(ABS_MT_SLOT, 38), abs(ABS_MT_POSITION_Y, 420)},
        {abs(ABS_MT_SLOT, 7), abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 38),
         abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_SLOT, 27), abs(ABS_MT_POSITION_X, 620)},
        {abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 8), abs(ABS_MT_TRACKING_ID, 11)},
        {abs(ABS_MT_POSITION_X, 300), abs(ABS_MT_POSITION_Y, 300)},
        {abs(ABS_MT_TRACKING_ID, -1)}}},
      {"the tool keys count more fingers than there are slots",
       semiMt,
       {twoFingers,
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 220), key(BTN_TOOL_DOUBLETAP, 0),
         key(BTN_TOOL_TRIPLETAP, 1)},
        {key(BTN_TOOL_TRIPLETAP, 0), key(BTN_TOOL_QUINTTAP, 1)},
        {abs(ABS_MT_SLOT, 1), abs(ABS_MT_POSITION_Y, 320)},
        {abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_TRACKING_ID, 3), abs(ABS_MT_POSITION_X, 500), key(BTN_TOOL_QUINTTAP, 0),
         key(BTN_TOOL_QUADTAP, 1)},
        {key(BTN_TOOL_QUADTAP, 0), key(BTN_TOOL_DOUBLETAP, 1)},
        {abs(ABS_MT_TRACKING_ID, -1), key(BTN_TOOL_DOUBLETAP, 0)}}},
      {"protocol A",
       protocolAPad(),
       {{abs(ABS_MT_POSITION_X, 100), abs(ABS_MT_POSITION_Y, 100), abs(ABS_MT_PRESSURE, 40),
         mtReport, abs(ABS_MT_POSITION_X, 500), abs(ABS_MT_POSITION_Y, 200), mtReport},
        {abs(ABS_MT_POSITION_X, 110), abs(ABS_MT_POSITION_Y, 100), mtReport,
         abs(ABS_MT_POSITION_X, 505), abs(ABS_MT_POSITION_Y, 205), mtReport},
        {abs(ABS_MT_POSITION_X, 500), abs(ABS_MT_POSITION_Y, 210), mtReport},
        {abs(ABS_MT_POSITION_X, 502), mtReport, abs(ABS_MT_POSITION_X, 900),
         abs(ABS_MT_POSITION_Y, 400), mtReport, mtReport},
        {mtReport},
        {abs(ABS_MT_POSITION_X, 300), abs(ABS_MT_POSITION_Y, 300), mtReport}}},
      {"SYN_DROPPED without a kernel to ask",
       clickpad(),
       {twoFingers,
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 120), dropped, abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 130)},
        {abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1)}}},
      {"SYN_DROPPED and the kernel's state",
       clickpad(),
       {twoFingers,
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 120), dropped, abs(ABS_MT_SLOT, 0),
         abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_TRACKING_ID, 5), abs(ABS_MT_POSITION_X, 600), abs(ABS_MT_SLOT, 1),
         abs(ABS_MT_POSITION_X, 310)},
        {abs(ABS_MT_TRACKING_ID, -1)},
        {abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_Y, 150)},
        {abs(ABS_MT_TRACKING_ID, -1)}},
       true},
  };
}

// Frames nobody takes make no records, yet every frame taken after them is byte for byte the
// one an assembler whose every frame is taken makes: contacts that began, moved, ended or began
// anew in a slot meanwhile, velocities smoothed across the gap, an end whose last frame was
// nobody's, a device that goes. Each run takes the frames whose bit is set: all, none, each one
// alone, every other.
TEST(AssemblerFramesTakenTest, AFrameTakenAfterFramesNobodyTookIsAsIfAllWereTaken) {
  for (const Stream& stream : streamsForFramesTaken()) {
    std::vector<std::uint32_t> takenRuns = {~0u, 0u, 0x55555555u, 0xAAAAAAAAu};
    for (std::size_t f = 0; f < stream.frames.size(); ++f) takenRuns.push_back(1u << f);
    for (const std::uint32_t taken : takenRuns) {
      SCOPED_TRACE(testing::Message() << stream.name << ", frames taken 0x" << std::hex << taken);
      EvdevContactAssembler all(stream.info, kBase);
      EvdevContactAssembler some(stream.info, kBase);
      for (std::size_t f = 0; f < stream.frames.size(); ++f) {
        const bool take = (taken >> f) & 1;
        some.setFramesTaken(take);
        for (const input_event& event : stream.frames[f]) {
          EXPECT_FALSE(all.process(event));
          EXPECT_FALSE(some.process(event));
          if (stream.kernelAsked && event.type == EV_SYN && event.code == SYN_DROPPED) {
            all.acceptKernelState();
            some.acceptKernelState();
          }
        }
        const bool framedAll = all.process(report(f));
        const bool framedSome = some.process(report(f));
        // A frame nobody takes is made only while fingers without a slot follow the others.
        ASSERT_EQ(framedSome, framedAll && (take || framedSome)) << "frame " << f;
        EXPECT_EQ(some.liveContactCount(), all.liveContactCount()) << "frame " << f;
        if (!framedSome) continue;
        ASSERT_EQ(some.frame().size(), all.frame().size()) << "frame " << f;
        EXPECT_EQ(std::memcmp(some.frame().data(), all.frame().data(),
                              all.frame().size() * sizeof(MTTouch)),
                  0)
            << "frame " << f;
        EXPECT_EQ(some.frameNumber(), all.frameNumber());
      }
      // Unplugged, maybe with a finger still down whose last frame nobody took.
      ASSERT_EQ(some.endAll(1.0), all.endAll(1.0));
      ASSERT_EQ(some.frame().size(), all.frame().size());
      EXPECT_EQ(std::memcmp(some.frame().data(), all.frame().data(),
                            all.frame().size() * sizeof(MTTouch)),
                0);
    }
  }
}

TEST(AssemblerStartTest, ARecordingStartsInItsCurrentSlotWithThePointerWhereNoValueWasSeen) {
  // As a recording's header says: slot 1 current, the pointer emulation at Y 100; the slots'
  // own values are unknown (the header's are stale).
  EvdevDeviceInfo info = clickpad();
  setAxis(info, ABS_X, 0, 1000, 10);
  setAxis(info, ABS_Y, 0, 500, 10);
  info.axes[ABS_MT_SLOT].value = 1;
  info.axes[ABS_Y].value = 100;
  info.axes[ABS_MT_POSITION_Y].value = 400;
  EvdevContactAssembler assembler(info, kBase);
  assembler.process(abs(ABS_MT_TRACKING_ID, 4));
  assembler.process(abs(ABS_MT_POSITION_X, 500));
  ASSERT_TRUE(assembler.process(ev(EV_SYN, SYN_REPORT, 0)));
  ASSERT_EQ(assembler.frame().size(), 1u);
  EXPECT_EQ(assembler.frame()[0].fingerID, 1);
  EXPECT_FLOAT_EQ(assembler.frame()[0].normalizedVector.position.y, 0.8f);

  // A second finger with no position at all, beside a known one and a moved pointer: the
  // pointer still leads.
  assembler.process(abs(ABS_Y, 300));
  assembler.process(abs(ABS_X, 250));
  assembler.process(abs(ABS_MT_SLOT, 2));
  assembler.process(abs(ABS_MT_TRACKING_ID, 5));
  ASSERT_TRUE(assembler.process(ev(EV_SYN, SYN_REPORT, 0)));
  ASSERT_EQ(assembler.frame().size(), 2u);
  EXPECT_FLOAT_EQ(assembler.frame()[1].normalizedVector.position.x, 0.25f);
  EXPECT_FLOAT_EQ(assembler.frame()[1].normalizedVector.position.y, 0.4f);

  // Seeded from the kernel: the slot's own values.
  EvdevContactAssembler seeded(clickpad(), kBase);
  seeded.seedSlot(2, ABS_MT_TRACKING_ID, 9);
  seeded.seedSlot(2, ABS_MT_POSITION_X, 1000);
  seeded.seedSlot(2, ABS_MT_POSITION_Y, 500);
  ASSERT_TRUE(seeded.process(ev(EV_SYN, SYN_REPORT, 0)));
  EXPECT_EQ(seeded.frame()[0].pathIndex, kBase + 9);
  EXPECT_FLOAT_EQ(seeded.frame()[0].normalizedVector.position.x, 1.0f);
  EXPECT_FLOAT_EQ(seeded.frame()[0].normalizedVector.position.y, 0.0f);

  // Without a pointer emulation, a finger of unknown place sits at the known ones' centre.
  EvdevContactAssembler bare(clickpad(), kBase);
  bare.process(abs(ABS_MT_SLOT, 0));
  bare.process(abs(ABS_MT_TRACKING_ID, 1));
  bare.process(abs(ABS_MT_POSITION_X, 200));
  bare.process(abs(ABS_MT_POSITION_Y, 100));
  bare.process(abs(ABS_MT_SLOT, 1));
  bare.process(abs(ABS_MT_TRACKING_ID, 2));
  ASSERT_TRUE(bare.process(ev(EV_SYN, SYN_REPORT, 0)));
  EXPECT_FLOAT_EQ(bare.frame()[1].normalizedVector.position.x, 0.2f);
  EXPECT_FLOAT_EQ(bare.frame()[1].normalizedVector.position.y, 0.8f);
}

TEST(AssemblerStartTest, ADeviceWithoutResolutionOrPressureIsAHundredMillimetresWideAndFirm) {
  EvdevDeviceInfo info;
  setAxis(info, ABS_MT_SLOT, 0, 7, 0);
  setAxis(info, ABS_MT_TRACKING_ID, 0, 65535, 0);
  setAxis(info, ABS_MT_POSITION_X, 0, 500, 0);
  setAxis(info, ABS_MT_POSITION_Y, 0, 250, 0);
  EvdevContactAssembler assembler(info, 0);
  EXPECT_FLOAT_EQ(assembler.surfaceWidth(), 100.0f);
  EXPECT_FLOAT_EQ(assembler.surfaceHeight(), 50.0f);
  EXPECT_FALSE(assembler.hasPressure());
  assembler.process(abs(ABS_MT_TRACKING_ID, 0));
  ASSERT_TRUE(assembler.process(ev(EV_SYN, SYN_REPORT, 0)));
  EXPECT_FLOAT_EQ(assembler.frame()[0].zTotal, 1.0f);
  EXPECT_FLOAT_EQ(assembler.frame()[0].majorAxis, 0.0f);
}

}  // namespace
}  // namespace tavrin::linux_os
