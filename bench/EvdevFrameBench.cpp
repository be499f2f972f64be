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
    // The last three values are the minimum, maximum and resolution. These axes start at 0, while
    // touchMouse() also gives negative minimums.
    info.axes[code] = {true, 0, 0, maximum, resolution};
  };
  // The maximum is the highest slot index, so 4 means five slots. handBatches() fills slots 0 to
  // fingers - 1, so five fingers is the most this pad can carry.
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
  // `fill` reads `time` by reference and the step comes after the SYN_REPORT, so the events of one
  // batch share one time. With 200 touching frames a cycle has 202 batches, from 1000.0 to about
  // 1002.01.
  const auto batch = [&](auto&& fill) {
    std::vector<input_event> events;
    fill(events);
    events.push_back(event(EV_SYN, SYN_REPORT, 0, time));
    batches.push_back(events);
    time += 0.01;
  };
  batch([&](std::vector<input_event>& events) {
    for (int i = 0; i < fingers; ++i) {
      // The slot goes first because the contact values after it apply to the slot last selected;
      // sent later, they would land on the previous finger.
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
    // With 200 touching frames, 0 to 99 rest and 100 to 199 slide. An odd count gives the slide
    // the extra frame.
    const bool sliding = f >= touchingFrames / 2;
    batch([&](std::vector<input_event>& events) {
      for (int i = 0; i < fingers; ++i) {
        events.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
        // A slot keeps its last value until a new one arrives, so a resting finger sends no
        // position. Slot 0 lands at 900, reports 1000 at f = 100 and ends at 1099; slot 4 ends at
        // 2299, inside the axis maximum of 3000.
        if (sliding) events.push_back(event(EV_ABS, ABS_MT_POSITION_X, 900 + 300 * i + f, time));
        // Cycles through 80, 81 and 82, offset by finger, so a contact's pressure differs between
        // consecutive touching frames even while its position holds.
        events.push_back(event(EV_ABS, ABS_MT_PRESSURE, 80 + (f + i) % 3, time));
      }
    });
  }
  batch([&](std::vector<input_event>& events) {
    for (int i = 0; i < fingers; ++i) {
      events.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
      // Tracking id -1 ends the slot's contact, so the same ids can land again when a benchmark
      // wraps to the first batch.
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
  // Made after the rig, the assembler and the batches, to leave their allocations out. There is no
  // warm-up, so first-use allocations inside the loop are counted and spread over the iterations.
  const AllocationCounter counter;
  for (auto _ : state) {
    for (const input_event& e : batches[next]) {
      // The tracker runs once per completed frame, not per raw event: a five-finger landing is 33
      // events, six for each finger, two keys and the SYN_REPORT.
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
  // One iteration is one batch, so the average over iterations is per frame. The right side is
  // evaluated first, which keeps the new map entry's own allocation out of the count.
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(EvdevFrame_rawEventsToTouchEvent)->ArgName("contacts")->Arg(1)->Arg(3)->Arg(5);

// A multitouch mouse as the kernel describes it: sixteen slots, contact sizes and orientation,
// no pressure.
EvdevDeviceInfo touchMouse() {
  EvdevDeviceInfo info;
  info.axes[ABS_MT_SLOT] = {true, 0, 0, 15, 0};
  info.axes[ABS_MT_TRACKING_ID] = {true, 0, 0, 65535, 0};
  info.axes[ABS_MT_TOUCH_MAJOR] = {true, 0, 0, 1020, 4};
  info.axes[ABS_MT_TOUCH_MINOR] = {true, 0, 0, 1020, 4};
  info.axes[ABS_MT_ORIENTATION] = {true, 0, -31, 32, 1};
  info.axes[ABS_MT_POSITION_X] = {true, 0, -1100, 1258, 26};
  info.axes[ABS_MT_POSITION_Y] = {true, 0, -1589, 2047, 70};
  return info;
}

// Steady frames of one assembler, one SYN_REPORT batch an iteration, after the batches that
// land the contacts.
void assembleFrames(benchmark::State& state, const EvdevDeviceInfo& info,
                    const std::vector<input_event>& landing,
                    const std::vector<std::vector<input_event>>& batches) {
  EvdevContactAssembler assembler(info, 1 << 17);
  // Landing events run before the counter and the timed loop. The list may be empty, but `batches`
  // may not, since the loop reads batches[0] at once.
  for (const input_event& e : landing) assembler.process(e);
  std::size_t next = 0;
  const AllocationCounter counter;
  for (auto _ : state) {
    bool framed = false;
    // process() stands left of || so that it runs for each event; the other way round, a true
    // `framed` would skip the rest of the batch.
    for (const input_event& e : batches[next]) framed = assembler.process(e) || framed;
    benchmark::DoNotOptimize(framed);
    if (++next == batches.size()) next = 0;
  }
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counter.count()), benchmark::Counter::kAvgIterations);
}

// The assembler alone, on a hand of five fingers.
void EvdevContactAssembler_process(benchmark::State& state) {
  // No separate landing: the first batch of each cycle lands the hand and the last lifts it.
  assembleFrames(state, clickpad(), {}, handBatches(5, 200));
}
BENCHMARK(EvdevContactAssembler_process);

// One finger resting on the mouse while it moves, 1000 Hz, as the kernel leaves the reports:
// the contact's size and position waver, its slot is not repeated, the motion is relative.
void EvdevContactAssembler_mouseOneFinger(benchmark::State& state) {
  // Slot 9 stays selected from here on, which is why the batches below can leave the slot out.
  const std::vector<input_event> landing = {event(EV_ABS, ABS_MT_SLOT, 9, 1000.0),
                                            event(EV_ABS, ABS_MT_TRACKING_ID, 40, 1000.0),
                                            event(EV_ABS, ABS_MT_TOUCH_MAJOR, 484, 1000.0),
                                            event(EV_ABS, ABS_MT_TOUCH_MINOR, 236, 1000.0),
                                            event(EV_ABS, ABS_MT_POSITION_X, 879, 1000.0),
                                            event(EV_ABS, ABS_MT_POSITION_Y, -34, 1000.0),
                                            event(EV_SYN, SYN_REPORT, 0, 1000.0)};
  std::vector<std::vector<input_event>> batches;
  // The two batches alternate size 482 and 483, Y -33 and -32, and motion -1 and +1, so a value
  // changes on each frame, also on wrapping round.
  for (int i = 0; i < 2; ++i) {
    const double time = 1000.001 + 0.001 * i;
    batches.push_back({event(EV_ABS, ABS_MT_TOUCH_MAJOR, 482 + i, time),
                       event(EV_ABS, ABS_MT_POSITION_Y, -33 + i, time),
                       event(EV_REL, REL_X, i != 0 ? 1 : -1, time),
                       event(EV_SYN, SYN_REPORT, 0, time)});
  }
  assembleFrames(state, touchMouse(), landing, batches);
}
BENCHMARK(EvdevContactAssembler_mouseOneFinger);

// Three fingers resting on a five-slot clickpad, 125 Hz: each quivers by a unit a frame.
void EvdevContactAssembler_padThreeResting(benchmark::State& state) {
  std::vector<input_event> landing;
  for (int i = 0; i < 3; ++i) {
    for (const auto& [code, value] :
         {std::pair{ABS_MT_SLOT, i}, std::pair{ABS_MT_TRACKING_ID, 300 + i},
          std::pair{ABS_MT_POSITION_X, 300 + 200 * i}, std::pair{ABS_MT_POSITION_Y, 400},
          std::pair{ABS_MT_PRESSURE, 40}}) {
      landing.push_back(event(EV_ABS, static_cast<std::uint16_t>(code), value, 1000.0));
    }
  }
  landing.push_back(event(EV_KEY, BTN_TOUCH, 1, 1000.0));
  landing.push_back(event(EV_KEY, BTN_TOOL_TRIPLETAP, 1, 1000.0));
  landing.push_back(event(EV_SYN, SYN_REPORT, 0, 1000.0));
  std::vector<std::vector<input_event>> batches;
  // Starts with 1 because the fingers landed at 300, 500 and 700: the first batch moves them to
  // 301, 501 and 701 and the second back, so no frame repeats the positions before it.
  for (int quiver = 1; quiver >= 0; --quiver) {
    const double time = quiver != 0 ? 1000.008 : 1000.016;
    std::vector<input_event> batch;
    for (int i = 0; i < 3; ++i) {
      batch.push_back(event(EV_ABS, ABS_MT_SLOT, i, time));
      batch.push_back(event(EV_ABS, ABS_MT_POSITION_X, 300 + 200 * i + quiver, time));
    }
    batch.push_back(event(EV_SYN, SYN_REPORT, 0, time));
    batches.push_back(batch);
  }
  assembleFrames(state, clickpad(), landing, batches);
}
BENCHMARK(EvdevContactAssembler_padThreeResting);

}  // namespace
}  // namespace tavrin::bench
