#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Tavrin/gestures/MouseClickSupport.h"
#include "tests/gestures/ClickTestSupport.h"

namespace tavrin::test {
namespace {

using platform::EventType;

// The contact-frame thread arms and disarms the shared state (trackpad and mouse supports) while
// the event-tap thread judges presses and releases and the main thread refreshes the mouse zone.
// Settings keep every outcome on the in-place path (mutate on, no noClickSync, no pan, no
// modifier): nothing is synthesized, so the simulated machine, which is not thread-safe, is never
// touched from two threads; only the thread-safe notification centre and settings store are.
TEST(ClickThreads, TouchAndMouseThreadsShareTheClickState) {
  SimEngine engine;
  for (const char* key : {"mouseThreeClick", "mouseOneCenter", "mouseTwoClick"}) {
    engine.seed(key, true);
  }
  engine.seed("mouseTwoClickSide", std::int64_t{1});
  MouseClickSupport::resetForTesting();
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad(recognizer);
  MouseClickSupport mouse(recognizer);
  ClickTracker tracker;

  std::atomic<int> middleDowns{0};
  std::atomic<int> middleUps{0};
  engine.machine.notificationCenter().addObserver(
      "middleClick", [&](const platform::Notification& n) {
        (n.object->as<ClickStage>() == ClickStage::down ? middleDowns : middleUps).fetch_add(1);
      });

  // The tap thread runs until it has seen both outcomes (a press changed into a middle press and
  // one passed as a left press) over at least `kMinRounds`, and the frame thread until the tap
  // thread is done; `kMaxRounds` only bounds a broken build.
  constexpr int kMinRounds = 20000;
  constexpr int kMaxRounds = 20000000;
  constexpr std::int64_t kMouse = kDevice + 1;
  std::atomic<bool> tapDone{false};
  std::atomic<int> frameRounds{0};
  std::thread frames([&] {
    const TouchEvent trackpadFrames[] = {fingers(3), fingers(3), fingers(2), lifted(), fingers(4)};
    TouchEvent mouseFrames[] = {fingersAt({0.45f}), fingersAt({0.1f}), fingersAt({0.5f, 0.9f}),
                                fingers(3), lifted()};
    for (TouchEvent& frame : mouseFrames) frame.deviceId = kMouse;
    for (int i = 0; !tapDone.load(); ++i) {
      trackpad.processTouchEvent(trackpadFrames[i % 5]);
      mouse.processTouchEvent(mouseFrames[(i / 3) % 5]);
      frameRounds.fetch_add(1, std::memory_order_relaxed);
    }
  });

  int rounds = 0;
  int middlePresses = 0;
  int leftPresses = 0;
  int mismatches = 0;
  int drops = 0;
  std::thread tap([&] {
    // Both threads are under way before the first press is judged.
    while (frameRounds.load() == 0) std::this_thread::yield();
    for (; rounds < kMaxRounds; ++rounds) {
      if (rounds >= kMinRounds && middlePresses > 0 && leftPresses > 0) break;
      platform::EventRecord down = mouseRecord(EventType::leftMouseDown, rounds);
      platform::WindowEvent downEvent = platform::WindowEvent::viewOf(down);
      tracker.track(down.type, downEvent);
      drops += recognizer.processMouseEvent(EventType::leftMouseDown, downEvent);

      platform::EventRecord up = mouseRecord(EventType::leftMouseUp, rounds + 0.5);
      platform::WindowEvent upEvent = platform::WindowEvent::viewOf(up);
      tracker.track(up.type, upEvent);
      drops += recognizer.processMouseEvent(EventType::leftMouseUp, upEvent);

      const bool pressChanged = down.type == EventType::otherMouseDown;
      const bool releaseChanged = up.type == EventType::otherMouseUp;
      middlePresses += pressChanged;
      leftPresses += down.type == EventType::leftMouseDown;
      mismatches += pressChanged != releaseChanged;
    }
    tapDone.store(true);
  });

  while (!tapDone.load()) mouse.refreshCenterZone();
  tap.join();
  frames.join();

  EXPECT_LT(rounds, kMaxRounds);
  EXPECT_GT(leftPresses, 0);
  EXPECT_EQ(drops, 0);
  EXPECT_EQ(mismatches, 0);  // a changed press always gets its middle release
  EXPECT_GT(middlePresses, 0);
  EXPECT_EQ(middleDowns.load(), middlePresses);
  EXPECT_EQ(middleUps.load(), middlePresses);
  EXPECT_FALSE(recognizer.isDownClicked(kDevice));
  EXPECT_FALSE(recognizer.clickState().stopNextMouseUp);
  EXPECT_TRUE(engine.machine.recorder().valuesOf("deliver").empty());
  MouseClickSupport::resetForTesting();
}

}  // namespace
}  // namespace tavrin::test
