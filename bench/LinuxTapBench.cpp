#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"
#include "bench/LinuxTapWorkload.h"

namespace tavrin::bench {
namespace {

// Nanoseconds and allocations per device frame through the Linux tap: parsing, the engine's
// events built and passed to the callback, the clone's and the virtual pointer's frames.
void BM_LinuxTapFrame(benchmark::State& state, LinuxTapWorkload::Kind kind) {
  LinuxTapWorkload workload(kind);
  workload.runRound();  // warm-up
  const std::int64_t before = allocationsSoFar();
  std::int64_t frames = 0;
  for (auto _ : state) frames += workload.runRound();
  state.counters["ns/frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/frame"] =
      static_cast<double>(allocationsSoFar() - before) / static_cast<double>(frames);
}

BENCHMARK_CAPTURE(BM_LinuxTapFrame, ThreeFingersMoving, LinuxTapWorkload::Kind::threeFingersMoving);
BENCHMARK_CAPTURE(BM_LinuxTapFrame, MiddleClickWithThreeFingers,
                  LinuxTapWorkload::Kind::middleClickWithThreeFingers);
BENCHMARK_CAPTURE(BM_LinuxTapFrame, MouseMotion, LinuxTapWorkload::Kind::mouseMotion);

}  // namespace
}  // namespace tavrin::bench
