#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::programs {

// What a program prints for `--help` and `--version`.
struct ProgramDescription {
  const char* name;   // as the user types it
  const char* usage;  // the usage line and what the program does, ending in a line break
};

// The exit status when the arguments ask only for information (`--help`, `--version`), printed
// on standard output; none when the program should run. Only the first argument is looked at, so
// the launcher's "relaunch N" passes.
std::optional<int> answerInformationRequest(const ProgramDescription& program,
                                            const std::vector<std::string>& arguments);

// Ends the process with the status at once, once the logger has written every line handed to it
// and the standard streams are flushed: nothing else of the program runs after termination.
[[noreturn]] void endProcess(int status);

// The version of both programs, as the build gives it.
const char* programVersion();
const char* programCopyright();

// The variable that makes a test set-up report the input permission as granted ("1").
inline constexpr const char* kAssumeInputAccessVariable = "TAVRIN_TEST_ASSUME_INPUT_ACCESS";
bool assumeInputAccessRequested();

// The variable that makes a test set-up learn where the controls of the windows shown and the
// entries of the lists opened are, and the texts of the windows, so that a driver (xdotool) can
// use them as the user does: JSON records appended to that file. Read once and removed from the
// environment, so the programs this one starts do not write there too.
inline constexpr const char* kDescribeControlsFileVariable = "TAVRIN_TEST_DESCRIBE_CONTROLS_FILE";
std::optional<std::string> takeDescribeControlsFile();

// The variable that makes a test set-up learn which menus are shown: the titles of each menu's
// items are appended to that file when it opens, one per line, then an empty line. Read once
// and removed from the environment like the one above.
inline constexpr const char* kShownMenusFileVariable = "TAVRIN_TEST_SHOWN_MENUS_FILE";
std::optional<std::string> takeShownMenusFile();

}  // namespace tavrin::programs
