/*
 * These tests fix the meaning of the platform event types: the numeric values of fields, event
 * types and flags, and how a WindowEvent exposes an EventRecord. Numeric values are partly checked
 * with static_assert, so a wrong one stops the build instead of failing a run. The WindowEvent
 * test builds events from one sample record, with and without the record attached.
 */
#include <gtest/gtest.h>

#include "Platform/EventConstants.h"
#include "Platform/EventRecord.h"
#include "Platform/WindowEvent.h"

namespace tavrin::platform {
namespace {

EventRecord gestureRecord() {
  EventRecord record;
  record.type = EventType::gesture;
  record.location = {640, 400};
  // The extra 0x100 bit lies outside the device-independent flags, so the WindowEvent test can
  // tell whether modifier flags come through unfiltered.
  record.flags = EventFlags::shift | EventFlags(0x100);
  record.timestamp = 3.5;
  record.deviceId = 7;
  record.subtype = 6;
  record.touches.push_back({{0.3, 0.5}, 1, {460, 330}, {11}});
  record.touches.push_back({{0.7, 0.5}, 4, {460, 330}, {12}});
  return record;
}

TEST(EventRecord, IntegerFieldsOneAndThreeAreClickStateAndButton) {
  EventRecord record;
  // The setter writes through to the named member, so both ways of reading must agree.
  record.setIntegerValueField(EventField::mouseEventClickState, 2);
  record.setIntegerValueField(EventField::mouseEventButtonNumber,
                              static_cast<std::int64_t>(MouseButton::center));
  EXPECT_EQ(record.clickState, 2);
  EXPECT_EQ(record.buttonNumber, 2);
  EXPECT_EQ(record.integerValueField(EventField::mouseEventButtonNumber), 2);
  static_assert(static_cast<int>(EventField::mouseEventClickState) == 1);
  static_assert(static_cast<int>(EventField::mouseEventButtonNumber) == 3);
}

TEST(EventConstants, TypesMasksAndFlags) {
  static_assert(static_cast<int>(EventType::otherMouseDown) == 25);
  static_assert(eventMaskBit(EventType::gesture) == (std::uint64_t{1} << 29));
  EXPECT_TRUE(isTapDisabledNotice(EventType::tapDisabledByTimeout));
  EXPECT_TRUE(isTapDisabledNotice(static_cast<EventType>(0x7FFFFFFF)));
  EXPECT_FALSE(isTapDisabledNotice(EventType::pressure));
  const EventFlags flags = EventFlags::command | EventFlags(0x0102);
  // 0x0102 falls outside the mask, so only command is left.
  EXPECT_EQ((flags & EventFlags::deviceIndependentMask), EventFlags::command);
  EXPECT_TRUE(flags.contains(EventFlags::command));
  EXPECT_FALSE(flags.intersects(EventFlags::shift | EventFlags::secondaryFn));
  EXPECT_EQ(EventFlags::secondaryFn.bits(), 0x800000u);
}

TEST(WindowEvent, ReadsItsPropertiesFromTheWrappedRecord) {
  // The argument is a temporary, so the event must keep the record's data itself for the reads
  // below to work.
  const WindowEvent event = WindowEvent::fromEventRecord(gestureRecord());
  EXPECT_EQ(event.type(), EventType::gesture);
  EXPECT_EQ(event.subtype(), 6);
  EXPECT_EQ(event.timestamp(), 3.5);
  EXPECT_EQ(event.deviceID(), 7);
  EXPECT_EQ(event.modifierFlags(), EventFlags::shift | EventFlags(0x100));
  // Asserted, not expected, because the next checks index the second touch.
  ASSERT_EQ(event.allTouches().size(), 2u);
  EXPECT_EQ(event.allTouches()[1].identity.hash, 12);
  EXPECT_EQ(event.allTouches()[1].phase, static_cast<std::int64_t>(PlatformTouchPhase::stationary));
  ASSERT_NE(event.eventRecord(), nullptr);
  EXPECT_EQ(event.eventRecord()->location, (EventLocation{640, 400}));

  // Without a record the pointer is null although the touches can still be read, so code that
  // needs the record must test for null.
  const WindowEvent detached = WindowEvent::withoutEventRecord(gestureRecord());
  EXPECT_EQ(detached.eventRecord(), nullptr);
  EXPECT_EQ(detached.allTouches().size(), 2u);
}

}  // namespace
}  // namespace tavrin::platform
