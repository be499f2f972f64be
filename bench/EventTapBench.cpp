#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"
#include "bench/EventTapWorkload.h"

namespace tavrin::bench {
namespace {

// Nanoseconds and allocations per intercepted event: the session stream hands each event to the
// live tap, whose callback runs the event processor and everything behind it. Nothing is
// delivered or recorded, so the simulated machine's own printing is not measured.
void BM_EventTap(benchmark::State& state, TapWorkload workload) {
  TapBench bench = makeTapBench(workload);
  bool ok = bench.runRound();  // warm-up: first-use work is not steady state
  const std::int64_t before = allocationsSoFar();
  for (auto _ : state) ok = bench.runRound() && ok;
  const auto events = static_cast<std::int64_t>(bench.round.size()) * state.iterations();
  state.SetItemsProcessed(events);
  state.counters["ns/event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/event"] =
      static_cast<double>(allocationsSoFar() - before) / static_cast<double>(events);
  if (!ok) state.SkipWithError("an event did not come out as expected");
}

BENCHMARK_CAPTURE(BM_EventTap, PressReleaseThreeFingersArmed, TapWorkload::pressReleaseArmed);
BENCHMARK_CAPTURE(BM_EventTap, PointerMoved, TapWorkload::pointerMoved);
// In place (mutateMouseDragEvents): the default path posts a new drag per event, and posting
// is the platform's cost, not the tap's.
BENCHMARK_CAPTURE(BM_EventTap, LeftDragDuringMiddlePressInPlace, TapWorkload::dragDuringMiddle);
BENCHMARK_CAPTURE(BM_EventTap, GestureThreeTouches, TapWorkload::threeTouchGestures);
BENCHMARK_CAPTURE(BM_EventTap, PressReleaseExcludedApplication, TapWorkload::excludedApplication);

}  // namespace
}  // namespace tavrin::bench
