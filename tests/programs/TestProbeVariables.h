#pragma once

#include <optional>
#include <string>

namespace tavrin::programs::test {

// The variables that steer the test variant of the application (tavrin-test-app, never
// installed) from a desktop test:
// - "1" in this one reports the input permission as granted; the instances the launcher starts
//   later inherit it.
inline constexpr const char* kAssumeInputAccessVariable = "TAVRIN_TEST_ASSUME_INPUT_ACCESS";
// A file to which the controls of the windows shown and the entries of the lists opened are
// appended, and the texts of the windows, so that a driver (xdotool) can use them as the user
// does: JSON records, one a line.
inline constexpr const char* kDescribeControlsFileVariable = "TAVRIN_TEST_DESCRIBE_CONTROLS_FILE";
// A file to which the titles of each menu's items are appended when it opens, one per line, then
// an empty line.
inline constexpr const char* kShownMenusFileVariable = "TAVRIN_TEST_SHOWN_MENUS_FILE";

bool assumeInputAccessRequested();
// The two files are read once and removed from the environment, so that the programs this one
// starts do not write there too.
std::optional<std::string> takeDescribeControlsFile();
std::optional<std::string> takeShownMenusFile();

}  // namespace tavrin::programs::test
