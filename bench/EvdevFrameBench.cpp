// From the kernel's raw events to the trackers' touch event: one SYN_REPORT batch per iteration
// through the contact assembler and the multitouch tracker, a hand of five fingers that lands,
// rests (the sensor's pressure wavers), slides and lifts, as a clickpad reports it.

#include <benchmark/benchmark.h>

#include <vector>

#include "Platform/linux/input/EvdevContactAssembler.h"
#include "bench/AllocationCounter.h"
#include "bench/TouchWorkload.h"

namespace tavrin::bench {
namespace {

using linux_os::EvdevContactAssembler;
using linux_os::EvdevDeviceInfo;

input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value, double time) {
  input_event e{};
  e.input_event_sec = static_cast<long>(time);
  e.input_event_usec = static_cast<long>((time - static_cast<double>(e.input_event_sec)) * 1e6);
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

EvdevDeviceInfo clickpad() {
  EvdevDeviceInfo info;
  const auto axis = [&](unsigned code, int maximum, int resolution) {
    info.axes[code] = {true, 0, 0, maximum, resolution};
  };
  axis(ABS_MT_SLOT, 4, 0);
  axis(ABS_MT_TRACKING_ID, 65535, 0);
  axis(ABS_MT_POSITION_X, 3000, 30);
  axis(ABS_MT_POSITION_Y, 2000, 30);
  axis(ABS_MT_PRESSURE, 255, 0);
  axis(ABS_MT_TOUCH_MAJOR, 255, 0);
  info.properties.set(INPUT_PROP_BUTTONPAD);
  return info;
}

// The batches of one cycle: land, rest, slide, lift; 100 Hz.
std::vector<std::vector<input_event>> handBatches(int fingers, int touchingFrames) {
  std::vector<std::vector<input_event>> batches;
  double time = 1000.0;
  const auto batch = [&](auto&& fill) {
    std::vector<input_event> events;
    fill(events);
    events.push_back(event(EV_SYN, SYN_REPORT, 0, time));
    batches.push_back(events);
    time += 0.01;
  };
  batch([&](std::vector<input_event>& events) {
    for (int i = 0; i < fingers; ++i) {
      events.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
      events.push_back(event(EV_ABS, ABS_MT_TRACKING_ID, 10 + i, time));
      events.push_back(event(EV_ABS, ABS_MT_POSITION_X, 900 + 300 * i, time));
      events.push_back(event(EV_ABS, ABS_MT_POSITION_Y, 1000, time));
      events.push_back(event(EV_ABS, ABS_MT_PRESSURE, 80, time));
      events.push_back(event(EV_ABS, ABS_MT_TOUCH_MAJOR, 40, time));
    }
    events.push_back(event(EV_KEY, BTN_TOUCH, 1, time));
    events.push_back(event(EV_KEY, BTN_TOOL_QUINTTAP, 1, time));
  });
  for (int f = 0; f < touchingFrames; ++f) {
    const bool sliding = f >= touchingFrames / 2;
    batch([&](std::vector<input_event>& events) {
      for (int i = 0; i < fingers; ++i) {
        events.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
        if (sliding) events.push_back(event(EV_ABS, ABS_MT_POSITION_X, 900 + 300 * i + f, time));
        events.push_back(event(EV_ABS, ABS_MT_PRESSURE, 80 + (f + i) % 3, time));
      }
    });
  }
  batch([&](std::vector<input_event>& events) {
    for (int i = 0; i < fingers; ++i) {
      events.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
      events.push_back(event(EV_ABS, ABS_MT_TRACKING_ID, -1, time));
    }
    events.push_back(event(EV_KEY, BTN_TOUCH, 0, time));
    events.push_back(event(EV_KEY, BTN_TOOL_QUINTTAP, 0, time));
  });
  return batches;
}

void EvdevFrame_rawEventsToTouchEvent(benchmark::State& state) {
  MTTrackerRig rig;
  EvdevContactAssembler assembler(clickpad(), 1 << 17);
  const auto batches = handBatches(static_cast<int>(state.range(0)), 200);
  std::size_t next = 0;
  const AllocationCounter counter;
  for (auto _ : state) {
    for (const input_event& e : batches[next]) {
      if (!assembler.process(e)) continue;
      const auto frame = assembler.frame();
      // As the registrars take it: into an event of their own.
      TouchEvent touchEvent;
      const bool framed = rig.tracker.processFrame(rig.device, frame.data(),
                                                   static_cast<std::int32_t>(frame.size()),
                                                   assembler.frameTimestamp(), touchEvent);
      benchmark::DoNotOptimize(framed);
      benchmark::DoNotOptimize(touchEvent);
    }
    if (++next == batches.size()) next = 0;
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(EvdevFrame_rawEventsToTouchEvent)->ArgName("contacts")->Arg(1)->Arg(3)->Arg(5);

// The assembler alone.
void EvdevContactAssembler_process(benchmark::State& state) {
  EvdevContactAssembler assembler(clickpad(), 1 << 17);
  const auto batches = handBatches(5, 200);
  std::size_t next = 0;
  const AllocationCounter counter;
  for (auto _ : state) {
    bool framed = false;
    for (const input_event& e : batches[next]) framed = assembler.process(e) || framed;
    benchmark::DoNotOptimize(framed);
    if (++next == batches.size()) next = 0;
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(EvdevContactAssembler_process);

}  // namespace
}  // namespace tavrin::bench
