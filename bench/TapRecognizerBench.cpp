// Nanoseconds and allocations per touch event through the tap recognizers, over land-rest-lift
// cycles as a trackpad reports them (a frame every 8 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "Tavrin/synthesis/Clicker.h"
#include "bench/AllocationCounter.h"

namespace tavrin {
namespace {

constexpr double kFrameSeconds = 0.008;

TouchSet fingers(int count, std::int64_t phase, TouchOrigin origin) {
  TouchSet set;
  for (int i = 1; i <= count; ++i) {
    const float x = 0.2f * static_cast<float>(i);
    set.insert(Touch{.pos = {x, 0.5f},
                     .absPos = origin == TouchOrigin::mtEvent
                                   ? std::optional(TouchPoint{x * 15000, 4500})
                                   : std::nullopt,
                     .phase = phase,
                     .rawPhase = phase,
                     .deviceWidth = 15000,
                     .deviceHeight = 9000,
                     .id = i,
                     .stringId = makeTouchStringId(i, 100.0),
                     .touchOrigin = origin});
  }
  return set;
}

TouchEvent frame(double t, std::int64_t phase, TouchOrigin origin, int count = 3) {
  const TouchSet touches = fingers(count, phase, origin);
  const std::int64_t digest = phaseDigestOfPhases(touches);
  std::optional<platform::WindowEvent> ns;
  if (origin == TouchOrigin::nsEvent) {
    platform::EventRecord record;
    record.type = platform::EventType::gesture;
    record.timestamp = t;
    ns = platform::WindowEvent::fromEventRecord(static_cast<const platform::EventRecord&>(record));
  }
  return TouchEvent{.touches = touches,
                    .timestamp = t,
                    .phaseHex = digest,
                    .rawPhaseHex = digest,
                    .gestureEnded = (digest & 0xFF) == 0,
                    .deviceId = 7,
                    .touchCount = count,
                    .nsEvent = ns};
}

// Land, rest, lift after `seconds`: 0.2 s is a tap, 0.5 s a rest.
std::vector<TouchEvent> cycle(double seconds, TouchOrigin origin, int count = 3) {
  std::vector<TouchEvent> frames{frame(100.0, TouchPhase::began, origin, count)};
  for (double t = kFrameSeconds; t < seconds; t += kFrameSeconds) {
    frames.push_back(frame(100.0 + t, TouchPhase::stationary, origin, count));
  }
  frames.push_back(frame(100.0 + seconds, TouchPhase::ended, origin, count));
  return frames;
}

// One touch event per iteration. The pointer is unreadable, so a finished tap reaches the click
// synthesiser, which then posts nothing: the figures are the recognizer's own work.
template <class MakeRecognizer>
void runCycles(benchmark::State& state, MakeRecognizer make, TouchOrigin origin, int count = 3) {
  sim::SimMachine machine;
  platform::installPlatform(&machine);
  Clicker::resetForTesting();
  machine.simEvents().setPointer(std::nullopt);
  Clicker::shared();
  {
    auto recognizer = make();
    const std::vector<TouchEvent> frames = cycle(state.range(0) / 1000.0, origin, count);
    std::size_t next = 0;
    const std::int64_t before = bench::allocationsSoFar();
    for (auto _ : state) {
      recognizer->processTouchEvent(frames[next]);
      if (++next == frames.size()) next = 0;
    }
    state.counters["allocs/event"] =
        benchmark::Counter(static_cast<double>(bench::allocationsSoFar() - before),
                           benchmark::Counter::kAvgIterations);
    state.counters["frames/cycle"] = static_cast<double>(frames.size());
  }
  Clicker::resetForTesting();
  platform::installPlatform(nullptr);
}

void BM_TapRecognizer(benchmark::State& state) {
  runCycles(
      state, [] { return std::make_unique<TapRecognizer>(false); }, TouchOrigin::mtEvent);
}

// A mouse's one finger resting, as most of a mouse's frames are: never a tap.
void BM_TapRecognizer_oneFinger(benchmark::State& state) {
  runCycles(
      state, [] { return std::make_unique<TapRecognizer>(false); }, TouchOrigin::mtEvent, 1);
}

void BM_NSTrackpadThreeTapRecognizer(benchmark::State& state) {
  runCycles(
      state, [] { return std::make_unique<NSTrackpadThreeTapRecognizer>(); }, TouchOrigin::nsEvent);
}

// Argument: milliseconds from landing to lifting (200 taps, 500 rests).
BENCHMARK(BM_TapRecognizer)->Arg(200)->Arg(500);
BENCHMARK(BM_TapRecognizer_oneFinger)->Arg(500);
BENCHMARK(BM_NSTrackpadThreeTapRecognizer)->Arg(200)->Arg(500);

}  // namespace
}  // namespace tavrin
