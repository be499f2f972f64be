/*
 * Counts heap allocations around touch operations to hold them to a budget: none for a five-touch
 * event or for a device lookup with a flag change, some once a set outgrows its inline storage. An
 * AllocationCounter is created just before the measured work and read right after it. Results are
 * kept in locals and checked later, so that the checks stay outside the measurement.
 */
#include <gtest/gtest.h>

#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/TouchEvent.h"
#include "Tavrin/touch/TouchUtil.h"
#include "bench/AllocationCounter.h"

namespace tavrin {
namespace {

using bench::AllocationCounter;

// Each touch gets a distinct id, so no insertion is rejected as a duplicate and the set ends up
// with exactly count members. The fractional begin times make the string ids longer than a bare
// number would.
TouchSet fingers(int count, std::int64_t phase) {
  TouchSet set;
  for (int i = 0; i < count; ++i) {
    set.insert(Touch{.pos = {0.1f * static_cast<float>(i), 0.5f},
                     .absPos = TouchPoint{100.0f * static_cast<float>(i), 50},
                     .velocity = TouchPoint{0.2f, 0},
                     .phase = phase,
                     .rawPhase = phase,
                     .deviceWidth = 15000,
                     .deviceHeight = 9000,
                     .id = i,
                     .stringId = makeTouchStringId(i, 1234.5678 + i),
                     .touchOrigin = TouchOrigin::mtEvent});
  }
  return set;
}

platform::WindowEvent gestureEvent(int touches) {
  platform::EventRecord record;
  record.type = platform::EventType::gesture;
  record.timestamp = 3.25;
  for (int i = 0; i < touches; ++i) {
    // Positional initialization in the order position, phase, device size, identity; reordering
    // those fields would change the meaning of this line.
    record.touches.push_back({{0.1 * i, 0.5}, 2, {460, 330}, {1000 + i}});
  }
  return platform::WindowEvent::fromEventRecord(record);
}

TEST(TouchAllocation, BuildingAndCopyingAFiveTouchEventAllocatesNothing) {
  AllocationCounter counter;
  const TouchSet set = fingers(5, TouchPhase::moved);
  TouchTimestampMap begins;
  for (int i = 0; i < 5; ++i) begins.set(i, 1234.5678 + i);
  const TouchEvent event{.touches = set,
                         .timestamp = 1235.0,
                         .phaseHex = phaseDigestOfPhases(set),
                         .rawPhaseHex = phaseDigestOfRawPhases(set),
                         .touchBeginTimestamps = begins,
                         .gestureEnded = false,
                         .gestureMoved = true,
                         .deviceId = 0x0200000001000000,
                         .deviceType = DeviceType::internalTrackpad2,
                         .touchCount = static_cast<std::int64_t>(set.size()),
                         .nsEvent = gestureEvent(5)};
  TouchEvent copy = event;
  TouchEvent assigned;
  assigned = copy;
  TouchEvent moved = std::move(copy);
  const bool stayed = TouchUtil::touchesStayedWithin(event.touches, moved.touches);
  // Read before the remaining checks, since assertions may allocate themselves. By now the event
  // has been built, copied, assigned, moved and compared.
  EXPECT_EQ(counter.count(), 0);

  EXPECT_TRUE(stayed);
  // Five moving touches add 0x10 each, giving 0x050.
  EXPECT_EQ(assigned.phaseHex, 0x050);
  EXPECT_EQ(assigned.touches, set);
  EXPECT_EQ(assigned.nsEvent->allTouches().size(), 5u);
  EXPECT_EQ(moved.touchBeginTimestamps, begins);
}

TEST(TouchAllocation, TheFrameThreadsLookupAndFlagAssignmentsAllocateNothing) {
  DevicesModel model(std::optional<std::string>("MacBookPro18,3"));
  model.addHidDevice(0x01000000, DeviceType::internalTrackpad2);
  int heard = 0;
  // Registered before counting starts, because storing an observer may allocate; what is measured
  // is notifying it.
  model.magicMouseConnected().observe([&](bool) { ++heard; });
  AllocationCounter counter;
  const std::optional<DeviceType> type = model.typeForLocation(0x01000000);
  model.magicMouseConnected().set(true);
  EXPECT_EQ(counter.count(), 0);
  EXPECT_EQ(type, DeviceType::internalTrackpad2);
  // Exactly one call over registration and assignment together, so observing does not report the
  // current value by itself.
  EXPECT_EQ(heard, 1);
}

TEST(TouchAllocation, AFrameBeyondTheInlineCapacityAllocatesAndStaysCorrect) {
  AllocationCounter counter;
  const TouchSet set = fingers(20, TouchPhase::began);
  const TouchSet copy = set;
  // Covers building and copying together; it does not show which of the two allocated.
  EXPECT_GT(counter.count(), 0);
  EXPECT_EQ(copy.size(), 20u);
  // Twenty touches that began sum to 20, which is 0x14: past fifteen the count carries into the
  // digit for resting touches.
  EXPECT_EQ(phaseDigestOfPhases(copy), 0x014);
}

}  // namespace
}  // namespace tavrin
