/*
 * Reads the test variables from the process environment: the access flag stays set for child
 * processes, while a file's path is handed out once and then gone.
 */
#include "tests/programs/TestProbeVariables.h"

#include <cstdlib>
#include <cstring>

namespace tavrin::programs::test {

namespace {

std::optional<std::string> takeVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied before the unset, which may invalidate what getenv returned.
  std::string text = value;
  ::unsetenv(name);
  return text;
}

}  // namespace

bool assumeInputAccessRequested() {
  const char* value = std::getenv(kAssumeInputAccessVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::optional<std::string> takeDescribeControlsFile() {
  return takeVariable(kDescribeControlsFileVariable);
}

std::optional<std::string> takeShownMenusFile() {
  return takeVariable(kShownMenusFileVariable);
}

}  // namespace tavrin::programs::test
