/*
 * Feeds button events with chosen timestamps straight to the rig's click tracker, past the
 * recognizer, and compares the notifications they raise, in order. `track` returns the notes of
 * one call, while the tracker's press time lives as long as the rig. A test can therefore split a
 * sequence over several calls and see what an earlier press still does.
 */
#include "Tavrin/gestures/ClickTracker.h"

#include <gtest/gtest.h>

#include "tests/gestures/ClickTestSupport.h"

namespace tavrin::test {
namespace {

using platform::EventType;

std::vector<std::string> track(ClickRig& rig, std::vector<std::pair<EventType, double>> events) {
  // Clears the notes but not the tracker, so a later call on the same rig still measures against
  // the earlier press.
  rig.notes.clear();
  for (const auto& [type, t] : events) {
    const platform::EventRecord record = mouseRecord(type, t);
    rig.tracker.track(type, platform::WindowEvent::fromEventRecord(record));
  }
  return rig.notes;
}

TEST(ClickTracker, AHumanClickIsAReleaseMoreThanTenMillisecondsAfterThePress) {
  struct Case {
    double press;
    double release;
    bool human;
  };
  // The rows starting at 4.0 show that the gap counts, not the release time: 4.0099 is 9.9 ms
  // after its press.
  const Case cases[] = {
      {0.0, 0.01, false},    // exactly 10 ms: not more than
      {0.0, 0.0101, true},   //
      {0.0, 0.005, false},   //
      {4.0, 4.0099, false},  //
      {4.0, 4.0101, true},   //
      {4.0, 4.0, false},     // a synthesized press and its release carry one timestamp
      {4.0, 3.0, false},     // a release stamped before its press
  };
  for (const Case& c : cases) {
    ClickRig rig;
    const std::vector<std::string> expected =
        c.human ? std::vector<std::string>{"humanClickDownUp"} : std::vector<std::string>{};
    EXPECT_EQ(
        track(rig, {{EventType::leftMouseDown, c.press}, {EventType::leftMouseUp, c.release}}),
        expected)
        << c.press << " -> " << c.release;
  }
}

TEST(ClickTracker, AReleaseOnItsOwnIsMeasuredAgainstTheLastPress) {
  ClickRig rig;
  // With no press seen there is nothing to measure against. Counting a missing press as time 0
  // would make this a 5 s click.
  EXPECT_EQ(track(rig, {{EventType::leftMouseUp, 5.0}}), std::vector<std::string>{});
  EXPECT_EQ(track(rig, {{EventType::leftMouseDown, 5.0}, {EventType::leftMouseUp, 5.02}}),
            std::vector<std::string>{"humanClickDownUp"});
  // The release at 5.02 did not use up the press: 5.03 is 30 ms after 5.0, so it is announced
  // again.
  EXPECT_EQ(track(rig, {{EventType::leftMouseUp, 5.03}}),
            std::vector<std::string>{"humanClickDownUp"});
  EXPECT_EQ(rig.tracker.mouseDownTimeStamp(), 5.0);
}

TEST(ClickTracker, RightPressesAreAnnouncedAndRightReleasesAreNot) {
  ClickRig rig;
  // The half second between the two would pass the 10 ms test for a left click, yet no
  // "humanClickDownUp" appears.
  EXPECT_EQ(track(rig, {{EventType::rightMouseDown, 1.0}, {EventType::rightMouseUp, 1.5}}),
            std::vector<std::string>{"rightMouseDown"});
  // Right events leave the left press time alone.
  EXPECT_EQ(rig.tracker.mouseDownTimeStamp(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::test
