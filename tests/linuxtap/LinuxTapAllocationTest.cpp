// Its own binary: bench/AllocationCounter.cpp replaces the global operator new to count.

#include <gtest/gtest.h>

#include "bench/AllocationCounter.h"
#include "bench/LinuxTapWorkload.h"

namespace tavrin::bench {
namespace {

TEST(LinuxTapAllocation, DeviceFramesAllocateNothingInSteadyState) {
  struct Case {
    const char* name;
    LinuxTapWorkload::Kind kind;
  };
  const Case cases[] = {
      {"three fingers moving", LinuxTapWorkload::Kind::threeFingersMoving},
      {"middle click with three fingers", LinuxTapWorkload::Kind::middleClickWithThreeFingers},
      {"mouse motion", LinuxTapWorkload::Kind::mouseMotion},
  };
  for (const Case& c : cases) {
    // A fresh workload for each kind, so one kind's warm-up cannot hide what another still has to
    // set up.
    LinuxTapWorkload workload(c.kind);
    workload.runRound();  // warm-up
    // Made only after the warm-up, so first-time allocations stay out of the count. The 200 rounds
    // share it, so one allocation in any of them fails the case.
    const AllocationCounter counter;
    for (int round = 0; round < 200; ++round) workload.runRound();
    EXPECT_EQ(counter.count(), 0) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::bench
