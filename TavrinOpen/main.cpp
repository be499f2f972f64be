// tavrin-open: starts one of the project's programs, the way the relaunch commands ask for it.
//   tavrin-open BUNDLE-OR-PROGRAM-PATH [--args ARG...]
//   tavrin-open -a NAME [--args ARG...]
//   tavrin-open -b IDENTIFIER [--args ARG...]
// It returns once the program has started; the program runs on in a session of its own.

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/linux/system/ApplicationOpener.h"

namespace {

constexpr const char* kUsage =
    "usage: tavrin-open PATH [--args ARG...]\n"
    "       tavrin-open -a NAME [--args ARG...]\n"
    "       tavrin-open -b IDENTIFIER [--args ARG...]\n";

constexpr const char* kHelp =
    "\n"
    "Starts Tavrin or its launcher, by path, name or identifier, in a session of its own, with\n"
    "the arguments after --args; Tavrin's restart commands use it.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

// Returns 2 for a malformed command line, so a caller can tell it from the 1 that main returns
// when the program's own location cannot be read or the start fails.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using tavrin::linux_os::ApplicationOpener;
  using tavrin::linux_os::BundleLayout;
  using tavrin::platform::ApplicationReference;

  std::vector<std::string> words(argv + 1, argv + argc);
  ApplicationReference reference;
  std::size_t next = 0;
  if (words.empty()) return usage();
  // Help and version count only as the sole word. With anything after them they reach the option
  // branch below and are refused as unknown.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("tavrin-open %s\n", TAVRIN_VERSION);
    return 0;
  }
  if (words[0] == "-a" || words[0] == "-b") {
    if (words.size() < 2) return usage();
    reference.kind = words[0] == "-a" ? ApplicationReference::Kind::name
                                      : ApplicationReference::Kind::bundleIdentifier;
    reference.value = words[1];
    next = 2;
  } else if (words[0] == "--") {
    // After "--" the next word is a path even when it begins with a dash: `-- -odd` gives the
    // value "-odd". As with a plain path, the reference keeps its default kind.
    if (words.size() < 2) return usage();
    reference.value = words[1];
    next = 2;
  } else if (!words[0].empty() && words[0][0] == '-') {
    std::fprintf(stderr, "tavrin-open: unknown option %s\n", words[0].c_str());
    return usage();
  } else {
    reference.value = words[0];
    next = 1;
  }
  std::vector<std::string> arguments;
  // `next` is the index of the first word not yet used, and only --args may stand there. For `-a
  // Tavrin --args relaunch 3` it is 2, and the arguments become "relaunch" and "3"; a bare --args
  // gives an empty list.
  if (next < words.size()) {
    if (words[next] != "--args") return usage();
    arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(next) + 1, words.end());
  }

  const auto self = BundleLayout::runningProgramPath();
  if (!self) {
    std::fputs("tavrin-open: cannot read its own location from /proc/self/exe\n", stderr);
    return 1;
  }
  const ApplicationOpener opener(BundleLayout::aroundProgram(*self));
  const auto result = opener.open(reference, arguments);
  // The second alternative of the result holds the error text.
  if (result.index() == 1) {
    std::fprintf(stderr, "tavrin-open: %s\n", std::get<1>(result).c_str());
    return 1;
  }
  return 0;
}
