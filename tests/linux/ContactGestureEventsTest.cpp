/*
 * Feeds hand-made touch frames to ContactGestureEvents and checks the gesture and pressure records
 * it sends back. The fixture passes each frame to process(), whose callback appends records to one
 * list, and the tests then filter that list by type. Nothing clears the list within a test, so a
 * later expectation repeats the stages of the earlier frames. The stage rule is also tested by
 * itself, through the static nextStage().
 */
#include "Platform/linux/ContactGestureEvents.h"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/linux/EvdevContactAssembler.h"

namespace tavrin::linux_os {
namespace {

using platform::EventRecord;
using platform::EventType;
using platform::MTTouch;

// Y stays at 0.5 and only X can have a velocity, so a test names just the values it depends on.
MTTouch contact(std::int32_t id, std::uint32_t stage, float x, float pressure, float vx = 0) {
  MTTouch touch{};
  touch.pathIndex = id;
  touch.stage = stage;
  touch.normalizedVector = {{x, 0.5f}, {vx, 0}};
  touch.zPressure = pressure;
  return touch;
}

class ContactGestureEventsTest : public ::testing::Test {
 protected:
  // Device 7 has a 100 by 50 mm surface. The clock moves on 10 ms after the call, so the first
  // frame is stamped 1.0.
  void frame(std::vector<MTTouch> contacts, bool pressure = true) {
    events.process(7, contacts, time, 100, 50, pressure);
    time += 0.01;
  }
  std::vector<EventRecord> of(EventType type) const {
    std::vector<EventRecord> found;
    for (const EventRecord& record : sent) {
      if (record.type == type) found.push_back(record);
    }
    return found;
  }
  std::vector<std::int64_t> stages() const {
    std::vector<std::int64_t> found;
    for (const EventRecord& record : of(EventType::pressure)) found.push_back(record.pressureStage);
    return found;
  }

  std::vector<EventRecord> sent;
  // The callback writes to sent, which is declared first and so is built before this member and
  // destroyed after it.
  ContactGestureEvents events{[this](const EventRecord& record) { sent.push_back(record); }};
  double time = 1.0;
};

TEST_F(ContactGestureEventsTest, EveryFrameIsAGestureEventCarryingItsTouches) {
  frame({contact(1, 3, 0.2f, 0.1f), contact(2, 4, 0.4f, 0.1f, 0.5f), contact(3, 4, 0.6f, 0.1f),
         contact(4, 7, 0.8f, 0.1f)},
        false);
  const std::vector<EventRecord> gestures = of(EventType::gesture);
  ASSERT_EQ(gestures.size(), 1u);
  const EventRecord& gesture = gestures[0];
  EXPECT_EQ(gesture.deviceId, 7);
  EXPECT_DOUBLE_EQ(gesture.timestamp, 1.0);
  ASSERT_EQ(gesture.touches.size(), 4u);
  EXPECT_EQ(gesture.touches[0].phase, 1);  // began
  EXPECT_EQ(gesture.touches[1].phase, 2);  // moved
  EXPECT_EQ(gesture.touches[2].phase, 4);  // stationary
  EXPECT_EQ(gesture.touches[3].phase, 8);  // ended
  EXPECT_EQ(gesture.touches[1].identity.hash, 2);
  EXPECT_FLOAT_EQ(static_cast<float>(gesture.touches[1].normalizedPosition.x), 0.4f);
  // 100 mm / 25.4 × 72 points per inch = 283.46.
  EXPECT_NEAR(gesture.touches[0].deviceSize.width, 283.46, 0.01);  // 100 mm in points
  EXPECT_TRUE(of(EventType::pressure).empty());                    // no pressure axis
}

TEST_F(ContactGestureEventsTest, PressureStagesHaveHysteresis) {
  // Rising through both thresholds, wavering at each, falling back, lifting.
  for (float pressure :
       {0.1f, 0.31f, 0.27f, 0.31f, 0.24f, 0.61f, 0.55f, 0.62f, 0.49f, 0.26f, 0.2f}) {
    frame({contact(1, 4, 0.5f, pressure)});
  }
  frame({contact(1, 7, 0.5f, 0.2f)});
  // One event per frame. 0.31 enters stage 1 and 0.27 keeps it, but 0.24 drops to 0; 0.61 enters
  // stage 2 and 0.55 keeps it, but 0.49 drops to 1. The last 0 is the lift, whose own pressure of
  // 0.2 is not counted.
  EXPECT_EQ(stages(), (std::vector<std::int64_t>{0, 1, 1, 1, 0, 2, 2, 2, 1, 1, 0, 0}));
  const std::vector<EventRecord> pressures = of(EventType::pressure);
  EXPECT_DOUBLE_EQ(pressures.back().pressure, 0.0);  // the contacts are gone
}

TEST_F(ContactGestureEventsTest, PressureEventsComeOnChangeOnly) {
  frame({contact(1, 3, 0.5f, 0.100f)});
  frame({contact(1, 4, 0.5f, 0.105f)});  // less than a step: nothing
  // 0.020 above the last value sent, which is enough for an event although the stage stays 0.
  frame({contact(1, 4, 0.5f, 0.120f)});
  frame({contact(1, 4, 0.5f, 0.05f), contact(2, 4, 0.6f, 0.35f)});  // the firmest counts
  EXPECT_EQ(stages(), (std::vector<std::int64_t>{0, 0, 1}));
  EXPECT_NEAR(of(EventType::pressure).back().pressure, 0.35, 1e-6);
  frame({});
  frame({});
  EXPECT_EQ(stages(), (std::vector<std::int64_t>{0, 0, 1, 0}));  // one final zero
}

// From stage 2, a pressure of 0.2 skips stage 1, while 0.5 still holds stage 2 and 0.25 still
// holds stage 1.
TEST(ContactGestureEventsStages, StraightFromDeepToNoneBelowTheLowerThreshold) {
  EXPECT_EQ(ContactGestureEvents::nextStage(2, 0.2f), 0);
  EXPECT_EQ(ContactGestureEvents::nextStage(2, 0.5f), 2);
  EXPECT_EQ(ContactGestureEvents::nextStage(0, 0.7f), 2);
  EXPECT_EQ(ContactGestureEvents::nextStage(1, 0.25f), 1);
}

}  // namespace
}  // namespace tavrin::linux_os
