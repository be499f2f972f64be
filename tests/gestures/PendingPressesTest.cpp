/*
 * Exercises the record of presses that still owe something when their button goes up. Presses are
 * added per device, looked up again through find, and taken over by a pan with holdForPan. One
 * test fills the record past its inline capacity, the other follows two presses through the
 * queries and the text form.
 */
#include "Tavrin/gestures/PendingPresses.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Owes = PendingPresses::Owes;

PendingPresses::Press press(std::int64_t device, Owes owes, double at) {
  return PendingPresses::Press{.device = device, .owes = owes, .pressedAt = at};
}

TEST(PendingPresses, MorePressesThanKeptInlineAreAllKeptWithWhatTheyOwe) {
  PendingPresses presses;
  // Three more than the inline storage takes, so both the early presses and the ones that overflow
  // it must be found again.
  constexpr std::int64_t kHeld = PendingPresses::kInlineCapacity + 3;
  for (std::int64_t device = 1; device <= kHeld; ++device) {
    presses.add(press(device, Owes::middleRelease, static_cast<double>(device)));
  }
  EXPECT_EQ(presses.size(), static_cast<std::size_t>(kHeld));
  for (std::int64_t device = 1; device <= kHeld; ++device) {
    ASSERT_NE(presses.find(device, 0), nullptr) << device;
    EXPECT_EQ(presses.find(device, 0)->owes, Owes::middleRelease) << device;
  }
}

TEST(PendingPresses, WhatIsDueAndWhatIsHeld) {
  PendingPresses presses;
  presses.add(press(7, Owes::swallowRelease, 1.0));
  EXPECT_FALSE(presses.anyDue());
  EXPECT_FALSE(presses.holdsMiddleOf(7));
  EXPECT_TRUE(presses.swallowsReleaseOf(7));
  presses.add(press(2, Owes::middleRelease, 1.0));
  EXPECT_TRUE(presses.anyDue());
  EXPECT_TRUE(presses.holdsMiddleOf(2));
  presses.holdForPan(3);
  EXPECT_TRUE(presses.panHolds(3));
  // find points at the stored press itself, so this write changes what the queries below see.
  presses.find(2, 0)->physicalDown = false;
  // Pan mode alone holds it now: not found as a button still down, not due, not rewritten.
  EXPECT_EQ(presses.find(2, 0), nullptr);
  EXPECT_FALSE(presses.anyDue());
  EXPECT_FALSE(presses.holdsMiddleOf(2));
  EXPECT_EQ(toString(presses), "{7/0 swallowRelease, 2/0 heldByPan released armed by 3}");
}

}  // namespace
}  // namespace tavrin
