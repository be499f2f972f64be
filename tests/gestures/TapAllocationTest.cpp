/*
 * Counts memory allocations while the tap and force recognizers handle prepared events, and
 * expects none. Each test builds its frames, recognizers and pressure events first, reads the
 * counter, replays the events over many rounds and compares the counter again. That order matters:
 * anything built after the first reading would be counted as the recognizers' work.
 */
#include <gtest/gtest.h>

#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/gestures/ForceSupport.h"
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "bench/AllocationCounter.h"
#include "tests/gestures/GestureTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using P = TouchPhase;

// Land, rest and lift; `quick` lifts in time for a tap, else the fingers rested too long.
std::vector<TouchEvent> cycle(int count, bool quick, bool fromGestureEvents) {
  std::optional<platform::WindowEvent> ns;
  if (fromGestureEvents) ns = test::gestureEvent(platform::EventFlags::shift);
  std::vector<TouchEvent> frames{test::frame(10.0, test::fingers(count, P::began), ns)};
  // The resting frames run from 10.008 to 10.16, so they all come before even the quick lift at
  // 10.2.
  for (int i = 1; i <= 20; ++i) {
    frames.push_back(test::frame(10.0 + 0.008 * i, test::fingers(count, P::stationary), ns));
  }
  frames.push_back(test::frame(quick ? 10.2 : 10.6, test::fingers(count, P::ended), ns));
  return frames;
}

class TapAllocationTest : public ::testing::Test {
 protected:
  TapAllocationTest() {
    // With the pointer unreadable the synthesiser posts nothing: what is counted is the
    // recognizers' own work, the decision to click included.
    engine.machine.simEvents().setPointer(std::nullopt);
    // Called before a test takes its first reading, so that whatever its first use sets up is not
    // counted.
    Clicker::shared();
  }

  test::SimEngine engine;
};

TEST_F(TapAllocationTest, TapRecognizersAllocateNothingPerTouchEvent) {
  TapRecognizer three(false);
  TapRecognizer four(true);
  NSTrackpadThreeTapRecognizer ns;
  Recognizer* recognizers[] = {&three, &four, &ns};
  std::vector<std::vector<TouchEvent>> cycles;
  // Two counts, two lift times and two event sources give eight cycles. Each recognizer gets them
  // all, so refused taps are measured as well as accepted ones.
  for (int count : {3, 4}) {
    for (bool quick : {true, false}) {
      for (bool gesture : {true, false}) cycles.push_back(cycle(count, quick, gesture));
    }
  }
  // A resting-record tap too.
  cycles.push_back({test::frame(10.0, {{9, P::ended}, {1, P::began}, {2, P::began}, {3, P::began}}),
                    test::frame(10.2, test::fingers(3, P::ended))});

  const std::int64_t before = tavrin::bench::allocationsSoFar();
  for (int round = 0; round < 50; ++round) {
    for (const auto& frames : cycles) {
      for (const TouchEvent& e : frames) {
        for (Recognizer* r : recognizers) r->processTouchEvent(e);
      }
    }
    // Posted inside the counted span, so handling these notifications must not allocate either.
    engine.machine.notificationCenter().post("humanClickDownUp");
    engine.machine.notificationCenter().post("rightMouseDown");
  }
  EXPECT_EQ(tavrin::bench::allocationsSoFar() - before, 0);
}

TEST_F(TapAllocationTest, ForceRecognizerAllocatesNothingPerEvent) {
  ForceRecognizer recognizer;
  ForceSupport support(recognizer);
  const TouchEvent one = test::frame(10.0, test::fingers(1, P::stationary));
  const TouchEvent two = test::frame(10.0, test::fingers(2, P::stationary));
  platform::EventRecord properties;
  properties.type = platform::EventType::pressure;
  std::vector<platform::WindowEvent> pressures;
  // Stage 2 comes twice and then falls to 1, so a repeated and a falling stage are measured too.
  for (std::int64_t stage : {0, 1, 2, 2, 1}) {
    properties.pressureStage = stage;
    // Without an event record the click goes to the (unreadable) pointer: nothing is posted.
    pressures.push_back(platform::WindowEvent::withoutEventRecord(properties));
  }

  const std::int64_t before = tavrin::bench::allocationsSoFar();
  for (int round = 0; round < 200; ++round) {
    // Rounds 0, 4, 8 and so on use two fingers, 50 of the 200 in all.
    support.processTouchEvent(round % 4 == 0 ? two : one);
    for (const platform::WindowEvent& e : pressures) recognizer.processPressureEvent(e);
  }
  EXPECT_EQ(tavrin::bench::allocationsSoFar() - before, 0);
}

}  // namespace
}  // namespace tavrin
