// tavrin-sim: runs a deliverable on the simulated machine from a trace and prints every
// observable effect as JSON Lines.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "TavrinSim/SimProgram.h"

namespace {

namespace fs = std::filesystem;

// Goes to standard error after a bad command line, and to standard output ahead of the help text.
constexpr const char* kUsage =
    "usage: tavrin-sim [--notifications] [--touch-events] [--launcher] TRACE|-\n";

constexpr const char* kHelp =
    "\n"
    "Runs Tavrin (or, with --launcher, its launcher) on a simulated machine from a trace, a JSON\n"
    "object a line (- reads standard input), and prints every effect as JSON Lines.\n"
    "\n"
    "      --notifications  add the in-process notifications\n"
    "      --touch-events   add every touch event the trackers make\n"
    "      --launcher       run the launcher instead of the application\n"
    "  -h, --help           print this help and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Exit status: 0 the trace ran to its end, 2 a malformed trace, 1 any other failure.\n"
    "See tavrin-sim(1).\n";

// Returns 1 because 2 is kept for a malformed trace.
int usage() {
  std::cerr << kUsage;
  return 1;
}

// The interface resources ship with the program, found from where it is: installed,
// bin/tavrin-sim beside lib/tavrin/Tavrin.app; in the build tree, TavrinSim/tavrin-sim beside
// Tavrin.app.
std::optional<std::string> resourcesBesideProgram() {
  std::error_code error;
  // On Linux this link names the running executable, so the search depends neither on the working
  // directory nor on how the program was called.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (const char* relative :
       {"../lib/tavrin/Tavrin.app/Contents/Resources", "../Tavrin.app/Contents/Resources"}) {
    // For /usr/bin/tavrin-sim the first candidate is
    // /usr/bin/../lib/tavrin/Tavrin.app/Contents/Resources, which `canonical` shortens to
    // /usr/lib/tavrin/Tavrin.app/Contents/Resources.
    const fs::path candidate = program.parent_path() / relative;
    // With `error` passed, a missing directory does not throw; it just moves the search on to the
    // next candidate.
    if (fs::is_directory(candidate, error)) return fs::canonical(candidate, error).string();
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::SimProgramOptions options;
  std::string tracePath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help and version count only as the sole argument. Next to another one, `--help` falls
    // through to the unknown option branch.
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::cout << "tavrin-sim " << TAVRIN_VERSION << '\n';
      return 0;
    }
    if (arg == "--notifications") {
      options.notifications = true;
    } else if (arg == "--touch-events") {
      options.touchEvents = true;
    } else if (arg == "--launcher") {
      options.launcher = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "tavrin-sim: unknown option " << arg << '\n';
      return usage();
    } else if (arg.empty()) {
      std::cerr << "tavrin-sim: the trace path is empty\n";
      return usage();
    } else if (tracePath.empty()) {
      tracePath = arg;
    } else {
      std::cerr << "tavrin-sim: more than one trace (" << tracePath << ", " << arg << ")\n";
      return usage();
    }
  }
  if (tracePath.empty()) return usage();
  std::ifstream file;
  if (tracePath != "-") {
    std::error_code error;
    // Opening a directory for reading can succeed and fail only at the first read, so it is ruled
    // out beforehand to give a clear message.
    if (std::filesystem::is_directory(tracePath, error)) {
      std::cerr << "tavrin-sim: cannot read " << tracePath << ": it is a directory\n";
      return 1;
    }
    file.open(tracePath);
    if (!file) {
      std::cerr << "tavrin-sim: cannot read " << tracePath << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  // `file` stays unopened when standard input is read; it is declared outside the branch because
  // this reference is used until the run ends.
  std::istream& trace = tracePath == "-" ? std::cin : file;
  options.traceName = tracePath == "-" ? "(standard input)" : tracePath;
  tavrin::sim::SimMachineConfig config = tavrin::simProgramMachine(options);
  config.resourceDirectory = resourcesBesideProgram();
  // Checked before the machine is built, so a missing directory ends the program before any of the
  // trace is read.
  if (!config.resourceDirectory) {
    std::cerr << "tavrin-sim: cannot find the interface resources (Tavrin.app/Contents/Resources) "
                 "beside the program\n";
    return 1;
  }
  tavrin::sim::SimMachine machine(std::move(config));
  int status = tavrin::runSimProgram(options, machine, trace, std::cout, std::cerr);
  // A failure to write what was printed last is still a failure of the run.
  errno = 0;
  std::cout.flush();
  // A status of 1 is kept without a second message, while 0 or 2 becomes 1 because the printed
  // records may be incomplete. The reason is added only if `errno` was set after being cleared
  // above, so a stale one is not reported.
  if (!std::cout && status != 1) {
    std::cerr << "tavrin-sim: cannot write the output"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    status = 1;
  }
  return status;
}
