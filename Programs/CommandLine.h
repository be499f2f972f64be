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

// The exit status when the arguments ask only for information (`--help`, `--version` as the one
// argument), printed on standard output; none when the program should run (also for
// "--version extra", which the program then refuses as it refuses any argument it does not take).
std::optional<int> answerInformationRequest(const ProgramDescription& program,
                                            const std::vector<std::string>& arguments);

// Ends the process with the status at once, once the logger has written every line handed to it
// and the standard streams are flushed: nothing else of the program runs after termination.
[[noreturn]] void endProcess(int status);

// The version of both programs, as the build gives it.
const char* programVersion();
const char* programCopyright();

// The first argument that is not one of Qt's own options (-platform NAME, -display NAME, -style
// NAME, -session ID, …, which QApplication takes), or none: what the application refuses.
std::optional<std::string> firstArgumentNotForQt(const std::vector<std::string>& arguments);

}  // namespace tavrin::programs
