/*
 * Finds programs, starts them with posix_spawn and collects their exit. `launch` passes the stored
 * options to `spawnProgram`, which resolves the name, prepares arguments, environment, signals and
 * descriptors, and returns a process id. That id must then go to exactly one of `waitForChild` and
 * `reapInBackground`: without either the ended child stays a zombie, and after one of them the id
 * may belong to another process.
 */
#include "Platform/linux/system/PosixProcesses.h"

#include "Platform/linux/system/BundleLayout.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace tavrin::linux_os {
namespace {

// The regular-file test matters because directories usually pass the X_OK check too.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> searchPath(const std::vector<std::string>& first) {
  std::vector<std::string> directories = first;
  const char* path = std::getenv("PATH");
  // The C library's own default when PATH is unset.
  const std::string text = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(':', start);
    std::string directory = text.substr(start, end == std::string::npos ? end : end - start);
    // An empty entry means the current directory: "/bin::/usr/bin" gives "/bin", "." and
    // "/usr/bin".
    directories.push_back(directory.empty() ? "." : directory);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return directories;
}

// posix_spawn's attributes and their cleanup in one place.
class SpawnAttributes {
 public:
  // Blocked and ignored signals are inherited through exec, so both are reset here; otherwise a
  // child could start deaf to SIGTERM, say. The mask and the defaults take effect only through the
  // flags set last.
  explicit SpawnAttributes(bool newSession) {
    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// This process's environment, with the extra directories put in front of PATH so that a shell
// started here finds the same programs.
std::vector<std::string> childEnvironment(const std::vector<std::string>& searchFirst) {
  std::vector<std::string> environment;
  bool sawPath = false;
  std::string prefix;
  for (const std::string& directory : searchFirst) prefix += directory + ":";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.rfind("PATH=", 0) == 0) {
      sawPath = true;
      // Drops the five characters of "PATH=" and puts the prefix in between: with "/opt/t"
      // searched first, "PATH=/usr/bin" becomes "PATH=/opt/t:/usr/bin".
      text = "PATH=" + prefix + text.substr(5);
    }
    environment.push_back(std::move(text));
  }
  // With no PATH to extend, the default that `searchPath` uses is written out, since the prefix
  // alone would hide the system's programs from the child.
  if (!sawPath && !searchFirst.empty()) environment.push_back("PATH=" + prefix + "/bin:/usr/bin");
  return environment;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& program,
                                       const std::vector<std::string>& searchFirst) {
  if (program.empty()) return std::nullopt;
  // A name with a slash is taken as a path, and no directory is searched for it.
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  for (const std::string& directory : searchPath(searchFirst)) {
    const std::string candidate = directory + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<pid_t> spawnProgram(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const SpawnOptions& options) {
  const auto path = findProgram(program, options.searchFirst);
  if (!path) return std::nullopt;
  std::vector<char*> argv;
  // Room for the program's path in front and the null pointer that ends the list.
  argv.reserve(arguments.size() + 2);
  // The child sees the resolved path as its argv[0], not the name the caller gave.
  argv.push_back(const_cast<char*>(path->c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const SpawnAttributes attributes(options.newSession);
  std::vector<std::string> environment = childEnvironment(options.searchFirst);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  // These pointers lead into `environment`, which must not change or go away before posix_spawn
  // returns.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Descriptors beyond the standard three stay here, also those opened without O_CLOEXEC: a
  // grabbed input device handed to a relaunched instance would keep its grab alive there.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, path->c_str(), &actions, attributes.get(), argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, and `pid` is meaningful only when that is 0.
  if (spawned != 0) return std::nullopt;
  return pid;
}

std::optional<int> waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled here interrupts the wait, which then goes on; another error, such as the
    // process not being our child, gives none.
    if (errno != EINTR) return std::nullopt;
  }
  // A child that calls exit(3) gives 3; one ended by SIGTERM gives none.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

void reapInBackground(pid_t pid) {
  // The thread holds its own copy of the id and is detached, so the caller neither joins it nor
  // learns the exit status.
  std::thread([pid] { waitForChild(pid); }).detach();
}

PosixProcesses::PosixProcesses(std::vector<std::string> arguments,
                               std::optional<std::string> toolsDirectory)
    : arguments_(std::move(arguments)) {
  // `newSession` keeps its default, so launched programs stay in this process's session.
  if (toolsDirectory) options_.searchFirst.push_back(*toolsDirectory);
}

int PosixProcesses::processIdentifier() const {
  return static_cast<int>(::getpid());
}

std::string PosixProcesses::openToolCommand() const {
  return BundleLayout::kOpenerName;
}

// A bare name, not a full path: `launch` finds it through the tools directory and then PATH.
std::string PosixProcesses::openToolPath() const {
  return BundleLayout::kOpenerName;
}

bool PosixProcesses::launch(const std::string& executablePath,
                            const std::vector<std::string>& arguments, bool waitUntilExit) {
  const auto pid = spawnProgram(executablePath, arguments, options_);
  if (!pid) return false;
  // True means the program was started: its exit status is not passed on, even when waited for.
  if (waitUntilExit) {
    waitForChild(*pid);
  } else {
    reapInBackground(*pid);
  }
  return true;
}

}  // namespace tavrin::linux_os
