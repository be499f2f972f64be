// Its own binary: bench/AllocationCounter.cpp replaces the global operator new to count.

#include <gtest/gtest.h>

#include "bench/AllocationCounter.h"
#include "bench/TouchWorkload.h"

namespace tavrin::bench {
namespace {

constexpr int kTouchingFrames = 40;

// The hand cycle is replayed three times on one rig, so frames that follow a finished cycle are
// counted as well as the first landing. The rig and the frames are built before the counter, which
// leaves their own allocations out of the count.
TEST(TrackerAllocation, ContactFramesOfALandingRestingMovingLiftingHandAllocateNothing) {
  for (const int fingers : {1, 3, 5, 10}) {
    MTTrackerRig rig;
    const std::vector<ContactFrame> frames = handCycle(fingers, kTouchingFrames);
    int events = 0;
    const AllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
      for (const ContactFrame& frame : frames) events += rig.process(frame).has_value() ? 1 : 0;
    }
    EXPECT_EQ(counter.count(), 0) << fingers << " fingers";
    // Three frames of each cycle give no event. The exact total keeps a rig that reported nothing
    // from passing just because it allocated nothing.
    EXPECT_EQ(events, 3 * (static_cast<int>(frames.size()) - 3)) << fingers << " fingers";
  }
}

TEST(TrackerAllocation, ContactFramesWithARejectedThumbAndPalmAllocateNothing) {
  MTTrackerRig rig;
  const std::vector<ContactFrame> frames = restingHandCycle(kTouchingFrames);
  const AllocationCounter counter;
  std::size_t reported = 0;
  for (int round = 0; round < 3; ++round) {
    for (const ContactFrame& frame : frames) {
      const std::optional<TouchEvent> event = rig.process(frame);
      // The first frame reports the thumb and the palm ended once; then they are left out.
      if (event && round > 0) reported = std::max(reported, event->touches.size());
    }
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_EQ(reported, 2u);
}

TEST(TrackerAllocation, GestureEventsAllocateNothing) {
  for (const int fingers : {1, 3, 5, 10}) {
    NSTouchTracker tracker;
    const std::vector<platform::WindowEvent> events = gestureCycle(fingers, kTouchingFrames);
    std::int64_t touches = 0;
    const AllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
      for (const platform::WindowEvent& event : events) {
        touches += tracker.processGestureEvent(event).touchCount;
      }
    }
    EXPECT_EQ(counter.count(), 0) << fingers << " fingers";
    // One event of each round counts no touches and the others count every finger: with 5 fingers
    // the sum is 15 times (events - 1).
    EXPECT_EQ(touches, 3 * fingers * (static_cast<std::int64_t>(events.size()) - 1));
  }
}

// Guards the zero counts above: a counter that was not wired to operator new would satisfy them
// too.
TEST(TrackerAllocation, TheCounterSeesAllocations) {
  const AllocationCounter counter;
  // Called as functions: a new-expression may be optimised away.
  void* memory = ::operator new(16);
  ::operator delete(memory);
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace tavrin::bench
