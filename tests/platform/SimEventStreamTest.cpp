/*
 * Follows events through the simulated event stream and its taps, comparing what the callbacks saw
 * with what was finally delivered. A tap takes part only once it has been created on a trusted
 * machine, given a run loop source and had that source attached; its mask then selects the event
 * types it sees. TestTap drops, changes and posts events, while NamedTap logs the calling order
 * and can install another tap during a pass. The recorder's output is compared in order, so these
 * tests also fix the sequence of tap and delivery records.
 */
#include "Platform/sim/SimEventStream.h"

#include <gtest/gtest.h>

#include <utility>

#include "Platform/sim/SimMachine.h"

namespace tavrin::sim {
namespace {

using platform::EventRecord;
using platform::EventType;

// Drops left presses, turns left releases into middle releases and posts a moved event when it
// sees a right press; counts the notices.
struct TestTap {
  // The return value decides the event's fate: null drops it, and the event pointer passes it on
  // with any changes made in place. The context carries the TestTap, as a static function has no
  // object of its own.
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
      // Posted while the right press is still on its way. It joins the queue behind that press, so
      // type 3 is delivered before type 5, and the location {9, 9} tells it from the hardware
      // events.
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

// Joins key and JSON into one string per record, so that a whole recording can be compared, order
// included.
std::vector<std::string> lines(const SimRecorder& recorder) {
  std::vector<std::string> out;
  for (const auto& record : recorder.records()) out.push_back(record.key + record.value.dump());
  return out;
}

TEST(SimEventStream, EventsPassLiveTapsOfTheirMaskAndPostedEventsQueueBehind) {
  SimMachine machine;
  SimEventStream& events = machine.simEvents();
  TestTap tap{&events, {}};
  // The bits for types 1, 2, 3 and 5 add up to 2 + 4 + 8 + 32 = 46, the mask found in the tap
  // records below.
  const std::uint64_t mask = platform::eventMaskBit(EventType::leftMouseDown) |
                             platform::eventMaskBit(EventType::leftMouseUp) |
                             platform::eventMaskBit(EventType::rightMouseDown) |
                             platform::eventMaskBit(EventType::mouseMoved);
  // A refused creation returns 0 but still leaves a "fail" record.
  EXPECT_EQ(events.CGEventTapCreate(
                platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
                platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &tap),
            0u);  // not trusted
  machine.simAccessibility().setTrusted(true);
  const auto ref = events.CGEventTapCreate(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &tap);
  // Delivered unchanged and missing from tap.seen, although the tap would drop a left press once
  // attached.
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));  // no source yet: not intercepted
  const auto source = events.CFMachPortCreateRunLoopSource(ref, 0);
  events.CFRunLoopAddSourceToCurrentRunLoop(source);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  events.enterHardwareEvent(mouse(EventType::leftMouseUp));
  events.enterHardwareEvent(mouse(EventType::rightMouseDown));
  events.enterHardwareEvent(mouse(EventType::rightMouseUp));  // not in the mask
  // The tap hears of this through its callback and is then off, so the left press that follows is
  // delivered instead of dropped.
  events.disableTaps(EventType::tapDisabledByTimeout);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  events.CFRunLoopSourceInvalidate(source);
  // The notice type doesn't fit a positive int, so it gets the same cast here as in the callback.
  // The 5 is the tap's own posted move, which passes through the tap because the mask includes it.
  EXPECT_EQ(tap.seen, (std::vector<int>{1, 2, 3, 5, static_cast<int>(0xFFFFFFFE)}));
  const std::string deliver = R"(deliver{"type":)";
  // The second left press is absent because the tap dropped it, and the left release arrives as
  // type 26, its changed type. Only the posted move is marked synthetic.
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

// Notes each call as "name:type" and may make a further head-inserted tap at its first event.
struct NamedTap {
  static EventRecord* callback(EventType type, EventRecord* event, void* context) {
    auto* self = static_cast<NamedTap*>(context);
    self->log->push_back(self->name + ":" + std::to_string(static_cast<std::uint32_t>(type)));
    if (self->spawn != nullptr) {
      // Clears the pointer before installing, so the extra tap is made at the first call only.
      NamedTap* spawn = std::exchange(self->spawn, nullptr);
      spawn->install(true);
    }
    if (self->drop) return nullptr;
    // Leaves a trace in the event: the button number grows by one for each tap that passes it on.
    event->buttonNumber += 1;
    return event;
  }
  // Registers this object's address as the context, so the object must stay where it is while the
  // tap can be called. Without attach the source is created but not added to the run loop, and the
  // tap doesn't count as live.
  void install(bool attach) {
    ref = events->CGEventTapCreate(platform::EventTapLocation::session,
                                   platform::EventTapPlacement::headInsert,
                                   platform::EventTapOptions::defaultTap, mask, &callback, this);
    source = events->CFMachPortCreateRunLoopSource(ref, 0);
    if (attach) events->CFRunLoopAddSourceToCurrentRunLoop(source);
  }
  SimEventStream* events;
  std::string name;
  std::vector<std::string>* log;
  std::uint64_t mask = platform::eventMaskBit(EventType::leftMouseDown);
  bool drop = false;
  NamedTap* spawn = nullptr;
  platform::EventTapRef ref = 0;
  platform::RunLoopSourceRef source = 0;
};

TEST(SimEventStream, NewestTapFirstAndATapMadeDuringAPassWaitsForTheNextEvent) {
  SimMachine machine;
  machine.simAccessibility().setTrusted(true);
  SimEventStream& events = machine.simEvents();
  std::vector<std::string> log;
  NamedTap late{&events, "late", &log};
  NamedTap older{&events, "older", &log};
  NamedTap newer{&events, "newer", &log};
  newer.spawn = &late;
  older.install(true);
  newer.install(true);
  EXPECT_EQ(events.liveTapCount(), 2);
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  // The newest tap goes first because of the head placement. The call to "newer" has installed
  // "late" by now, but the event already under way doesn't visit it.
  EXPECT_EQ(log, (std::vector<std::string>{"newer:1", "older:1"}));
  log.clear();
  events.enterHardwareEvent(mouse(EventType::leftMouseDown));
  EXPECT_EQ(log, (std::vector<std::string>{"late:1", "newer:1", "older:1"}));
  const std::vector<Json> delivered = machine.recorder().valuesOf("deliver");
  ASSERT_EQ(delivered.size(), 2u);
  // The button starts at 0 and gains one per tap: two taps for the first event, three for the
  // second, once "late" takes part.
  EXPECT_EQ(delivered[0]["button"], 2);  // each tap passed it once
  EXPECT_EQ(delivered[1]["button"], 3);
}

TEST(SimEventStream, OnlyTapsWithAnAttachedSourceHearTheSwitchOffNotice) {
  SimMachine machine;
  machine.simAccessibility().setTrusted(true);
  SimEventStream& events = machine.simEvents();
  std::vector<std::string> log;
  NamedTap attached{&events, "attached", &log};
  NamedTap detached{&events, "detached", &log};
  attached.install(true);
  detached.install(false);
  EXPECT_EQ(events.liveTapCount(), 1);
  events.disableTaps(EventType::tapDisabledByUserInput);
  // The notice reaches only the attached tap, yet afterwards both taps read as disabled.
  EXPECT_EQ(log, std::vector<std::string>{"attached:" + std::to_string(0xFFFFFFFFu)});
  EXPECT_FALSE(events.CGEventTapIsEnabled(attached.ref));
  EXPECT_FALSE(events.CGEventTapIsEnabled(detached.ref));
  EXPECT_EQ(events.liveTapCount(), 0);
  // A notice type has no mask bit: entered as an event it reaches no tap.
  events.CGEventTapEnable(attached.ref, true);
  attached.mask = ~std::uint64_t{0};
  log.clear();
  events.enterHardwareEvent(mouse(EventType::tapDisabledByTimeout));
  EXPECT_EQ(log, std::vector<std::string>{});
}

TEST(SimEventStream, InterceptPassesTheTapsWithoutDeliveringOrRecording) {
  SimMachine machine;
  machine.simAccessibility().setTrusted(true);
  SimEventStream& events = machine.simEvents();
  TestTap poster{&events, {}};
  const std::uint64_t mask = platform::eventMaskBit(EventType::leftMouseDown) |
                             platform::eventMaskBit(EventType::leftMouseUp) |
                             platform::eventMaskBit(EventType::rightMouseDown);
  const auto ref = events.CGEventTapCreate(
      platform::EventTapLocation::session, platform::EventTapPlacement::headInsert,
      platform::EventTapOptions::defaultTap, mask, &TestTap::callback, &poster);
  events.CFRunLoopAddSourceToCurrentRunLoop(events.CFMachPortCreateRunLoopSource(ref, 0));
  // Removes the record of the tap's creation, so the checks below count only what intercept
  // causes.
  machine.recorder().clear();

  EventRecord release = mouse(EventType::leftMouseUp);
  release.location = {5, 6};
  // The result tells whether the event survived the taps: true for the changed release, false for
  // the press that the tap drops.
  EXPECT_TRUE(events.intercept(release));
  EXPECT_EQ(release.type, EventType::otherMouseUp);  // changed in place
  // The pointer follows an intercepted event even though nothing is delivered.
  EXPECT_EQ(events.pointer(), (platform::EventLocation{5, 6}));
  EventRecord press = mouse(EventType::leftMouseDown);
  EXPECT_FALSE(events.intercept(press));
  EXPECT_EQ(machine.recorder().records().size(), 0u);

  // What a tap posts meanwhile still enters the stream, after the intercepted event.
  EventRecord right = mouse(EventType::rightMouseDown);
  // The right press itself leaves no record; the only delivery is the move posted by the tap. This
  // mask has no bit for moves, so that event doesn't go through the tap again.
  EXPECT_TRUE(events.intercept(right));
  EXPECT_EQ(
      lines(machine.recorder()),
      std::vector<std::string>{
          R"(deliver{"type":5,"button":0,"x":9,"y":9,"flags":0,"clickState":0,"device":0,"synthetic":true})"});
}

}  // namespace
}  // namespace tavrin::sim
