/*
 * Puts applications in front of a simulated workspace and checks how ApplicationToggle responds:
 * whether gestures are off, which lists it stores and which instructions it posts for the event
 * tap. Lists are seeded before the policy is made, because it works from the settings as first
 * read. A later change of front arrives as a notification that needs the machine to run, whereas
 * setFront() followed by construction tests what the policy finds at the start.
 */
#include "Tavrin/policy/ApplicationToggle.h"

#include <gtest/gtest.h>

#include "Tavrin/policy/EventTapInstruction.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::RunningApplication;
using sim::Json;

class ApplicationToggleTest : public ::testing::Test {
 protected:
  ApplicationToggleTest() {
    // Registered before any policy exists, so an instruction posted during construction would be
    // caught too.
    sim.machine.notificationCenter().addObserver(
        "refreshEventTap", [this](const platform::Notification& note) {
          const auto instruction =
              note.object ? note.object->as<EventTapInstruction>() : std::nullopt;
          // A note without a readable instruction becomes "?", which fails the comparison in a
          // test instead of crashing it.
          instructions.push_back(instruction ? toString(*instruction) : "?");
        });
  }

  // Made at first use, so that a test can seed settings or set the front application beforehand.
  ApplicationToggle& toggle() {
    if (!toggle_) toggle_.emplace();
    return *toggle_;
  }

  // The trace's `front` line, delivered.
  void front(std::optional<std::string> bundleId, std::optional<std::string> name = "App") {
    // This only queues the notification; running the machine for no time delivers it without
    // moving the clock.
    sim.machine.simWorkspace().bringToFront(
        RunningApplication{std::move(bundleId), std::move(name)});
    sim.machine.runFor(0);
  }

  // The values written under one key, oldest first, so repeated writes show up as well as the last
  // one.
  std::vector<Json> stored(const std::string& key) const {
    std::vector<Json> values;
    for (const Json& s : sim.machine.recorder().valuesOf("store")) {
      if (s["key"] == key) values.push_back(s["value"]);
    }
    return values;
  }

  // Declared before the policy so that it is destroyed after it, while the platform is still
  // installed.
  test::SimEngine sim;
  std::optional<ApplicationToggle> toggle_;
  std::vector<std::string> instructions;
};

TEST_F(ApplicationToggleTest, AllowListWithAnEmptyListSwitchesGesturesOffWhereverThereIsAnId) {
  // A value of 1 selects the allow list: gestures are off for an application unless `enabledApps`
  // names it. An application without an id can't be listed and keeps them on.
  sim.seed("whitelist", std::int64_t{1});
  toggle();
  front("com.example.Modeler");
  EXPECT_TRUE(toggle().disabledForApp());
  front(std::nullopt, "No Id");
  EXPECT_FALSE(toggle().disabledForApp());
  front("com.example.Modeler");
  toggle().enableForFrontApp();
  EXPECT_FALSE(toggle().disabledForApp());
  EXPECT_EQ(stored("enabledApps"), (std::vector<Json>{R"(["com.example.Modeler"])"}));
}

TEST_F(ApplicationToggleTest, BlockListDisableThenEnableRestoresTheListAndStoresTwice) {
  // With `whitelist` unset the block list applies, and only the listed applications lose gestures.
  sim.seed("disabledApps", std::string(R"(["com.other"])"));
  toggle();
  front("com.example.Modeler");
  EXPECT_FALSE(toggle().disabledForApp());
  toggle().disableForFrontApp();
  EXPECT_TRUE(toggle().disabledForApp());
  toggle().enableForFrontApp();
  EXPECT_FALSE(toggle().disabledForApp());
  EXPECT_EQ(toggle().disabledApps(), (std::set<std::string>{"com.other"}));
  // Each write holds the whole list as JSON text. The set keeps it sorted, so
  // "com.example.Modeler" comes before "com.other" although it was added later.
  EXPECT_EQ(stored("disabledApps"),
            (std::vector<Json>{R"(["com.example.Modeler","com.other"])", R"(["com.other"])"}));
  EXPECT_TRUE(stored("enabledApps").empty());
}

TEST_F(ApplicationToggleTest, UnreadableListReadsEmptyAndIsOverwrittenAtTheNextChoice) {
  // Valid JSON, but of numbers where strings are expected, so the list reads as empty.
  sim.seed("disabledApps", std::string("[1,2]"));
  toggle();
  EXPECT_TRUE(toggle().disabledApps().empty());
  front("com.example.Modeler");
  toggle().enableForFrontApp();
  // Enabling an application that was not listed still writes, and that write replaces the
  // unreadable text.
  EXPECT_EQ(stored("disabledApps"), (std::vector<Json>{"[]"}));
}

TEST(ApplicationToggle, SystemSettingsInFrontStopTheTapAndLeavingThemStartsIt) {
  struct Case {
    std::vector<std::optional<std::string>> fronts;
    std::vector<std::string> instructions;
  };
  // Moving between the two settings applications counts as leaving one and entering the other,
  // hence "stop", "start", "stop". An application without an id also counts as leaving. Ids are
  // compared by exact case, so "com.apple.SystemSettings" posts nothing.
  const Case cases[] = {
      {{"com.apple.systemsettings", "com.example.Modeler"}, {"stop", "start"}},
      {{"com.apple.systempreferences", "com.apple.systemsettings"}, {"stop", "start", "stop"}},
      {{"com.apple.systemsettings", std::nullopt}, {"stop", "start"}},
      {{"com.apple.SystemSettings", "com.example.Modeler"}, {}},
  };
  for (const Case& c : cases) {
    test::SimEngine fresh;
    std::vector<std::string> seen;
    fresh.machine.notificationCenter().addObserver(
        "refreshEventTap", [&](const platform::Notification& note) {
          seen.push_back(toString(*note.object->as<EventTapInstruction>()));
        });
    ApplicationToggle policy;
    for (const auto& id : c.fronts) {
      fresh.machine.simWorkspace().bringToFront(RunningApplication{id, "App"});
      fresh.machine.runFor(0);
    }
    EXPECT_EQ(seen, c.instructions) << c.fronts.front().value_or("");
  }
}

TEST_F(ApplicationToggleTest, ANotificationWithoutARunningApplicationChangesNothing) {
  sim.machine.simWorkspace().setFront(RunningApplication{"com.apple.systemsettings", "Settings"});
  toggle();
  // First a user info whose application entry is a plain string, then one with no entry; both
  // leave the front application as it was.
  toggle().receiveFrontAppChangeNote(
      {platform::WorkspaceNotificationName::didActivateApplication,
       {{platform::kWorkspaceApplicationKey, std::string("not an application")}}});
  toggle().receiveFrontAppChangeNote(
      {platform::WorkspaceNotificationName::didActivateApplication, {}});
  EXPECT_EQ(toggle().frontAppId(), "com.apple.systemsettings");
  EXPECT_TRUE(instructions.empty()) << "construction tells the tap nothing either";
}

TEST(ApplicationToggle, DragRewritingFollowsTheStoredListOrTheDefaults) {
  struct Case {
    std::optional<std::string> stored;
    bool unrealEditorRewritten;
  };
  // A readable list replaces the defaults, so "[]" rewrites for nobody. Text that is no list falls
  // back to the defaults, unlike `disabledApps`, which then reads as empty.
  for (const Case& c : {Case{std::nullopt, true}, Case{"[]", false}, Case{"not a list", true},
                        Case{R"(["com.epicgames.UE4Editor"])", true}}) {
    test::SimEngine fresh;
    if (c.stored) fresh.seed("altMouseDragIds", *c.stored);
    fresh.machine.simWorkspace().setFront(RunningApplication{"com.epicgames.UE4Editor", "Unreal"});
    ApplicationToggle policy;
    EXPECT_EQ(policy.mutateDragForApp(), c.unrealEditorRewritten) << c.stored.value_or("(unset)");
    EXPECT_FALSE(policy.fusion360Front());
  }
}

TEST_F(ApplicationToggleTest, BeforeAnyChangeThePolicyDescribesTheFrontFoundAtConstruction) {
  {
    // Nothing in front: no application to name or to ignore (least of all this one).
    ApplicationToggle policy;
    EXPECT_EQ(policy.frontAppId(), std::nullopt);
    EXPECT_EQ(policy.frontAppName(), std::nullopt);
    EXPECT_FALSE(policy.disabledForApp());
  }
  sim.machine.simWorkspace().setFront(RunningApplication{"com.autodesk.fusion360", "Fusion"});
  // A second policy is needed: the machine is not run here, so the front application can only be
  // picked up by construction.
  ApplicationToggle policy;
  EXPECT_EQ(policy.frontAppId(), "com.autodesk.fusion360");
  EXPECT_EQ(policy.frontAppName(), "Fusion");
  EXPECT_TRUE(policy.fusion360Front());
}

TEST(ApplicationToggle, AnApplicationWithoutIdKeepsGesturesOnAndCannotBeListed) {
  for (const bool allowList : {false, true}) {
    test::SimEngine fresh;
    if (allowList) fresh.seed("whitelist", std::int64_t{1});
    fresh.machine.simWorkspace().setFront(RunningApplication{std::nullopt, std::nullopt});
    ApplicationToggle policy;
    EXPECT_EQ(policy.frontAppName(), std::nullopt);
    EXPECT_FALSE(policy.disabledForApp());
    // Without an id there is nothing to add, so neither list changes and nothing is stored, in
    // either mode.
    policy.disableForFrontApp();
    EXPECT_FALSE(policy.disabledForApp());
    EXPECT_TRUE(policy.disabledApps().empty() && policy.enabledApps().empty());
    EXPECT_TRUE(fresh.machine.recorder().valuesOf("store").empty()) << allowList;
  }
}

}  // namespace
}  // namespace tavrin
