// The status item, the preferences window and the resources they are made from, on the simulated
// machine. The user's side of them is told by the ui-* traces; this covers what a trace cannot
// reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "Platform/sim/SimInterfaceResources.h"
#include "Tavrin/shell/AboutViewController.h"
#include "Tavrin/shell/PrefsWindowController.h"
#include "Tavrin/shell/StatusItem.h"
#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using platform::ControlState;
using sim::SimElementKind;

// Every outlet the code reaches, with the kind it needs: the resources are the contract with
// both the simulated machine and the Qt interface.
TEST(InterfaceResources, HoldEveryOutletTheCodeNeeds) {
  sim::SimInterfaceResources resources;
  // One window of the interface: the resource and identifier that find it, and its outlets with
  // the kind of element each must be.
  struct Window {
    const char* resource;
    const char* identifier;
    std::vector<std::pair<const char*, SimElementKind>> outlets;
  };
  const std::vector<Window> windows = {
      {"Main",
       "PrefsWindowController",
       {{"icon", SimElementKind::imageView},
        {"launchOnLoginCheckbox", SimElementKind::checkBox},
        {"versionButton", SimElementKind::button},
        {"hideMenuBarIconCheckbox", SimElementKind::checkBox},
        {"checkForUpdatesAutomaticallyCheckbox", SimElementKind::checkBox},
        {"cadTrackpadPanCheckbox", SimElementKind::checkBox},
        {"cadTrackpadPanStackView", SimElementKind::view},
        {"modMiddleCheckbox", SimElementKind::checkBox},
        {"twoFingerSideCheckbox", SimElementKind::checkBox},
        {"wideCenterCheckbox", SimElementKind::checkBox},
        {"trackpadPopUp", SimElementKind::popUpButton},
        {"mousePopUp", SimElementKind::popUpButton},
        {"mouseStackView", SimElementKind::view},
        {"advancedToolbarItem", SimElementKind::button}}},
      {"About",
       "AboutWindowController",
       {{"iconView", SimElementKind::imageView},
        {"versionField", SimElementKind::textField},
        {"copyrightField", SimElementKind::textField},
        {"titleField", SimElementKind::textField},
        {"debugButton", SimElementKind::button}}},
      {"Main",
       "AccessibilityWindowController",
       {{"authorizeTitleField", SimElementKind::textField},
        {"needsPermissionField", SimElementKind::textField},
        {"enableAppField", SimElementKind::textField},
        {"sysPrefsPathField", SimElementKind::textField},
        {"openSysPrefsButton", SimElementKind::button},
        {"padlockField", SimElementKind::textField},
        {"iconImage", SimElementKind::imageView}}},
  };
  for (const Window& window : windows) {
    const sim::SimWindowDescription* layout = resources.window(window.resource, window.identifier);
    // A missing window ends the test here, before the loop reads its elements.
    ASSERT_NE(layout, nullptr) << window.identifier;
    for (const auto& [outlet, kind] : window.outlets) {
      const std::string name = outlet;  // clang 14 captures no structured binding
      const auto found =
          std::find_if(layout->elements.begin(), layout->elements.end(),
                       [&name](const auto& element) { return element.outlet == name; });
      // Must be fatal: the next line reads through the iterator, which would be past the end.
      ASSERT_NE(found, layout->elements.end()) << window.identifier << " lacks " << outlet;
      EXPECT_EQ(found->kind, kind) << outlet;
    }
  }

  // The gesture lists: four entries each, in the order of their gestures, and one without.
  for (const auto& [menu, entries] : std::vector<std::pair<const char*, std::vector<const char*>>>{
           {"trackpadMenu",
            {"trackpadThreeClickItem", "trackpadThreeTapItem", "trackpadFourTapItem",
             "trackpadForceTouchItem"}},
           {"mouseMenu",
            {"mouseThreeClickItem", "mouseThreeTapItem", "mouseOneCenterItem",
             "mouseTwoClickItem"}}}) {
    // The menus are checked for order as well as content, because comparing vectors fails when two
    // entries are swapped.
    const sim::SimMenuDescription* layout = resources.menu("Main", menu);
    ASSERT_NE(layout, nullptr) << menu;
    std::vector<std::string> outlets;
    int withoutGesture = 0;
    for (const auto& entry : layout->entries) {
      // Separators have no outlet either and would otherwise be counted as entries without a
      // gesture.
      if (entry.separator) continue;
      if (entry.outlet) {
        outlets.push_back(*entry.outlet);
      } else {
        ++withoutGesture;
      }
    }
    EXPECT_EQ(outlets, std::vector<std::string>(entries.begin(), entries.end()));
    // The single entry without an outlet is the one that selects no gesture.
    EXPECT_EQ(withoutGesture, 1) << menu;
  }

  // The status menus: every entry the delegate holds, and an action for every entry.
  std::set<std::string> outlets;
  // The outlets are gathered over all menus of the resource, so this part asks only that each
  // exists, not which menu holds it.
  for (const sim::SimMenuDescription& menu : resources.menus("Main")) {
    for (const auto& entry : menu.entries) {
      if (entry.outlet) outlets.insert(*entry.outlet);
    }
  }
  for (const char* outlet :
       {"ignoreMenuItem", "viewerMenuItem", "launchViewerOnStartItem", "relaunchItem",
        "delayRelaunchItem", "mutateDragItem", "displaysChangedRelaunchItem",
        "privateFrameworkItem", "ignoreRestingTouchesItem", "checkForUpdatesItem", "quitItem",
        "unauthorizedQuitItem"}) {
    EXPECT_EQ(outlets.count(outlet), 1u) << outlet;
  }
  const sim::SimMenuDescription* advanced = resources.menu("Main", "advancedMenu");
  ASSERT_NE(advanced, nullptr);
  // The menu is looked up by one name and carries another as its identifier.
  EXPECT_EQ(advanced->identifier, "ViewerMenu");
  for (const char* menu : {"mainStatusMenu", "unauthorizedMenu", "advancedMenu"}) {
    for (const auto& entry : resources.menu("Main", menu)->entries) {
      // An entry that is neither a separator nor tied to an action would do nothing when chosen.
      EXPECT_TRUE(entry.separator || entry.action) << menu << ": " << entry.title;
    }
  }

  // An unknown key and an unknown table both give no string, rather than an empty one or the key
  // itself.
  EXPECT_EQ(resources.localizedString("Hc4-Pm-7tu.title", "Main"), "Ignore frontmost.app");
  EXPECT_EQ(resources.localizedString("no such key", "Main"), std::nullopt);
  EXPECT_EQ(resources.localizedString("Hc4-Pm-7tu.title", "NoSuchTable"), std::nullopt);
}

TEST(InterfaceResources, ABrokenFileIsNamed) {
  // A folder of its own under the test's temporary directory, so the damaged files never touch the
  // real resources.
  const std::string folder = ::testing::TempDir() + "tavrin-broken-resources";
  std::filesystem::create_directories(folder + "/Main");
  // The XML breaks off inside a tag. The stream is a temporary, so the file is flushed and closed
  // at the end of the statement, before anything reads it.
  std::ofstream(folder + "/Main/PrefsWindowController.ui") << "<ui><widget";
  // This one is well-formed JSON, but the menu in it lacks its fields, so it fails on content
  // rather than on syntax.
  std::ofstream(folder + "/Main/Menus.json") << "{\"menus\": [{}]}";
  sim::SimInterfaceResources resources(folder);
  // An absent file is an ordinary "no such window" and gives null; only a file that exists but
  // cannot be understood throws.
  EXPECT_EQ(resources.window("Main", "AboutWindowController"), nullptr) << "no such file: none";
  try {
    resources.window("Main", "PrefsWindowController");
    ADD_FAILURE() << "a broken window description must not load";
  } catch (const std::runtime_error& e) {
    // The message has to contain the file name, so whoever edits the resources can tell which one
    // is broken.
    EXPECT_NE(std::string(e.what()).find("PrefsWindowController.ui"), std::string::npos);
  }
  EXPECT_THROW(resources.menus("Main"), std::runtime_error);
  std::filesystem::remove_all(folder);
}

TEST(StatusItem, IsMadeOnceAsATemplateImageTheUserMayRemove) {
  test::SimEngine sim;
  // Seeded before the item exists, so the setting must already hold when the item is made; the
  // last expectation finds it invisible.
  sim.seed("hideMenuBarIcon", true);
  StatusItem item(sim.machine, sim.settings());
  platform::Menu* menu = sim.machine.application().menus("Main")->menu("mainStatusMenu");
  item.setStatusMenu(menu);  // before the platform item exists: kept for it
  // Neither the constructor nor setStatusMenu creates the platform item; the first refresh() does.
  EXPECT_EQ(sim.machine.simStatusBar().item(), nullptr);
  item.refresh();
  // The second refresh must reuse the item: three records are one "create" and one set from each
  // refresh, where a second item would add another "create".
  item.refresh();
  sim::SimStatusBarItem* made = sim.machine.simStatusBar().item();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(sim.machine.recorder().valuesOf("statusItem").front(), (sim::Json{{"op", "create"}}));
  EXPECT_EQ(sim.machine.recorder().valuesOf("statusItem").size(), 3u) << "one item, two sets";
  EXPECT_EQ(sim.machine.simStatusBar().lastLength(), platform::kVariableStatusItemLength);
  EXPECT_EQ(made->imageName(), "StatusTemplate");
  EXPECT_TRUE(made->templateImage());
  EXPECT_EQ(made->behavior(), platform::StatusItemBehavior::removalAllowed);
  // The menu handed over before creation is attached to the new item.
  EXPECT_EQ(made->attached(), menu);
  EXPECT_FALSE(made->isVisible());
}

TEST(StatusItem, ShowMenuWithoutAnItemOnlyWaits) {
  test::SimEngine sim;
  StatusItem item(sim.machine, sim.settings());
  item.showMenu();
  // Gives a delayed attempt one simulated second to show itself; even then no item is made and
  // nothing is recorded.
  sim.machine.runFor(1.0);
  EXPECT_TRUE(sim.machine.recorder().valuesOf("statusItem").empty());
}

class PrefsTest : public ::testing::Test {
 protected:
  // Builds the controller from the real resource with empty hooks and keeps it in the fixture. A
  // second call replaces the first controller, so references from an earlier call must not be used
  // after it.
  PrefsWindowController& open() {
    platform::WindowController* controller = sim.machine.application().instantiateController(
        PrefsWindowController::kResource, PrefsWindowController::kIdentifier);
    prefs = std::make_unique<PrefsWindowController>(*controller, sim.machine, sim.settings(),
                                                    statusItem, PrefsViewController::Hooks{});
    return *prefs;
  }

  test::SimEngine sim;
  StatusItem statusItem{sim.machine, sim.settings()};
  // Declared last and so destroyed first, while the status item and the machine it was given are
  // still alive.
  std::unique_ptr<PrefsWindowController> prefs;
};

TEST_F(PrefsTest, GestureEntriesCarryTheirGesturesAndTheirImagesAreSized) {
  platform::WindowController& window = open().controller();
  for (const auto& [outlet, gesture] : std::vector<std::pair<const char*, Gesture>>{
           {"trackpadThreeClickItem", Gesture::trackpadThreeClick},
           {"trackpadThreeTapItem", Gesture::trackpadThreeTap},
           {"trackpadFourTapItem", Gesture::trackpadFourTap},
           {"trackpadForceTouchItem", Gesture::trackpadOneForce},
           {"mouseThreeClickItem", Gesture::mouseThreeClick},
           {"mouseThreeTapItem", Gesture::mouseThreeTap},
           {"mouseOneCenterItem", Gesture::mouseOneCenter},
           {"mouseTwoClickItem", Gesture::mouseTwoClick}}) {
    // The cast gives null for a missing entry as well as for one of another type, so the check
    // below covers both.
    auto* entry = dynamic_cast<sim::SimMenuEntry*>(window.menuEntry(outlet));
    ASSERT_NE(entry, nullptr) << outlet;
    // The entry carries its gesture as a 64-bit integer, the form in which the pop-up test further
    // down also sets it.
    EXPECT_EQ(entry->representedObject(), static_cast<std::int64_t>(gesture)) << outlet;
    EXPECT_EQ(entry->imageSize(), (platform::ViewSize{23, 18})) << outlet;
  }
  for (platform::MenuEntry* entry : window.menu("trackpadMenu")->entries()) {
    // What remains is the entry for no gesture; it has no represented object, and its image size
    // is left unset.
    if (!entry->isSeparator() && !entry->representedObject()) {
      EXPECT_EQ(static_cast<sim::SimMenuEntry*>(entry)->imageSize(), std::nullopt);
    }
  }
}

// The sheets need a window to be shown on; a pop-up outside one still chooses.
TEST_F(PrefsTest, APopUpOutsideAWindowChoosesWithoutASheet) {
  // Turns on the system's own three finger drag, the setting that conflicts with a three finger
  // tap and so would call for a sheet.
  sim.machine.simSettings().seedDomain(
      "com.apple.trackpad", {{"com.apple.trackpad.threeFingerDragGesture", std::int64_t{1}}});
  PrefsViewController& view = open().contentViewController();
  sim::SimElementDescription layout;
  layout.outlet = "trackpadPopUp";
  layout.kind = SimElementKind::popUpButton;
  sim::SimInterfaceResources resources;
  // The null second argument leaves the button without a window. Its menu comes from the same
  // description as the real one.
  sim::SimPopUpButton loose(layout, nullptr, sim.machine.recorder(),
                            resources.menu("Main", "trackpadMenu"));
  for (sim::SimMenuEntry& entry : loose.simMenu().simEntries()) {
    if (entry.outlet() == "trackpadThreeTapItem") {
      // This menu was not set up by the preferences controller, so its entry carries no gesture
      // until one is given here.
      entry.setRepresentedObject(static_cast<std::int64_t>(Gesture::trackpadThreeTap));
      loose.choose(entry);
    }
  }
  // Passes the loose button straight to the handler. The choice is stored although no alert can be
  // shown, so the missing sheet does not block the setting.
  view.selectTrackpadGesture(loose);
  EXPECT_TRUE(sim.machine.recorder().valuesOf("alert").empty());
  EXPECT_TRUE(sim.settings().trackpadThreeTap.enabled());
}

TEST_F(PrefsTest, AboutWithoutTheViewerEntryPopsUpNothing) {
  platform::WindowController* controller = sim.machine.application().instantiateController(
      AboutViewController::kResource, AboutViewController::kIdentifier);
  ASSERT_NE(controller, nullptr);
  // The null stands for the viewer's menu entry, which the debug button would otherwise pop up.
  AboutViewController about(*controller, sim.machine.bundleInfo(), nullptr);
  about.debugClicked(*controller->button("debugButton"));
  // The click must return quietly, with no menu recorded.
  EXPECT_TRUE(sim.machine.recorder().valuesOf("menu").empty());
}

}  // namespace
}  // namespace tavrin
