#pragma once

// A child process of a test, ended and reaped when the object goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::linux_os::testing {

class SpawnedProcess {
 public:
  SpawnedProcess() = default;
  ~SpawnedProcess() { stop(); }
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  // posix_spawnp with these; false when nothing was started.
  bool spawn(const posix_spawn_file_actions_t* actions, char* const argv[], char* const envp[]) {
    if (::posix_spawnp(&pid_, argv[0], actions, nullptr, argv, envp) == 0) return true;
    pid_ = -1;
    return false;
  }
  bool started() const { return pid_ > 0; }
  // Ends it now (SIGTERM) and waits for it; nothing when it was never started or has been ended.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace tavrin::linux_os::testing
