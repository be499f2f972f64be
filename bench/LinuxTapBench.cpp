#include <benchmark/benchmark.h>

#include "bench/FrameRounds.h"
#include "bench/LinuxTapWorkload.h"

namespace tavrin::bench {
namespace {

// Nanoseconds and allocations per device frame through the Linux tap: parsing, the engine's
// events built and passed to the callback, the clone's and the virtual pointer's frames.
void BM_LinuxTapFrame(benchmark::State& state, LinuxTapWorkload::Kind kind) {
  LinuxTapWorkload workload(kind);
  measureFrameRounds(state, workload);
}

BENCHMARK_CAPTURE(BM_LinuxTapFrame, ThreeFingersMoving, LinuxTapWorkload::Kind::threeFingersMoving);
BENCHMARK_CAPTURE(BM_LinuxTapFrame, MiddleClickWithThreeFingers,
                  LinuxTapWorkload::Kind::middleClickWithThreeFingers);
BENCHMARK_CAPTURE(BM_LinuxTapFrame, MouseMotion, LinuxTapWorkload::Kind::mouseMotion);

}  // namespace
}  // namespace tavrin::bench
