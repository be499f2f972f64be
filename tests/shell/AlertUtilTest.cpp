/*
 * Checks how AlertUtil's modal alerts and sheets behave on simulated dialogs. A modal two-button
 * alert returns the code of the chosen button, while a sheet returns at once and leaves its answer
 * for later. Tests give the answer before the modal alert that takes it, but a sheet on screen
 * takes an answer first. What was shown is read back from the recorder's `alert` records.
 */
#include "Tools/AlertUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/SimEngine.h"

namespace tavrin {
namespace {

using sim::Json;

TEST(AlertUtil, TwoButtonAlertAnswersWithTheCodeOfThePressedButton) {
  struct Case {
    std::optional<std::string> pressed;
    platform::ModalResponse expected;
  };
  // The first button gives 1000 and the second 1001. With no answer given, the alert acts as if
  // the first button was pressed.
  for (const Case& c : {Case{"OK", 1000}, Case{"Cancel", 1001}, Case{std::nullopt, 1000}}) {
    test::SimEngine sim;
    if (c.pressed) sim.machine.simDialogs().answerAlert(*c.pressed);
    EXPECT_EQ(AlertUtil::showTwoButtonAlert("Update Private Framework Setting",
                                            "Tavrin will restart after applying this setting", "OK",
                                            "Cancel"),
              c.expected)
        << c.pressed.value_or("(no choice)");
    EXPECT_EQ(sim.machine.recorder().valuesOf("alert"),
              (std::vector<Json>{{{"style", "warning"},
                                  {"title", "Update Private Framework Setting"},
                                  {"message", "Tavrin will restart after applying this setting"},
                                  {"buttons", {"OK", "Cancel"}},
                                  {"sheet", false}}}));
  }
}

// Answering with the first button instead could confirm what the trace meant to refuse.
TEST(AlertUtil, AnAnswerThatNamesNoButtonEndsTheRunNamingIt) {
  test::SimEngine sim;
  // Accepted for now, since no alert is up to compare it with; the exception comes from the alert
  // that takes it. Matching is by exact case, so "cancel" is not "Cancel".
  sim.machine.simDialogs().answerAlert("cancel");
  try {
    AlertUtil::showTwoButtonAlert("Update Private Framework Setting", "m", "OK", "Cancel");
    ADD_FAILURE() << "the alert was answered";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "the `alert` answer \"cancel\" names no button of the alert \"Update Private "
                 "Framework Setting\" (\"OK\", \"Cancel\")");
  }
}

TEST(AlertUtil, OneButtonAlertIsAWarningWithItsButton) {
  test::SimEngine sim;
  AlertUtil::showOneButtonAlert("Touch Viewer", "Shows the live contacts", "OK");
  // at() throws if nothing was recorded, which fails the test instead of reading past the end.
  const Json alert = sim.machine.recorder().valuesOf("alert").at(0);
  EXPECT_EQ(alert["style"], "warning");
  EXPECT_EQ(alert["buttons"], Json::array({"OK"}));
}

TEST(AlertUtil, SheetReturnsAtOnceWithoutTakingTheNextModalAnswer) {
  test::SimEngine sim;
  platform::WindowController* prefs =
      sim.machine.application().instantiateController("Main", "PrefsWindowController");
  ASSERT_NE(prefs, nullptr);
  // Given before either sheet is up, so it is held for a modal alert and the sheets pass it by.
  sim.machine.simDialogs().answerAlert("Cancel");
  AlertUtil::showSheetAlert(prefs->window(), "Conflict with macOS three finger drag", "Turn it off",
                            "OK");
  AlertUtil::showSheetAlert(prefs->window(), "No button", "Text", std::nullopt);
  // The choice made before the sheets still answers the next modal alert.
  EXPECT_EQ(AlertUtil::showTwoButtonAlert("t", "m", "OK", "Cancel"), 1001);
  const std::vector<Json> alerts = sim.machine.recorder().valuesOf("alert");
  // Two sheets and the modal alert, in the order shown.
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0]["style"], "informational");
  EXPECT_EQ(alerts[0]["sheet"], true);
  EXPECT_EQ(alerts[0]["buttons"], Json::array({"OK"}));
  // Without a button title the sheet is recorded with an empty list, not with a default button.
  EXPECT_EQ(alerts[1]["buttons"], Json::array());
}

// The user's "OK" on a sheet dismisses the sheet; it must not confirm the next modal alert.
TEST(AlertUtil, AnAnswerGoesToTheSheetShowing) {
  test::SimEngine sim;
  platform::WindowController* prefs =
      sim.machine.application().instantiateController("Main", "PrefsWindowController");
  ASSERT_NE(prefs, nullptr);
  AlertUtil::showSheetAlert(prefs->window(), "Conflict with macOS three finger drag", "Turn it off",
                            "OK");
  // The sheet takes "OK" and "Cancel" waits for the modal alert, hence 1001. Had "OK" gone to the
  // modal alert, the result would be 1000.
  sim.machine.simDialogs().answerAlert("OK");
  sim.machine.simDialogs().answerAlert("Cancel");
  EXPECT_EQ(AlertUtil::showTwoButtonAlert("t", "m", "OK", "Cancel"), 1001);
  // With the sheet gone an answer waits for the next modal alert; a second one has nowhere to go.
  sim.machine.simDialogs().answerAlert("OK");
  // One answer can wait at a time: "OK" is still held, so this one is refused as it is given.
  EXPECT_THROW(sim.machine.simDialogs().answerAlert("Cancel"), std::invalid_argument);
}

}  // namespace
}  // namespace tavrin
