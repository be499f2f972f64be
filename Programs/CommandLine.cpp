/*
 * Answers help and version requests, ends the process with its output flushed, and reads
 * environment variables, removing some as it takes them.
 */
#include "Programs/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Logging/Logging.h"

namespace tavrin::programs {

std::optional<int> answerInformationRequest(const ProgramDescription& program,
                                            const std::vector<std::string>& arguments) {
  // Element 0 is skipped and only the next one counts, so `--help` in a later place gives none.
  if (arguments.size() < 2) return std::nullopt;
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

// `_Exit` runs no exit handlers or static destructors and need not flush streams, so buffered
// output must be written first.
void endProcess(int status) {
  Logging::flush();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

const char* programVersion() {
  return TAVRIN_VERSION;
}

const char* programCopyright() {
  return "Copyright © 2026 Brackwell. All rights reserved.";
}

bool assumeInputAccessRequested() {
  const char* value = std::getenv(kAssumeInputAccessVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

namespace {

std::optional<std::string> takeVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The text is copied before `unsetenv` can invalidate the pointer. A second call finds nothing,
  // and processes started later do not inherit the variable.
  std::string text = value;
  ::unsetenv(name);
  return text;
}

}  // namespace

std::optional<std::string> takeDescribeControlsFile() {
  return takeVariable(kDescribeControlsFileVariable);
}

std::optional<std::string> takeShownMenusFile() {
  return takeVariable(kShownMenusFileVariable);
}

}  // namespace tavrin::programs
