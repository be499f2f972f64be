#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Processes.h"

namespace tavrin::linux_os {

// How a program is started: its argument vector goes to the kernel as it stands, so no shell
// reads any of it unless the program is a shell given a command.
struct SpawnOptions {
  // The child becomes the leader of a session of its own, so that it outlives the terminal or
  // process group that started its parent.
  bool newSession = false;
  // Directories searched before $PATH for a program named without a '/'.
  std::vector<std::string> searchFirst;
};

// Starts the program and returns its process id, or none when it could not be started (not
// found, not executable, no resources). A name without '/' is looked up like the shell does.
// The child starts with every signal unblocked and at its default action, and with only the
// standard input, output and error of this process's descriptors.
std::optional<pid_t> spawnProgram(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const SpawnOptions& options);
// Waits for the child to end; its exit status, or none when it ended by a signal.
std::optional<int> waitForChild(pid_t pid);
// Reaps the child on a thread of its own that sleeps in waitpid, so it never lingers as a zombie.
void reapInBackground(pid_t pid);
// The full path of the program as spawnProgram would find it; none when there is none.
std::optional<std::string> findProgram(const std::string& program,
                                       const std::vector<std::string>& searchFirst);

// The running process on POSIX: arguments from the command line it was given, programs started
// with posix_spawn. Programs not waited for are reaped in the background. Any thread.
class PosixProcesses : public platform::Processes {
 public:
  // `arguments` is main's argv as given; `toolsDirectory`, when set, is searched first for
  // programs named without a '/' (the project's own tools beside the running program).
  PosixProcesses(std::vector<std::string> arguments, std::optional<std::string> toolsDirectory);

  int processIdentifier() const override;
  std::vector<std::string> arguments() const override { return arguments_; }
  bool launch(const std::string& executablePath, const std::vector<std::string>& arguments,
              bool waitUntilExit) override;
  // The project's own opener, found among the tools beside the program or on the search path: a
  // program called `open` is something else on many systems (on Debian it is `openvt`).
  std::string openToolCommand() const override;
  std::string openToolPath() const override;

 private:
  std::vector<std::string> arguments_;
  SpawnOptions options_;
};

}  // namespace tavrin::linux_os
