// tavrin-sim: runs a deliverable on the simulated machine from a trace and prints every
// observable effect as JSON Lines.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "TavrinSim/SimProgram.h"

namespace {

// Returns 1 so that a caller can print the usage and fail in one statement; 2 stays reserved for a
// malformed trace.
int usage() {
  std::cerr << "usage: tavrin-sim [--notifications] [--touch-events] [--launcher] TRACE|-\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::SimProgramOptions options;
  std::string tracePath;
  for (int i = 1; i < argc; ++i) {
    // A lone "-" fails the length test below and is kept as the trace path, standing for standard
    // input, while "-x" is an unknown option.
    const std::string arg = argv[i];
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
    // On some platforms a directory opens as a stream and fails only when read, so it is refused
    // here. The error_code overload does not throw: a missing path gives false and is reported by
    // the open below.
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
  std::istream& trace = tracePath == "-" ? std::cin : file;
  tavrin::sim::SimMachine machine(tavrin::simProgramMachine(options));
  int status = tavrin::runSimProgram(options, machine, trace, std::cout, std::cerr);
  // A failure to write what was printed last is still a failure of the run.
  errno = 0;
  // errno was cleared so that only a reason set during this flush is added to the message.
  std::cout.flush();
  // A status of 2 also turns into 1 here; a 1 already stands for failure.
  if (!std::cout && status != 1) {
    std::cerr << "tavrin-sim: cannot write the output"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    status = 1;
  }
  return status;
}
