// The touch trackers, one contact frame or gesture event per iteration, cycling through a hand
// that lands, rests, moves and lifts.

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"
#include "bench/TouchWorkload.h"

namespace tavrin::bench {
namespace {

// The hand and gesture cycles split this into 100 resting and 100 moving frames; the resting-hand
// cycle uses all 200 for its working fingers.
constexpr int kTouchingFrames = 200;

// kAvgIterations divides the total by the iterations, which gives a per-frame figure only because
// `cycle` processes one frame in each.
void reportAllocations(benchmark::State& state, const AllocationCounter& counter) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}

// Feeds the frames in order and starts over after the last, so the tracker behind `process` keeps
// its state across iterations. `frames` must not be empty, since the first element is read before
// any check.
template <class Frames, class Process>
void cycle(benchmark::State& state, const Frames& frames, Process process) {
  std::size_t next = 0;
  const AllocationCounter counter;
  for (auto _ : state) {
    auto result = process(frames[next]);
    // Keeps the compiler from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(result);
    if (++next == frames.size()) next = 0;
  }
  reportAllocations(state, counter);
}

void MTTouchTracker_processFrame(benchmark::State& state) {
  MTTrackerRig rig;
  const std::vector<ContactFrame> frames =
      handCycle(static_cast<int>(state.range(0)), kTouchingFrames);
  cycle(state, frames, [&](const ContactFrame& frame) { return rig.process(frame); });
}
BENCHMARK(MTTouchTracker_processFrame)->ArgName("contacts")->Arg(1)->Arg(3)->Arg(5)->Arg(10);

// Two working fingers beside a rejected resting thumb and palm (four contacts).
void MTTouchTracker_processFrame_restingHand(benchmark::State& state) {
  MTTrackerRig rig;
  const std::vector<ContactFrame> frames = restingHandCycle(kTouchingFrames);
  cycle(state, frames, [&](const ContactFrame& frame) { return rig.process(frame); });
}
BENCHMARK(MTTouchTracker_processFrame_restingHand);

void NSTouchTracker_processGestureEvent(benchmark::State& state) {
  NSTouchTracker tracker;
  // Built before `cycle` makes its counter, so creating the events is not counted.
  const std::vector<platform::WindowEvent> events =
      gestureCycle(static_cast<int>(state.range(0)), kTouchingFrames);
  cycle(state, events,
        [&](const platform::WindowEvent& event) { return tracker.processGestureEvent(event); });
}
BENCHMARK(NSTouchTracker_processGestureEvent)->ArgName("touches")->Arg(1)->Arg(3)->Arg(5)->Arg(10);

}  // namespace
}  // namespace tavrin::bench
