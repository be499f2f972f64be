#include "Platform/sim/SimEventStream.h"

#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {
namespace {

using platform::EventRecord;
using platform::EventType;

// Drops left presses, turns left releases into middle releases and posts a moved event when it
// sees a right press; counts the notices.
struct TestTap {
  static EventRecord* callback(EventType type, EventRecord* event, void* context) {
    auto* self = static_cast<TestTap*>(context);
    self->seen.push_back(static_cast<int>(type));
    if (platform::isTapDisabledNotice(type)) return event;
    if (type == EventType::leftMouseDown) return nullptr;
    if (type == EventType::leftMouseUp) event->type = EventType::otherMouseUp;
    if (type == EventType::rightMouseDown) {
      EventRecord moved;
      moved.type = EventType::mouseMoved;
      moved.location = {9, 9};
      self->events->CGEventPost(platform::EventTapLocation::hid, moved);
    }
    return event;
  }
  SimEventStream* events = nullptr;
  std::vector<int> seen;
};

EventRecord mouse(EventType type) {
  EventRecord event;
  event.type = type;
  event.location = {1, 2};
  return event;
}

std::vector<std::string> lines(const SimRecorder& recorder) {
  std::vector<std::string> out;
  for (const auto& record : recorder.records()) out.push_back(record.key + record.value.dump());
  return out;
}

TEST(SimEventStream, EventsPassLiveTapsOfTheirMaskAndPostedEventsQueueBehind) {
  SimMachine machine;
  SimEventStream& events = machine.simEvents();
  TestTap tap{&events, {}};
  const std::uint64_t mask = platform::eventMaskBit(EventType::leftMouseDown) |
                             platform::eventMaskBit(EventType::leftMouseUp) |
                             platform::eventMaskBit(EventType::rightMouseDown) |
                             platform::eventMaskBit(EventType::mouseMoved);
  EXPECT_EQ(events.CGEventTapCreate(
                platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
                platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &tap),
            0u);  // not trusted
  machine.simAccessibility().setTrusted(true);
  const auto ref = events.CGEventTapCreate(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &tap);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));  // no source yet: not intercepted
  const auto source = events.CFMachPortCreateRunLoopSource(ref, 0);
  events.CFRunLoopAddSourceToCurrentRunLoop(source);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  events.enterHardwareEvent(mouse(EventType::leftMouseUp));
  events.enterHardwareEvent(mouse(EventType::rightMouseDown));
  events.enterHardwareEvent(mouse(EventType::rightMouseUp));  // not in the mask
  events.disableTaps(EventType::tapDisabledByTimeout);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  events.CFRunLoopSourceInvalidate(source);
  EXPECT_EQ(tap.seen, (std::vector<int>{1, 2, 3, 5, static_cast<int>(0xFFFFFFFE)}));
  const std::string deliver = R"(deliver{"type":)";
  EXPECT_EQ(
      lines(machine.recorder()),
      (std::vector<std::string>{
          R"(tap{"op":"fail","mask":46})",
          R"(tap{"op":"create","mask":46})",
          deliver +
              R"(1,"button":0,"x":1,"y":2,"flags":0,"clickState":0,"device":0,"synthetic":false})",
          deliver +
              R"(26,"button":0,"x":1,"y":2,"flags":0,"clickState":0,"device":0,"synthetic":false})",
          deliver +
              R"(3,"button":0,"x":1,"y":2,"flags":0,"clickState":0,"device":0,"synthetic":false})",
          deliver +
              R"(5,"button":0,"x":9,"y":9,"flags":0,"clickState":0,"device":0,"synthetic":true})",
          deliver +
              R"(4,"button":0,"x":1,"y":2,"flags":0,"clickState":0,"device":0,"synthetic":false})",
          R"(tap{"op":"disable"})",
          deliver +
              R"(1,"button":0,"x":1,"y":2,"flags":0,"clickState":0,"device":0,"synthetic":false})",
          R"(tap{"op":"invalidate"})",
      }));
}

}  // namespace
}  // namespace tavrin::sim
