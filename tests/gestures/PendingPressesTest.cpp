/*
 * Checks the bookkeeping of button presses whose release is still to come: which entry gives way
 * when the book is full, and how pan mode changes the answers about an entry.
 */
#include "Tavrin/gestures/PendingPresses.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Owes = PendingPresses::Owes;

// The remaining fields keep their defaults, under which the press counts as physically down and is
// found with 0 as the second argument.
PendingPresses::Press press(std::int64_t device, Owes owes, double at) {
  return PendingPresses::Press{.device = device, .owes = owes, .pressedAt = at};
}

TEST(PendingPresses, AFullBookMakesWayForANewPressFirstWithAPressThatOnlySwallows) {
  PendingPresses presses;
  for (std::int64_t device = 1; device <= 8; ++device) {
    // Device 5 goes first although devices 1 to 4 pressed earlier: losing an entry that owes a
    // middle release could leave that button down.
    presses.add(press(device, device == 5 ? Owes::swallowRelease : Owes::middleRelease,
                      static_cast<double>(device)));
  }
  presses.add(press(9, Owes::middleRelease, 9.0));
  EXPECT_EQ(presses.size(), PendingPresses::kCapacity);
  EXPECT_EQ(presses.find(5, 0), nullptr);
  ASSERT_NE(presses.find(9, 0), nullptr);
  // Without one, the oldest goes.
  presses.add(press(10, Owes::middleRelease, 10.0));
  EXPECT_EQ(presses.find(1, 0), nullptr);
  EXPECT_NE(presses.find(10, 0), nullptr);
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
  presses.holdForPan();
  // Only device 2's press is held, since device 7's owes no middle release.
  EXPECT_EQ(presses.heldByPan(), 1u);
  // find() returns a pointer to the stored entry, so this write changes the book itself. The entry
  // stays listed after it stops being found.
  presses.find(2, 0)->physicalDown = false;
  // Pan mode alone holds it now: not found as a button still down, not due, not rewritten.
  EXPECT_EQ(presses.find(2, 0), nullptr);
  EXPECT_FALSE(presses.anyDue());
  EXPECT_FALSE(presses.holdsMiddleOf(2));
  EXPECT_EQ(toString(presses), "{7/0 swallowRelease, 2/0 heldByPan released}");
}

}  // namespace
}  // namespace tavrin
