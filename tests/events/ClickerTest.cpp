/*
 * Checks the click events that Clicker posts on a simulated machine: their order, position, flags
 * and click counts, and the cases in which it posts something else or nothing. A middle click is
 * announced by a notification and then delivered, and the machine's recorder keeps both for the
 * checks. Left clicks depend on what went before, since the clicker remembers its last press and
 * release. The tests of click counts therefore control the clock and the pointer between calls.
 */
#include "Tavrin/synthesis/Clicker.h"

#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin {
namespace {

using platform::EventFlags;
using sim::Json;

class ClickerTest : public ::testing::Test {
 protected:
  ClickerTest() {
    // The observer below writes each middle click notification into the recorder that also holds
    // the deliveries, so recordKeys() shows their relative order.
    machine.recorder().enableOptional("notify");
    machine.notificationCenter().addObserver(
        "middleClick", [this](const platform::Notification& n) {
          machine.recorder().emit(
              "notify", Json{{"name", std::string(n.name)}, {"object", n.object->caseName()}});
        });
    // Without a readable pointer the clicker posts nothing, so the fixture places one.
    machine.simEvents().setPointer(platform::EventLocation{100, 200});
  }

  // Each delivered event as "type button x,y flags clickState".
  std::vector<std::string> delivered() const {
    std::vector<std::string> out;
    for (const Json& d : machine.recorder().valuesOf("deliver")) {
      out.push_back(std::to_string(d["type"].get<int>()) + " " +
                    std::to_string(d["button"].get<int>()) + " " + d["x"].dump() + "," +
                    d["y"].dump() + " " + d["flags"].dump() + " " + d["clickState"].dump());
    }
    return out;
  }

  std::vector<std::string> recordKeys() const {
    std::vector<std::string> keys;
    for (const auto& record : machine.recorder().records()) keys.push_back(record.key);
    return keys;
  }

  // Declared before the clicker, which is constructed from it.
  sim::SimMachine machine;
  Clicker clicker{machine};
};

TEST_F(ClickerTest, MiddleDownUpSendsOneNotificationThenPressAndReleaseWithoutClickCount) {
  clicker.postMiddleClick(ClickStage::downUp, EventFlags(0x100000), false, 5, 6, false);
  // One notification covers the whole click and comes ahead of both events.
  EXPECT_EQ(recordKeys(), (std::vector<std::string>{"notify", "deliver", "deliver"}));
  EXPECT_EQ(machine.recorder().valuesOf("notify")[0]["object"], "downUp");
  EXPECT_EQ(delivered(), (std::vector<std::string>{"25 2 5,6 1048576 1", "26 2 5,6 1048576 1"}));
  machine.recorder().clear();
  // With both switches true the flags and the 0,0 of the call are ignored. The event carries no
  // flags and lands at the pointer, which the click before had moved to 5,6.
  clicker.postMiddleClick(ClickStage::up, EventFlags(0x100000), true, 0, 0, true);
  EXPECT_EQ(delivered(), (std::vector<std::string>{"26 2 5,6 0 1"}));  // the pointer followed
}

// An unreadable pointer stops a call before its notification, and a left click before its press is
// remembered.
TEST_F(ClickerTest, NothingAtAllWhenThePointerCannotBeRead) {
  machine.simEvents().setPointer(std::nullopt);
  clicker.postMiddleClick(ClickStage::downUp, EventFlags{}, false, 0, 0, true);
  clicker.postLeftClick(EventFlags{}, false, ClickStage::downUp);
  EXPECT_TRUE(machine.recorder().records().empty());
  EXPECT_FALSE(clicker.lastLeftDown().has_value());
}

TEST_F(ClickerTest, LeftClicksCountRepeatsAtOneSpotWithinTwoSeconds) {
  // counts lists the click states of press, release, press, release. The second click counts 2
  // when it follows 1.5 s later at the same spot; a gap of 2.5 s, or a shift from x 100 to 101,
  // starts again at 1.
  struct Case {
    const char* name;
    double secondsApart;
    double secondX;
    std::vector<std::string> counts;
  };
  const Case cases[] = {
      {"1.5 s, same spot", 1.5, 100, {"1", "1", "2", "2"}},
      {"2.5 s, same spot", 2.5, 100, {"1", "1", "1", "1"}},
      {"1.5 s, one pixel off", 1.5, 101, {"1", "1", "1", "1"}},
  };
  for (const Case& c : cases) {
    // Each case has its own machine and clicker, so that no earlier press or elapsed time carries
    // over.
    sim::SimMachine m;
    Clicker left(m);
    m.simEvents().setPointer(platform::EventLocation{100, 200});
    left.postLeftClick(EventFlags{}, true, ClickStage::downUp);
    m.runFor(c.secondsApart);
    m.simEvents().setPointer(platform::EventLocation{c.secondX, 200});
    left.postLeftClick(EventFlags{}, true, ClickStage::downUp);
    std::vector<std::string> counts;
    for (const Json& d : m.recorder().valuesOf("deliver")) counts.push_back(d["clickState"].dump());
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

TEST_F(ClickerTest, AReleaseAwayFromTheLastPressCountsZeroAndBookkeepingSurvivesFailedCreation) {
  // The press event cannot be created, yet the press is remembered as click number 1.
  machine.simEvents().setEventCreationFails(true);
  clicker.postLeftClick(EventFlags{}, true, ClickStage::down);
  EXPECT_TRUE(machine.recorder().valuesOf("deliver").empty());
  ASSERT_TRUE(clicker.lastLeftDown().has_value());
  EXPECT_EQ(clicker.lastLeftDown()->clickNumber, 1);
  machine.simEvents().setEventCreationFails(false);
  // The press was at x 100, so this release is away from it and gets click state 0, the last
  // number in the text below.
  machine.simEvents().setPointer(platform::EventLocation{300, 200});
  clicker.postLeftClick(EventFlags(0x20000), false, ClickStage::up);
  EXPECT_EQ(delivered(), (std::vector<std::string>{"2 0 300,200 131072 0"}));
  // A release within 2 s of its press clears the release record: no double click from it.
  EXPECT_FALSE(clicker.lastLeftUp().has_value());
}

TEST_F(ClickerTest, BrowserWithPointingHandTurnsTheMiddleClickIntoACommandRelease) {
  // downThenUp holds what the two calls deliver together. Over a pointing hand in a listed browser
  // that is a single left release whose flags gain command: 0x20000 + 0x100000 = 1179648. An
  // arrow, an unknown cursor or a bundle id that differs in case gives the ordinary middle press
  // and release.
  struct Case {
    const char* front;
    std::optional<platform::CursorHotSpot> cursor;
    std::vector<std::string> downThenUp;
  };
  const Case cases[] = {
      {"org.mozilla.firefox", sim::SimCursors::kPointingHand, {"2 0 100,200 1179648 1"}},
      {"org.mozilla.firefoxdeveloperedition",
       sim::SimCursors::kPointingHand,
       {"2 0 100,200 1179648 1"}},
      {"org.mozilla.firefox",
       sim::SimCursors::kArrow,
       {"25 2 100,200 131072 1", "26 2 100,200 131072 1"}},
      {"org.mozilla.firefox", std::nullopt, {"25 2 100,200 131072 1", "26 2 100,200 131072 1"}},
      {"org.mozilla.Firefox",
       sim::SimCursors::kPointingHand,
       {"25 2 100,200 131072 1", "26 2 100,200 131072 1"}},
  };
  for (const Case& c : cases) {
    // The cases share the fixture's machine, so the deliveries of the case before have to be
    // cleared.
    machine.recorder().clear();
    Clicker browserAware(machine);
    machine.simWorkspace().setFront(platform::RunningApplication{c.front, "Browser"});
    machine.simCursors().setCurrent(c.cursor);
    browserAware.postMiddleClickBrowserAware(ClickStage::down, EventFlags(0x20000), false, 100, 200,
                                             false);
    browserAware.postMiddleClickBrowserAware(ClickStage::up, EventFlags(0x20000), false, 100, 200,
                                             false);
    EXPECT_EQ(delivered(), c.downThenUp) << c.front;
  }
}

}  // namespace
}  // namespace tavrin
