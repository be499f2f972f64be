/*
 * Checks how stored settings turn into the bit mask of event types that the tap asks for. Bit n of
 * the mask stands for event type n, so 0x2000001E is bits 1 to 4, the left and right presses and
 * releases, plus bit 29, the gesture events. Settings are seeded into a simulated engine before
 * the mask object is built, because that object keeps its own copy of one of them.
 */
#include "Tavrin/interception/EventMask.h"

#include <gtest/gtest.h>

#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

TEST(EventMask, FollowsTheChosenGestures) {
  struct Case {
    std::vector<std::pair<std::string, platform::SettingsValue>> stored;
    std::uint64_t mask;
  };
  const Case cases[] = {
      {{}, 0},
      {{{"trackpadThreeTap", true}}, 0x2000001E},
      {{{"trackpadOneForce", true}}, 0x42000001E},
      {{{"trackpadOneForce", true}, {"usePrivateFramework", true}}, 0x42000001E},
      {{{"trackpadThreeClick", true}, {"usePrivateFramework", true}}, 0x1E},
      {{{"mouseTwoClick", true}}, 0x5E},
      {{{"mouseThreeTap", true}}, 0x1E},
      {{{"modifierMiddle", std::int64_t{0x800000}}}, 0x5E},
      {{{"trackpadThreeClick", true}, {"cadTrackpadPan", true}}, 0x2000001E},
      {{{"trackpadThreeClick", true},
        {"cadTrackpadPan", true},
        {"generateTrackpadDragEvents", true}},
       0x2000003E},
  };
  for (const Case& c : cases) {
    test::SimEngine engine;
    for (const auto& [key, value] : c.stored) engine.seed(key, value);
    EventMask mask(engine.settings());
    EXPECT_EQ(mask.computeMask(), c.mask) << ::testing::PrintToString(c.stored.size());
  }
}

TEST(EventMask, KeepsItsFirstCopyOfThePrivateFrameworkSetting) {
  test::SimEngine engine;
  engine.seed("trackpadThreeClick", true);
  EventMask mask(engine.settings());
  EXPECT_EQ(mask.computeMask(), 0x2000001Eu);
  // The live setting changes here, yet the gesture bit must stay in the mask.
  engine.settings().usePrivateFramework.setEnabled(true);
  EXPECT_EQ(mask.computeMask(), 0x2000001Eu);
}

}  // namespace
}  // namespace tavrin
