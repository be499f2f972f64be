#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/AllocationCounter.h"

namespace tavrin::bench {

// Runs a workload's rounds (each returns the frames it sent) after one round of warm-up and
// reports nanoseconds and allocations per frame.
template <class Workload>
void measureFrameRounds(benchmark::State& state, Workload& workload) {
  workload.runRound();
  const AllocationCounter allocations;
  std::int64_t frames = 0;
  for (auto _ : state) frames += workload.runRound();
  state.counters["ns/frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs/frame"] =
      static_cast<double>(allocations.count()) / static_cast<double>(frames);
}

}  // namespace tavrin::bench
