#pragma once

#include <string>
#include <vector>

namespace tavrin::platform {

// Starting programs, and what the running process knows about itself.
class Processes {
 public:
  virtual ~Processes() = default;
  // This process's identifier.
  virtual int processIdentifier() const = 0;
  // This process's arguments; the first is the program's path.
  virtual std::vector<std::string> arguments() const = 0;
  // Starts the program with the arguments, each handed over as it stands (no shell reads them).
  // A program named without a '/' is looked up on the search path, as the shell does.
  // With `waitUntilExit` the call returns once the program has finished, blocking the caller.
  // False when the program could not be started.
  virtual bool launch(const std::string& executablePath, const std::vector<std::string>& arguments,
                      bool waitUntilExit) = 0;
  // The platform's tool that opens applications (`TOOL PATH`, `TOOL -a NAME`, `TOOL -b ID`):
  // as a shell command names it, and as the program to start without a shell.
  virtual std::string openToolCommand() const = 0;
  virtual std::string openToolPath() const = 0;
};

}  // namespace tavrin::platform
