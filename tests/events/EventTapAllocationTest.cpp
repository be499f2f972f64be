// Its own binary: bench/AllocationCounter.cpp replaces the global operator new to count.

#include <gtest/gtest.h>

#include "bench/AllocationCounter.h"
#include "bench/EventTapWorkload.h"

namespace tavrin::bench {
namespace {

TEST(EventTapAllocation, InterceptedEventsAllocateNothingInSteadyState) {
  struct Case {
    const char* name;
    TapWorkload workload;
  };
  // The second field points to the function that drives one kind of event through the bench.
  const Case cases[] = {
      {"press/release with three fingers armed", TapWorkload::pressReleaseArmed},
      {"pointer moved", TapWorkload::pointerMoved},
      {"left drag during a middle press, in place", TapWorkload::dragDuringMiddle},
      {"gesture events with three touches", TapWorkload::threeTouchGestures},
      {"front application excluded", TapWorkload::excludedApplication},
  };
  for (const Case& c : cases) {
    TapBench bench = makeTapBench(c.workload);
    // The first round may allocate for lazily built state, so it runs before the counter exists.
    EXPECT_TRUE(bench.runRound()) << c.name;  // warm-up
    bool ok = true;
    const AllocationCounter counter;
    // The call stands left of &&, so a failed round does not stop later ones from running and
    // being counted.
    for (int round = 0; round < 200; ++round) ok = bench.runRound() && ok;
    EXPECT_EQ(counter.count(), 0) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

// Guards the zero above: without a working counter that test would pass for nothing.
TEST(EventTapAllocation, TheCounterSeesAllocations) {
  const AllocationCounter counter;
  // Calls the operator directly because a compiler may elide a plain new expression.
  void* memory = ::operator new(16);
  ::operator delete(memory);
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace tavrin::bench
