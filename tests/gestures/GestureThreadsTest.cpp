// Real threads over one recognizer's state; run under the thread sanitizer (preset tsan).
//
// The simulated machine is not thread-safe, so only one thread ever reaches it: in the tap tests
// the pointer is unreadable, so the click synthesiser returns before it posts or notifies
// anything (it only reads the pointer and the keys, which nobody writes meanwhile); in the force
// test every pressure event, and with it every posted click, comes from the one pressure thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/gestures/ForceSupport.h"
#include "Tavrin/gestures/NSTrackpadThreeTapRecognizer.h"
#include "Tavrin/gestures/TapRecognizer.h"
#include "tests/gestures/GestureTestSupport.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using P = TouchPhase;

constexpr int kTapRounds = 20000;
// Each round posts clicks, which the simulated machine records: fewer rounds.
constexpr int kPressureRounds = 2000;

TEST(GestureThreads, TapsAndCancelNotificationsFromTwoThreads) {
  test::SimEngine engine;
  engine.machine.simEvents().setPointer(std::nullopt);
  engine.machine.recorder().enableOptional("notify");
  Clicker::shared();  // made before the threads start
  TapRecognizer three(false);
  TapRecognizer four(true);
  NSTrackpadThreeTapRecognizer ns;
  Recognizer* recognizers[] = {&three, &four, &ns};

  // Quick still taps (each would click), alternating three and four fingers.
  std::vector<TouchEvent> cycle;
  for (int count : {3, 4}) {
    cycle.push_back(test::frame(10.0, test::fingers(count, P::began)));
    cycle.push_back(test::frame(10.1, test::fingers(count, P::stationary)));
    cycle.push_back(test::frame(10.2, test::fingers(count, P::ended)));
  }

  std::atomic<bool> touching{true};
  std::thread touches([&] {
    for (int round = 0; round < kTapRounds; ++round) {
      for (const TouchEvent& e : cycle) {
        for (Recognizer* r : recognizers) r->processTouchEvent(e);
      }
    }
    touching = false;
  });
  std::thread cancels([&] {
    bool human = true;
    while (touching) {
      engine.machine.notificationCenter().post(human ? "humanClickDownUp" : "rightMouseDown");
      human = !human;
    }
  });
  touches.join();
  cancels.join();

  // Every cycle ends in a lift, which empties every record.
  EXPECT_FALSE(three.beginEvent().has_value());
  EXPECT_FALSE(four.beginEvent().has_value());
  EXPECT_FALSE(ns.beginEvent().has_value());
  EXPECT_FALSE(ns.beginEventWithRestingTouch().has_value());
  EXPECT_TRUE(engine.machine.recorder().records().empty());
}

TEST(GestureThreads, TouchEventsStoredWhilePressureEventsArriveKeepPressAndReleasePaired) {
  test::SimEngine engine;
  engine.machine.simEvents().setPointer(platform::EventLocation{100, 200});
  Clicker::shared();
  ForceRecognizer recognizer;
  ForceSupport support(recognizer);

  const TouchEvent oneFinger = test::frame(10.0, test::fingers(1, P::stationary));
  const TouchEvent twoFingers = test::frame(10.0, test::fingers(2, P::stationary));

  std::atomic<bool> pressing{true};
  // Without a stored touch event every pressure event passes and nothing is posted: the
  // pressures wait for the first one, and the touches go on only once a press was posted, so at
  // least one pair is checked however the threads are scheduled.
  std::promise<void> firstStored;
  std::promise<void> firstPressed;
  std::thread touches([&] {
    support.processTouchEvent(oneFinger);
    firstStored.set_value();
    firstPressed.get_future().wait();
    int n = 1;
    while (pressing) support.processTouchEvent(++n % 3 == 0 ? twoFingers : oneFinger);
  });
  std::thread pressures([&] {
    firstStored.get_future().wait();
    bool told = false;
    const std::int64_t stages[] = {0, 1, 2, 2, 1, 2, 0};
    for (int round = 0; round < kPressureRounds; ++round) {
      for (std::int64_t stage : stages) {
        platform::EventRecord record;
        record.type = platform::EventType::pressure;
        record.pressureStage = stage;
        recognizer.processPressureEvent(platform::WindowEvent::fromEventRecord(
            static_cast<const platform::EventRecord&>(record)));
        if (!told && recognizer.hitStage2()) {
          told = true;
          firstPressed.set_value();
        }
      }
    }
    pressing = false;
  });
  pressures.join();
  touches.join();

  // Release whatever is still held: two fingers, then any pressure event.
  support.processTouchEvent(twoFingers);
  recognizer.processPressureEvent(platform::WindowEvent::fromEventRecord(platform::EventRecord{}));
  EXPECT_FALSE(recognizer.hitStage2());

  const std::vector<sim::Json> posted = engine.machine.recorder().valuesOf("deliver");
  EXPECT_FALSE(posted.empty());
  EXPECT_EQ(posted.size() % 2, 0u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    ASSERT_EQ(posted[i]["type"].get<int>(), i % 2 == 0 ? 25 : 26) << "event " << i;
  }
}

}  // namespace
}  // namespace tavrin
