#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Tavrin/gestures/MouseClickSupport.h"
#include "tests/gestures/ClickTestSupport.h"

// Every allocation of this test binary goes through here; the count only matters while a test's
// counter lives.
namespace {
std::atomic<long> allocations{0};
}

// GCC sees the malloc behind the replaced operator new once both are inlined into a caller here
// and takes the matching free for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tavrin::test {
namespace {

using platform::EventType;

TEST(ClickAllocation, TheEventAndFramePathsAllocateNothingInSteadyState) {
  SimEngine engine;
  engine.seed("mouseTwoClick", true);
  engine.seed("mouseTwoClickSide", std::int64_t{1});
  engine.seed("mouseOneCenter", true);
  MouseClickSupport::resetForTesting();
  ClickRecognizer recognizer;
  TrackpadClickSupport trackpad(recognizer);
  MouseClickSupport mouse(recognizer);
  ClickTracker tracker;
  int heard = 0;
  engine.machine.notificationCenter().addObserver(
      "middleClick", [&heard](const platform::Notification&) { ++heard; });
  engine.machine.notificationCenter().addObserver(
      "humanClickDownUp", [&heard](const platform::Notification&) { ++heard; });

  const TouchEvent three = fingers(3);
  const TouchEvent two = fingersAt({0.5f, 0.9f});
  const TouchEvent one = fingersAt({0.45f});
  const TouchEvent end = lifted();
  auto round = [&](double t) {
    trackpad.processTouchEvent(three);
    platform::EventRecord down = mouseRecord(EventType::leftMouseDown, t);
    platform::WindowEvent downEvent = platform::WindowEvent::viewOf(down);
    tracker.track(down.type, downEvent);
    recognizer.processMouseEvent(down.type, downEvent);
    trackpad.processTouchEvent(three);
    platform::EventRecord up = mouseRecord(EventType::leftMouseUp, t + 0.1);
    platform::WindowEvent upEvent = platform::WindowEvent::viewOf(up);
    tracker.track(up.type, upEvent);
    recognizer.processMouseEvent(up.type, upEvent);
    trackpad.processTouchEvent(end);
    mouse.processTouchEvent(one);
    mouse.processTouchEvent(two);
    mouse.processTouchEvent(end);
    return up.type;
  };
  round(1.0);  // first use of the side range and of the settings

  const long before = allocations.load();
  EventType last = EventType::null;
  for (int i = 0; i < 100; ++i) last = round(2.0 + i);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(last, EventType::otherMouseUp);
  EXPECT_EQ(heard, 303);  // down, up and a human click per round
}

}  // namespace
}  // namespace tavrin::test
