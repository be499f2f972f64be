/*
 * Helpers for command-line programs: they answer help and version requests, find the first
 * argument that is not a Qt option, and end the process with its output written.
 */
#include "Programs/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

#include "Logging/Logging.h"

namespace tavrin::programs {

std::optional<int> answerInformationRequest(const ProgramDescription& program,
                                            const std::vector<std::string>& arguments) {
  // The program's own name counts as one, so a request is answered only when it stands alone.
  if (arguments.size() != 2) return std::nullopt;
  const std::string& first = arguments[1];
  if (first == "--help" || first == "-h") {
    std::fputs(program.usage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("%s %s\n", program.name, programVersion());
    return 0;
  }
  return std::nullopt;
}

void endProcess(int status) {
  Logging::flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Runs no destructors or `atexit` handlers, so everything buffered must be flushed before it.
  std::_Exit(status);
}

const char* programVersion() {
  return TAVRIN_VERSION;
}

const char* programCopyright() {
  return "Copyright © 2026 Brackwell. All rights reserved.";
}

std::optional<std::string> firstArgumentNotForQt(const std::vector<std::string>& arguments) {
  static const std::set<std::string> withValue = {
      "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",          "-display",
      "-style",       "-stylesheet",         "-session",       "-qwindowgeometry", "-qwindowicon",
      "-qwindowtitle"};
  static const std::set<std::string> alone = {"-reverse", "-nograb", "-dograb", "-sync"};
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The value is skipped unread: `-style fusion x` returns `x`. A final `-style` lacks its value
    // and is itself returned.
    if (withValue.count(argument) != 0 && i + 1 < arguments.size()) {
      ++i;
    } else if (alone.count(argument) == 0) {
      return argument;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::programs
